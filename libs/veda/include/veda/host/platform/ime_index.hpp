#pragma once
// What input methods see of the focused field: UTF-16 ranges over the framework's UTF-8
// text, and the text an input method commits directly during a key press.
#include <base/secret.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::platform::ime_bridge {

// AppKit's "no location".
inline constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(INT64_MAX);

struct Utf16Range {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const Utf16Range&) const = default;
};
using ByteRange = std::pair<std::size_t, std::size_t>;

// The UTF-16 index of a byte offset (clamped to the text).
std::size_t utf16_index(std::string_view text, std::size_t byte);
// The byte offset of the first character starting at or after a UTF-16 index.
std::size_t byte_offset(std::string_view text, std::size_t index);
// A UTF-16 range as bytes; location + length saturates.
ByteRange to_bytes(std::string_view text, Utf16Range range);
Utf16Range to_utf16(std::string_view text, ByteRange bytes);

// The focused field's excerpt and its selection, as last published.
struct ImeText {
  base::SecretString text;
  ByteRange selection;
};

// "selectedRange": the published selection, or (NOT_FOUND, 0) with marked text or no text.
Utf16Range selected_range(const std::optional<ImeText>& published, bool has_marked_text);
// "attributedSubstringForProposedRange:actualRange:": the bytes, with the actual range
// written back; none for an empty range or no text.
std::optional<std::string_view> substring(const std::optional<ImeText>& published, Utf16Range proposed,
                                          Utf16Range* actual);
// The selection of marked text as UTF-8 offsets of the marked string, each end clamped to it.
// An input method's range that runs past the end saturates instead of stopping the program.
ByteRange marked_selection(std::string_view marked, Utf16Range selection);

}  // namespace veda::platform::ime_bridge

namespace veda::platform::ime {

// One key press being handled by a view.
struct ActiveKeyDown {
  std::optional<base::SecretString> characters;  // typed text: kept as a secret
  std::optional<base::SecretString> characters_ignoring_modifiers;
  std::uintptr_t view = 0;
  bool control = false;
  bool command = false;
  bool option = false;
  bool option_as_alt = false;
  std::optional<base::SecretString> committed;
};

// Text an input method commits during a key press without marked text; presses nest.
class DirectCommit {
 public:
  void push(ActiveKeyDown press) { stack_.push_back(std::move(press)); }
  void pop() {
    if (!stack_.empty()) stack_.pop_back();
  }
  // Keeps inserted text that the key itself would not have typed.
  void record_insert(std::uintptr_t view, bool replacing, std::string_view text);
  // The text committed so far during the view's current press (taken).
  std::optional<base::SecretString> take(std::uintptr_t view);
  std::size_t depth() const { return stack_.size(); }

 private:
  std::vector<ActiveKeyDown> stack_;
};

}  // namespace veda::platform::ime
