#pragma once
// Cached views of the selection: what identifies one selection state, the shared value built
// for it, and what was last reported to listeners.
#include <veda/runtime/selection/text_selection.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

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

}  // namespace veda::runtime::selection::selectable
