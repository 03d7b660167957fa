#pragma once
// The text selection as handlers and copying see it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veda::runtime::selection::selectable::text_selection {

// The selected range of one element.
struct SelectedText {
  std::string path;
  std::string source;  // empty when concealed or without a source
  std::string text;    // empty when the range is not on character boundaries
  std::optional<std::string> key;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length = 0;  // of the element's shown text
  bool whole = false;        // covers the element's copyable core
  bool operator==(const SelectedText&) const = default;
};

struct TextSelection {
  std::vector<SelectedText> pieces;  // in tree order
  std::string text;                  // the plain text of the whole selection
  bool backward = false;             // the focus lies before the anchor
  bool operator==(const TextSelection&) const = default;
};

}  // namespace veda::runtime::selection::selectable::text_selection
