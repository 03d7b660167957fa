#pragma once
// Walking a workspace's slots the way its layout orders them.
#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/model.hpp>
#include <velloran/runtime/engine.hpp>

#include <algorithm>
#include <unordered_set>
#include <variant>
#include <vector>

namespace velloran::app::cycle {

// The window a slot refers to: its bound window, or an unresolved slot's previous window.
inline const model::PhysicalWindowId& slot_window(const model::Slot& slot) {
  if (const auto* b = std::get_if<model::Bound>(&slot.binding)) return b->window;
  return std::get<model::Unresolved>(slot.binding).previous;
}

// Leaf order of the base tree; slots the tree lacks follow in model order.
inline std::vector<const model::Slot*> slots_in_layout_order(const ::velloran::runtime::Engine& engine) {
  std::vector<model::SlotId> leaves;
  layout_tree::collect_slots(engine.tree.root, leaves);
  std::vector<const model::Slot*> out;
  std::unordered_set<model::SlotId> seen;
  for (model::SlotId id : leaves) {
    auto it = std::find_if(engine.model.slots.begin(), engine.model.slots.end(),
                           [&](const model::Slot& s) { return s.id == id; });
    if (it != engine.model.slots.end() && seen.insert(id).second) out.push_back(&*it);
  }
  for (const auto& slot : engine.model.slots) {
    if (!seen.contains(slot.id)) out.push_back(&slot);
  }
  return out;
}

}  // namespace velloran::app::cycle
