#pragma once
// Cached views of the selection: what identifies one selection state, the shared value built
// for it, and what was last reported to listeners.
#include <veda/runtime/selection/phase.hpp>
#include <veda/runtime/selection/text_selection.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace veda::runtime::selection::selectable {

using SharedSelection = std::shared_ptr<const text_selection::TextSelection>;

struct SelectionBasis {
  std::optional<std::string> anchor_path;
  std::optional<std::string> far_path;
  std::uint64_t commit_count = 0;
  std::uint64_t anchor = 0;
  std::uint64_t focus = 0;
  bool dragging = false;
  bool operator==(const SelectionBasis&) const = default;
};

struct Snapshot {
  SelectionBasis basis;
  SharedSelection selection;  // null: no selection
};

// The selection last reported to listeners.
struct Heard {
  std::optional<SelectionBasis> basis;  // none until the first report
  std::unordered_map<std::string, SharedSelection> by_listener;
};

// The unit range around a byte index of a text: the index itself, its word, or its line with
// the trailing newline. Indices are clamped and moved back to character boundaries.
std::pair<std::uint64_t, std::uint64_t> unit_at(std::string_view text, std::uint64_t length, std::uint64_t index,
                                                phase::SelectUnit unit);
// Two element paths name the same element when their keyed segments agree once unkeyed
// wrappers ("#" and digits) are dropped, and what follows the last keyed one is equal.
bool same_keyed_path(std::string_view a, std::string_view b);
// Whether the current text still agrees with the stored one up to `length` bytes (0: the
// whole stored text must be a prefix), both cut at a character boundary.
bool kept(std::string_view stored, std::string_view current, std::uint64_t length);

}  // namespace veda::runtime::selection::selectable
