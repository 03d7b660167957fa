#pragma once
// The saved arrangement: what `workspace-state.json` carries across restarts.
#include <velloran/geometry.hpp>
#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/display_selector.hpp>
#include <velloran/workspace/id.hpp>

#include <base/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::workspace {

// One saved slot: its id, its leaf weight and its binding.
struct SavedSlot {
  model::SlotId id = 0;
  std::uint32_t weight = 1;
  model::BindingState binding;

  // The slot with its leaf weight in the tree, or 1 when the tree has no leaf for it.
  static SavedSlot make(const model::Slot& slot, const layout_tree::LayoutTree& tree);
  bool operator==(const SavedSlot&) const = default;
};

struct WorkspaceState {
  std::vector<std::pair<DisplaySelector, WorkspaceId>> active;
  std::vector<std::pair<DisplaySelector, WorkspaceId>> previous;
  std::vector<std::pair<std::string, DisplaySelector>> fronts;  // oldest first
  std::vector<geometry::Axis> axes;                             // older files only
  std::vector<layout_tree::LayoutTree> layouts;
  std::vector<std::vector<SavedSlot>> slots;
  std::vector<std::pair<model::PhysicalWindowId, WorkspaceId>> floating;
  std::vector<model::PhysicalWindowId> pinned;
  std::vector<std::optional<model::SlotId>> last_focused;
  std::vector<bool> fullscreen_layout;
  std::vector<std::optional<model::SlotId>> maximized;  // older files only

  // The first inconsistency, in the fixed order of checks.
  std::expected<void, std::string> validate() const;
  // The lettered workspaces the record uses.
  std::unordered_set<WorkspaceId> named_workspaces_in_use() const;
  bool operator==(const WorkspaceState&) const = default;
};

base::json::Json write_json(const SavedSlot& v);
void read_json(const base::json::Json& j, SavedSlot& out);
base::json::Json write_json(const WorkspaceState& v);
void read_json(const base::json::Json& j, WorkspaceState& out);

}  // namespace velloran::workspace
