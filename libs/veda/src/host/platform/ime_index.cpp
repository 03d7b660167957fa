#include <veda/host/platform/ime_index.hpp>

#include <algorithm>

namespace veda::platform::ime_bridge {
namespace {

std::size_t units_of_lead(unsigned char c) {
  if ((c & 0xC0) == 0x80) return 0;  // continuation
  return c >= 0xF0 ? 2 : 1;
}

std::size_t saturating_add(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

}  // namespace

std::size_t utf16_index(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < end; ++i) units += units_of_lead(static_cast<unsigned char>(text[i]));
  return units;
}

std::size_t byte_offset(std::string_view text, std::size_t index) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t u = units_of_lead(static_cast<unsigned char>(text[i]));
    if (u == 0) continue;
    if (units >= index) return i;
    units += u;
  }
  return text.size();
}

ByteRange to_bytes(std::string_view text, Utf16Range range) {
  return {byte_offset(text, range.location), byte_offset(text, saturating_add(range.location, range.length))};
}

Utf16Range to_utf16(std::string_view text, ByteRange bytes) {
  const std::size_t start = utf16_index(text, bytes.first);
  const std::size_t end = utf16_index(text, bytes.second);
  return {start, end > start ? end - start : 0};
}

Utf16Range selected_range(const std::optional<ImeText>& published, bool has_marked_text) {
  if (has_marked_text || !published) return {NOT_FOUND, 0};
  return to_utf16(published->text.view(), published->selection);
}

std::optional<std::string_view> substring(const std::optional<ImeText>& published, Utf16Range proposed,
                                          Utf16Range* actual) {
  if (!published) return std::nullopt;
  const std::string_view text = published->text.view();
  const auto [start, end] = to_bytes(text, proposed);
  if (start >= end) return std::nullopt;
  if (actual) *actual = to_utf16(text, {start, end});
  return text.substr(start, end - start);
}

ByteRange marked_selection(std::string_view marked, Utf16Range selection) {
  const std::size_t start = std::min(byte_offset(marked, selection.location), marked.size());
  const std::size_t end = std::min(byte_offset(marked, saturating_add(selection.location, selection.length)), marked.size());
  return {start, end};
}

}  // namespace veda::platform::ime_bridge

namespace veda::platform::ime {

void DirectCommit::record_insert(std::uintptr_t view, bool replacing, std::string_view text) {
  if (stack_.empty() || stack_.back().view != view || text.empty() || replacing) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return;
  }
  auto& press = stack_.back();
  if (press.control || press.command) return;
  if (press.option && press.option_as_alt) return;
  if (press.characters && press.characters->view() == text) return;
  if (press.option && press.characters_ignoring_modifiers && press.characters_ignoring_modifiers->view() == text) return;
  if (!press.committed) press.committed.emplace();
  press.committed->append(text);
}

std::optional<base::SecretString> DirectCommit::take(std::uintptr_t view) {
  if (stack_.empty() || stack_.back().view != view) return std::nullopt;
  return std::exchange(stack_.back().committed, std::nullopt);
}

}  // namespace veda::platform::ime
