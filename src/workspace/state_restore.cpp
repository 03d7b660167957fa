#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace velloran::workspace {

using layout_tree::Child;
using layout_tree::LayoutTree;
using layout_tree::Node;

namespace {

// Each leaf's weight in its split, the first leaf of a slot winning as leaf_weight finds it.
void leaf_weights(const Node& node, std::unordered_map<model::SlotId, std::uint32_t>& out) {
  const layout_tree::Split* split = node.as_split();
  if (split == nullptr) return;
  for (const Child& child : split->children) {
    if (const layout_tree::Leaf* leaf = child.node.as_leaf()) {
      out.emplace(leaf->slot, child.weight);
    } else {
      leaf_weights(child.node, out);
    }
  }
}

bool in_use(const runtime::Engine& engine) { return !engine.model.slots.empty() || engine.tree != LayoutTree{}; }

// Numbered workspaces always, lettered ones up to the last in use.
std::size_t saved_count(const Workspaces& set) {
  std::size_t count = 10;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i)
    if (in_use(set.engines[i])) count = std::max(count, i + 1);
  return count;
}

template <class T, class Keep>
std::vector<T> cut_after_last(const std::vector<T>& all, Keep keep) {
  auto last = std::find_if(all.rbegin(), all.rend(), keep);
  return std::vector<T>(all.begin(), last.base());
}

// Older files without trees: one flat split along the saved axis, saved weights.
LayoutTree flat_tree(const WorkspaceState& saved, std::size_t i) {
  geometry::Axis axis = i < saved.axes.size() ? saved.axes[i] : geometry::Axis::Horizontal;
  std::vector<Child> children;
  for (const auto& slot : saved.slots[i]) children.push_back(Child{slot.weight, Node::leaf(slot.id)});
  return LayoutTree{Node::split(axis, false, std::move(children))};
}

void restore_slots(Workspaces& set, WorkspaceState& saved) {
  const std::size_t count = std::min(saved.slots.size(), WorkspaceId::COUNT);
  for (std::size_t i = 0; i < count; ++i) {
    runtime::Engine& engine = set.engines[i];
    for (const auto& s : saved.slots[i]) {
      model::BindingState binding = s.binding;
      if (auto* u = std::get_if<model::Unresolved>(&binding)) u->since = 0;
      engine.insert_slot_with(model::Slot{s.id, std::move(binding)}, false, geometry::Rect{}, std::nullopt);
    }
    engine.restore_layout(i < saved.layouts.size() ? std::move(saved.layouts[i]) : flat_tree(saved, i));
  }
}

void restore_lanes(Workspaces& set, const WorkspaceState& saved) {
  for (const auto& [lane, w] : saved.active) {
    if (set.lanes[w.index()] == lane) set.displays.active.insert_or_assign(lane, w);
  }
  for (const auto& [lane, w] : saved.previous) {
    if (set.displays.lane(lane) != w) set.displays.previous.insert_or_assign(lane, w);
  }
  set.displays.restore_fronts(saved.fronts);
}

void restore_focus_and_deck(Workspaces& set, const WorkspaceState& saved) {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    std::optional<model::SlotId> focused;
    bool from_maximized = false;
    if (i < saved.maximized.size() && saved.maximized[i]) {
      focused = saved.maximized[i];
      from_maximized = true;
    } else if (i < saved.last_focused.size()) {
      focused = saved.last_focused[i];
    }
    set.last_focused[i] = focused;
    bool deck = from_maximized || (i < saved.fullscreen_layout.size() && saved.fullscreen_layout[i]);
    if (set.engines[i].model.slots.empty()) deck = false;
    set.deck[i] = deck ? DeckMode::Monocle : DeckMode::Off;
  }
}

}  // namespace

WorkspaceState Workspaces::state() const {
  WorkspaceState out;
  out.active = displays.lanes();
  out.previous = displays.previous_lanes();
  out.fronts = displays.fronts_in_order();
  const std::size_t count = saved_count(*this);
  for (std::size_t i = 0; i < count; ++i) {
    const runtime::Engine& engine = engines[i];
    out.layouts.push_back(engine.tree);
    std::vector<SavedSlot> slots;
    slots.reserve(engine.model.slots.size());
    std::unordered_map<model::SlotId, std::uint32_t> weights;
    leaf_weights(engine.tree.root, weights);
    for (const auto& slot : engine.model.slots) {
      auto weight = weights.find(slot.id);
      slots.push_back(SavedSlot{slot.id, weight == weights.end() ? 1u : weight->second, slot.binding});
    }
    out.slots.push_back(std::move(slots));
  }
  out.floating = window_table.floats();
  std::sort(out.floating.begin(), out.floating.end());
  out.pinned = window_table.hand_pinned();
  std::sort(out.pinned.begin(), out.pinned.end());
  out.last_focused = cut_after_last(std::vector<std::optional<model::SlotId>>(last_focused.begin(), last_focused.end()),
                                    [](const auto& id) { return id.has_value(); });
  std::vector<bool> flags;
  for (const auto& mode : deck) flags.push_back(mode.is_monocle());
  out.fullscreen_layout = cut_after_last(flags, [](bool on) { return on; });
  return out;
}

void Workspaces::restore(WorkspaceState saved) {
  for (WorkspaceId w : saved.named_workspaces_in_use()) enabled.insert(w);
  restore_slots(*this, saved);
  restore_lanes(*this, saved);
  for (const auto& [window, w] : saved.floating) float_window(window, w, FloatOrigin::Restored);
  for (const auto& window : saved.pinned) pin(window);
  restore_focus_and_deck(*this, saved);
}

}  // namespace velloran::workspace
