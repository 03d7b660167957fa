// Restoring every parked window, undoing the setup tour's arrangement, and the inventory
// the tour proposes its arrangement from.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <variant>

namespace velloran::app::runtime {

namespace {

std::vector<PhysicalWindowId> parked_windows(const parking::table::ParkTable& parked) {
  std::vector<PhysicalWindowId> windows;
  for (const auto& [window, frame] : parked.iter()) windows.push_back(window);
  return windows;
}

// Restores what the park table holds and journals it; the number still parked.
std::uint64_t restore_parked(WorkspaceRuntime& rt, std::string_view reason) {
  const std::uint64_t requested = rt.parked.size();
  rt.clear_scratchpad();
  const auto failed = rt.restore_windows(parked_windows(rt.parked));
  rt.journal_restore(reason, requested, failed);
  return failed;
}

bool held_by_a_layout(const workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  return std::ranges::any_of(workspaces.engines, [&](const velloran::runtime::Engine& engine) {
    return std::ranges::any_of(engine.model.slots, [&](const model::Slot& slot) {
      if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) return bound->window == window;
      return std::get<model::Unresolved>(slot.binding).previous == window;
    });
  });
}

Rect bounding_box(const std::optional<DisplayOutputs>& outputs) {
  if (!outputs || outputs->outputs.empty()) return Rect{};
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const auto& d : outputs->outputs) {
    const auto& f = d.visible_frame;
    left = std::min<std::int64_t>(left, f.x);
    top = std::min<std::int64_t>(top, f.y);
    right = std::max<std::int64_t>(right, std::int64_t{f.x} + f.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{f.y} + f.height);
  }
  auto clamp = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return Rect{clamp(left), clamp(top), clamp(right - left), clamp(bottom - top)};
}

}  // namespace

WorkerResult WorkspaceRuntime::restore_all(const std::optional<DisplayOutputs>& outputs, const CancelFlag& cancel) {
  if (outputs) note_outputs(*outputs);
  abandon_gesture(outputs ? &*outputs : nullptr, cancel);
  const auto failed = restore_parked(*this, "restore all");
  flush_workspace_state();
  return restored(failed);
}

WorkerResult WorkspaceRuntime::undo_arrangement(const std::optional<DisplayOutputs>& outputs,
                                                const CancelFlag& cancel) {
  if (outputs) note_outputs(*outputs);
  const auto prior = std::exchange(arrange, arrange::ArrangeState{}).prior_frames;
  for (const auto& [window, frame] : prior) {
    if (parked.contains_key(window)) record_recovery(window, frame);
  }
  const auto failed = restore_parked(*this, "undo arrangement");

  std::vector<std::pair<PhysicalWindowId, Rect>> pairs(prior.begin(), prior.end());
  std::ranges::sort(pairs, {}, &std::pair<PhysicalWindowId, Rect>::first);
  std::vector<reconcile::Placement> placements;
  for (const auto& [window, frame] : pairs) {
    if (parked.contains_key(window)) continue;
    placements.push_back(reconcile::Placement{window, placements.size(), frame});
  }
  if (!placements.empty()) {
    auto context = settings_for(bounding_box(outputs), 2);
    const auto results = backend->apply_managed(placements, context, cancel);
    const auto kept = std::ranges::count_if(results, [](const ApplyResult& r) {
      return r.outcome == ApplyOutcome::Constrained || r.outcome == ApplyOutcome::Unavailable ||
             r.outcome == ApplyOutcome::Deferred;
    });
    if (kept != 0) log::info("undo arrangement: {} window(s) kept their tiled size", kept);
  }
  for (const auto& [window, frame] : pairs) {
    if (auto w = workspaces.workspace_of_any(window)) forget_window_on(*w, window, tiling_canvas(*w));
  }
  flush_workspace_state();
  return restored(failed);
}

Inventory WorkspaceRuntime::inventory(const DisplayOutputs& outputs) {
  const auto ordered = config.ordered_workspaces();
  auto lane_of = [&](const DisplayOutput& display) {
    Lane lane;
    lane.width = display.visible_frame.width;
    for (auto w : ordered) {
      // The tour offers numbered workspaces only.
      if (!w.is_numbered() || !workspaces.is_enabled(w) || !in_managed_scope(w)) continue;
      if (display_of(workspaces, w, outputs).id != display.id) continue;
      lane.workspaces.push_back(w);
    }
    return lane;
  };
  Inventory result;
  const auto& main = outputs.main_output();
  result.main = lane_of(main);
  if (auto second = std::ranges::find_if(outputs.outputs, [&](const DisplayOutput& d) { return d.id != main.id; });
      second != outputs.outputs.end()) {
    if (auto lane = lane_of(*second); !lane.workspaces.empty()) result.secondary = std::move(lane);
  }

  auto observed = backend->snapshot(std::nullopt, outputs, held_windows());
  if (!observed) {
    log::info("setup inventory unavailable: {}", observed.error());
    return result;
  }
  std::unordered_set<PhysicalWindowId> seen;
  for (const auto& entry : observed->apps) {
    const auto* app = std::get_if<observation::Observed>(&entry);
    if (app == nullptr) continue;
    for (const auto& w : app->windows) {
      const auto* rule = config.matching_rule(app->bundle_id, w);
      if (rule != nullptr && std::holds_alternative<config::RuleAction::Ignore>(rule->action.value)) continue;
      seen.insert(w.window);
      result.add_window(app->bundle_id, OpenWindow{w.frame.width, w.frame.height, w.resizable});
    }
  }
  auto kept = parked.iter();
  std::erase_if(kept, [&](const auto& entry) { return seen.contains(entry.first); });
  std::ranges::sort(kept, {}, &std::pair<PhysicalWindowId, Rect>::first);
  for (const auto& [window, frame] : kept) {
    auto bundle = bundle_id(window.app);
    if (!bundle || bundle->empty()) continue;
    result.add_window(*bundle, OpenWindow{frame.width, frame.height, held_by_a_layout(workspaces, window)});
  }
  return result;
}

}  // namespace velloran::app::runtime
