// The clipboard's one value and its rules: image checks, text forms, untrusted HTML.
#include <veda/el/clipboard/content.hpp>

#include <veda/el/clipboard/html.hpp>

#include <string>

namespace veda::clipboard::content {
namespace {

std::uint32_t ct_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

std::optional<ClipboardImage> ClipboardImage::from_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 24 || bytes.size() > MAX_IMAGE_BYTES) return std::nullopt;
  if (!std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin())) return std::nullopt;
  if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
  const std::uint32_t w = ct_be32(bytes, 16), h = ct_be32(bytes, 20);
  if (w == 0 || h == 0 || std::uint64_t{w} * h > MAX_IMAGE_PIXELS) return std::nullopt;
  return ClipboardImage{std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {w, h}};
}

ClipboardContent ClipboardContent::make(std::string_view text) {
  ClipboardContent c;
  c.text.assign(text);
  return c;
}

ClipboardContent ClipboardContent::make(dudo_veru::Wiped text) {
  ClipboardContent c;
  c.text = std::move(text);
  return c;
}

ClipboardContent ClipboardContent::with_html(std::string_view value) && {
  html.emplace(value);  // the old string is wiped as it goes
  return std::move(*this);
}

ClipboardContent ClipboardContent::with_rtf(std::string_view value) && {
  rtf.emplace(value);
  return std::move(*this);
}

bool ClipboardContent::empty() const { return text.empty() && !html && !rtf && !image && files.empty(); }

std::optional<ClipboardContent> ClipboardContent::text_forms() && {
  const bool was_empty = empty();
  image.reset();
  files.clear();
  if (was_empty || !text.empty() || html || rtf) return std::move(*this);
  return std::nullopt;
}

ClipboardContent ClipboardContent::untrusted() && {
  if (html) {
    std::string clean = clipboard::html::sanitize_html(html->view());
    html.emplace(clean);
    base::wipe(clean.data(), clean.capacity());
  }
  return std::move(*this);
}

std::string debug_string(const ClipboardImage& image) {
  return "ClipboardImage { size: (" + std::to_string(image.size.first) + ", " + std::to_string(image.size.second) +
         "), bytes: " + std::to_string(image.bytes ? image.bytes->size() : 0) + " }";
}

std::string debug_string(const ClipboardContent& c) {
  const auto len = [](const std::optional<dudo_veru::Wiped>& w) {
    return w ? "Some(" + std::to_string(w->size()) + ")" : std::string("None");
  };
  return "ClipboardContent { text: " + std::to_string(c.text.size()) + ", html: " + len(c.html) + ", rtf: " +
         len(c.rtf) + ", image: " + (c.image ? "Some(" + debug_string(*c.image) + ")" : std::string("None")) +
         ", files: " + std::to_string(c.files.size()) + " }";
}

}  // namespace veda::clipboard::content
