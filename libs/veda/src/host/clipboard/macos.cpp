// Clipboard contents to and from the pasteboard's items.
#include <veda/host/clipboard/macos.hpp>

#include <platform/pasteboard.hpp>

#include <algorithm>

namespace veda::clipboard::macos {
namespace {

namespace pb = ::platform::pasteboard;

bool mc_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::span<const std::uint8_t> mc_bytes(const base::SecretString& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::string with_charset(std::string_view html) {
  const std::string_view head = html.substr(0, 1024);
  for (std::size_t i = 0; i + 7 <= head.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < 7 && match; ++k) {
      char c = head[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == "charset"[k];
    }
    if (match) return std::string(html);
  }
  return "<meta charset=\"utf-8\">" + std::string(html);
}

std::string file_url(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) out += ch;
    else out += {'%', HEX[c >> 4], HEX[c & 15]};
  }
  return out;
}

std::optional<std::string> file_path(std::string_view url) {
  if (!url.starts_with("file://")) return std::nullopt;
  url.remove_prefix(7);
  if (url.starts_with("localhost/")) url.remove_prefix(9);
  if (!url.starts_with('/')) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      out += url[i];
      continue;
    }
    if (i + 2 >= url.size()) return std::nullopt;
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(url[i + 1]), lo = hex(url[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::string> write(const ClipboardContent& c) {
  std::vector<pb::Item> items(std::max<std::size_t>(c.files.size(), 1));
  auto& first = items.front().entries;
  if (!c.text.empty() || (!c.html && !c.rtf && !c.image && c.files.empty()))
    first.push_back({pb::Form::String, c.text});
  if (c.html) first.push_back({pb::Form::Html, base::SecretString(with_charset(c.html->view()))});
  if (c.rtf) first.push_back({pb::Form::Rtf, *c.rtf});
  if (c.image) {
    if (!c.image->bytes) return "the pasteboard refused the image";
    const auto& b = *c.image->bytes;
    const auto tiff = pb::tiff_from_png(b);
    if (!tiff) return "the image didn't convert to TIFF";
    first.push_back({pb::Form::Png, base::SecretString(as_text(b))});
    first.push_back({pb::Form::Tiff, base::SecretString(as_text(*tiff))});
  }
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    if (!mc_valid_utf8(c.files[i])) return "the pasteboard refused the file";
    items[i].entries.push_back({pb::Form::FileUrl, base::SecretString(file_url(c.files[i]))});
  }
  // One call: the board keeps its old content when it refuses the new.
  if (pb::write(items)) return "the pasteboard refused the content";
  return std::nullopt;
}

std::vector<std::string> read_files() {
  std::vector<std::string> out;
  for (const auto& item : pb::read())
    if (const auto* e = item.find(pb::Form::FileUrl))
      if (auto path = file_path(e->data.view())) out.push_back(std::move(*path));
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_size(std::span<const std::uint8_t> b) {
  if (b.size() < 8 || b.size() > MAX_TIFF_BYTES) return std::nullopt;
  bool little = false;
  if (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) little = true;
  else if (!(b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)) return std::nullopt;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? b[at] | (b[at + 1] << 8) : (b[at] << 8) | b[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const std::uint64_t dir = u32(4);
  if (dir + 2 > b.size()) return std::nullopt;
  const std::uint32_t count = std::min<std::uint32_t>(u16(dir), 4096);
  if (count == 0) return std::nullopt;
  std::optional<std::uint32_t> w, h;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t at = dir + 2 + 12ull * k;
    if (at + 12 > b.size()) break;
    const std::uint32_t tag = u16(at), type = u16(at + 2), values = u32(at + 4);
    if ((tag != 256 && tag != 257) || values != 1) continue;
    std::optional<std::uint32_t> v;
    if (type == 1) v = b[at + 8];
    else if (type == 3) v = u16(at + 8);
    else if (type == 4) v = u32(at + 8);
    (tag == 256 ? w : h) = v;
  }
  if (!w || !h || *w == 0 || *h == 0 || std::uint64_t{*w} * *h > content::MAX_IMAGE_PIXELS) return std::nullopt;
  return std::pair{*w, *h};
}

std::optional<content::ClipboardImage> tiff_to_png(std::span<const std::uint8_t> bytes) {
  if (!tiff_size(bytes)) return std::nullopt;
  auto png = pb::png_from_tiff(bytes, content::MAX_IMAGE_PIXELS);
  if (!png || png->size() > content::MAX_IMAGE_BYTES) return std::nullopt;
  return content::ClipboardImage::from_png(*png);
}

std::optional<ClipboardContent> read(bool with_image_and_files) {
  const auto lengths = pb::lengths();
  const auto items = pb::read();
  ClipboardContent c;
  const pb::Item* first = items.empty() ? nullptr : &items.front();
  if (first) {
    if (const auto* e = first->find(pb::Form::String)) c.text = e->data;
    // Size caps apply to the lengths the board reports.
    const auto size_of = [&](pb::Form form) -> std::size_t {
      for (const auto& [f, n] : lengths.front())
        if (f == form) return n;
      return 0;
    };
    if (const auto n = size_of(pb::Form::Html); n > 0 && n <= MAX_TEXT_FORM_BYTES) c.html = first->find(pb::Form::Html)->data;
    if (const auto n = size_of(pb::Form::Rtf); n > 0 && n <= MAX_TEXT_FORM_BYTES) c.rtf = first->find(pb::Form::Rtf)->data;
    if (with_image_and_files) {
      if (const auto n = size_of(pb::Form::Png); n > 0 && n <= content::MAX_IMAGE_BYTES)
        c.image = content::ClipboardImage::from_png(mc_bytes(first->find(pb::Form::Png)->data));
      if (!c.image)
        if (const auto n = size_of(pb::Form::Tiff); n > 0 && n <= MAX_TIFF_BYTES)
          c.image = tiff_to_png(mc_bytes(first->find(pb::Form::Tiff)->data));
    }
  }
  if (with_image_and_files) c.files = read_files();
  if (c.text.empty() && !c.html && !c.rtf && !c.image && c.files.empty()) return std::nullopt;
  // Another program's RTF alone still reaches HTML readers.
  if (!c.html && c.rtf && !c.rtf->empty() && c.rtf->size() <= MAX_RTF_AS_HTML_BYTES)
    if (auto html = pb::rtf_to_html(c.rtf->view()); html && html->size() <= MAX_TEXT_FORM_BYTES && mc_valid_utf8(*html))
      c.html = base::SecretString(*html);
  return c;
}

}  // namespace veda::clipboard::macos
