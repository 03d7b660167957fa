#include <velloran/reconcile/reconcile.hpp>

#include <unordered_set>

namespace velloran::reconcile {

void ReconciliationEvidence::record(const observation::NativeObservation& observation, const Model& reconciled,
                                    std::span<const Placement> placements) {
  placed.clear();
  for (const auto& p : placements) placed[p.slot] = p.frame;

  std::unordered_set<SlotId> live;
  std::unordered_map<PhysicalWindowId, SlotId> slot_of;
  for (const auto& slot : reconciled.slots) {
    live.insert(slot.id);
    if (auto w = slot.bound_window()) slot_of.try_emplace(*w, slot.id);  // the first slot wins
  }
  std::erase_if(observed, [&](const auto& entry) { return !live.contains(entry.first); });

  for (const auto& app : observation.apps) {
    const auto* seen = std::get_if<observation::Observed>(&app);
    if (!seen) continue;
    for (const auto& w : seen->windows)
      if (auto it = slot_of.find(w.window); it != slot_of.end()) observed[it->second] = w.frame;
  }
}

void ReconciliationEvidence::record(const observation::NativeObservation& observation,
                                    const Reconciliation& reconciliation) {
  record(observation, reconciliation.model, reconciliation.placements);
}

}  // namespace velloran::reconcile
