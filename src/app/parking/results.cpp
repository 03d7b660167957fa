// Booking apply results, learning minimum sizes, and holding the fullscreen layout of a
// workspace whose tiles were hidden or minimised.
#include "common.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>

#include <algorithm>
#include <atomic>

namespace velloran::app::runtime {

namespace {

// No tile is laid out smaller than the smallest window the snapshot takes for one (64 points).
constexpr std::int32_t SMALLEST_TILE = 64;

using cycle::readback::record_apply_attempt;
using cycle::readback::RefusedFrame;

bool within_two(std::int64_t a, std::int64_t b) { return a - b < 3 && b - a < 3; }

// The window came out short against the bottom edge of a display the target is not
// centred on: clipped there, not refused.
bool clipped_at_display_edge(const Rect& target, const Rect& actual, std::span<const Rect> displays) {
  if (displays.empty()) return false;
  if (!within_two(actual.x, target.x) || !within_two(actual.y, target.y)) return false;
  if (std::int64_t{actual.height} + 2 >= target.height) return false;
  return std::ranges::any_of(displays, [&](const Rect& d) {
    return !d.contains_center(target) && within_two(d.bottom(), actual.bottom());
  });
}

bool contains(const std::vector<PhysicalWindowId>& list, const PhysicalWindowId& window) {
  return std::ranges::find(list, window) != list.end();
}

}  // namespace

void WorkspaceRuntime::record_results(WorkspaceId workspace, const std::vector<ApplyResult>& results) {
  const auto index = workspace.index();
  auto& applied = applied_frames[index];
  auto& refused = refused_frames[index];
  auto& attempts = apply_attempts[index];
  const base::Instant now = clock.now();
  std::vector<Rect> known;
  if (displays.current) known = displays.current->visible_frames();

  for (const auto& result : results) {
    const auto& window = result.window;
    switch (result.outcome) {
      case ApplyOutcome::Applied:
        refused.erase(window);
        if (auto it = attempts.find(window); it != attempts.end() && it->second.target != result.target) {
          attempts.erase(it);
        }
        applied.insert_or_assign(window, cycle::readback::AppliedFrame{result.target, now});
        break;
      case ApplyOutcome::Constrained:
        applied.erase(window);
        if (result.actual && !clipped_at_display_edge(result.target, *result.actual, known)) {
          refused.insert_or_assign(window, RefusedFrame{result.target, *result.actual});
        }
        record_apply_attempt(attempts, workspace, result, result.target);
        break;
      case ApplyOutcome::Unavailable:
        applied.erase(window);
        record_apply_attempt(attempts, workspace, result, result.target);
        break;
      case ApplyOutcome::Gone:
        applied.erase(window);
        refused.erase(window);
        attempts.erase(window);
        break;
      case ApplyOutcome::Deferred:
        applied.erase(window);
        break;
    }
  }
}

bool WorkspaceRuntime::set_aside_largest_minimum(WorkspaceId workspace, const Rect& display_frame) {
  auto& engine = workspaces.engine(workspace);
  std::optional<PhysicalWindowId> largest;
  std::int64_t area = 0;
  for (const auto& window : engine.bound_windows()) {
    auto it = min_sizes.find(window);
    if (it == min_sizes.end()) continue;
    const std::int64_t a = std::int64_t{std::max(it->second.first, 1)} * std::max(it->second.second, 1);
    if (!largest || a > area) {
      largest = window;
      area = a;
    }
  }
  // Alone on its workspace a window keeps its tile, however it fits.
  if (!largest || engine.bound_windows().size() < 2) return false;
  forget_window_on(workspace, *largest, settings_for(display_frame, 2).canvas());
  workspaces.float_window(*largest, workspace, workspace::FloatOrigin::Manual);
  if (auto now = macos::apply::frame(services, *largest)) {
    Rect centred = *now;
    centred.x = display_frame.x + std::max(0, (display_frame.width - now->width) / 2);
    centred.y = display_frame.y + std::max(0, (display_frame.height - now->height) / 2);
    macos::apply::set_position_only(services, *largest, centred);
  }
  log::info("minimum size: {} floats on workspace {}: its minimum size leaves no room for the other tiles", *largest,
            workspace);
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) log::info("{}", persisted.error());
  return true;
}

std::optional<std::pair<std::uint64_t, bool>> WorkspaceRuntime::refit_minimum_sizes(WorkspaceId workspace,
                                                                                    const Rect& display_frame,
                                                                                    std::vector<ApplyResult> results,
                                                                                    const CancelFlag& cancel) {
  auto& engine = workspaces.engine(workspace);
  const std::size_t limit = std::max<std::size_t>(2, engine.bound_windows().size());
  const bool was_pending = refit_pending.contains(workspace);
  std::optional<std::pair<std::uint64_t, bool>> summary;
  bool last_deferred = false;

  for (std::size_t pass = 0;; ++pass) {
    if (workspaces.deck[workspace.index()].is_monocle() || results.empty()) break;
    bool learnt = false;
    for (const auto& r : results) {
      if (r.outcome != ApplyOutcome::Constrained || !r.actual) continue;
      const Rect& a = *r.actual;
      const bool wider = std::int64_t{a.width} - r.target.width > 2 && a.width <= display_frame.width;
      const bool taller = std::int64_t{a.height} - r.target.height > 2 && a.height <= display_frame.height;
      if (!wider && !taller) continue;
      auto& minimum = min_sizes[r.window];
      if (wider && a.width > minimum.first) {
        minimum.first = a.width;
        learnt = true;
      }
      if (taller && a.height > minimum.second) {
        minimum.second = a.height;
        learnt = true;
      }
    }
    if (!learnt) break;

    const auto settings = settings_for(display_frame, 2);
    engine.fit_minimums(settings, min_sizes);
    auto placements = engine.placements(settings);
    // The tree has no "cannot fit" answer of its own: a tile left smaller than its
    // window's learnt minimum is one the minimums could not be honoured in.
    // Nor may the others be squeezed below the smallest window the engine manages at all.
    const bool fits = std::ranges::all_of(placements, [&](const reconcile::Placement& p) {
      if (!p.window) return true;
      if (p.frame.width < SMALLEST_TILE || p.frame.height < SMALLEST_TILE) return false;
      auto it = min_sizes.find(*p.window);
      if (it == min_sizes.end()) return true;
      return p.frame.width >= it->second.first && p.frame.height >= it->second.second;
    });
    if (!fits) {
      log::info("minimum size: workspace {} cannot fit its windows' minimum sizes", workspace);
      // The window whose minimum asks the most floats instead, and the rest tile without it.
      if (!set_aside_largest_minimum(workspace, display_frame)) break;
      refit_pending.insert(workspace);
      auto outcome = apply_layout(workspace, display_frame, std::nullopt, cancel);
      summary = std::pair{outcome.failed, outcome.incomplete};
      last_deferred = std::ranges::any_of(outcome.results,
                                          [](const ApplyResult& r) { return r.outcome == ApplyOutcome::Deferred; });
      results = std::move(outcome.results);
      if (pass == limit) break;
      continue;
    }
    for (const auto& p : placements) engine.evidence.placed[p.slot] = p.frame;
    log::info("minimum size: refit workspace {} around windows that refused their tile size", workspace);
    refit_pending.insert(workspace);
    auto outcome = apply_layout(workspace, display_frame, std::nullopt, cancel);
    last_deferred = std::ranges::any_of(outcome.results,
                                        [](const ApplyResult& r) { return r.outcome == ApplyOutcome::Deferred; });
    summary = std::pair{outcome.failed, outcome.incomplete};
    results = std::move(outcome.results);
    if (pass == limit) break;
  }
  if (!was_pending && !last_deferred) refit_pending.erase(workspace);
  return summary;
}

void WorkspaceRuntime::persist_removals_or_rollback(
    std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed) {
  if (removed.empty()) return;
  if (deferred_removals) {
    // Written with the next write of the table, or at the end of the switch.
    for (auto& entry : removed) deferred_removals->push_back(std::move(entry));
    return;
  }
  auto written = backend->persist_parked(parked.recovery_frames());
  if (written) return;
  for (auto& [window, record] : removed) {
    parked.put_back(window, parking::table::ParkRecord{std::move(record.display), parking::table::Settled{0},
                                                       record.frame, record.display_stamp});
  }
  log::info("failed to persist restored windows: {}", written.error());
}

void WorkspaceRuntime::persist_removals_or_rollback(
    std::optional<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed) {
  std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> list;
  if (removed) list.push_back(std::move(*removed));
  persist_removals_or_rollback(std::move(list));
}

void WorkspaceRuntime::flush_deferred_removals() {
  if (!deferred_removals) return;
  auto removed = std::move(*deferred_removals);
  deferred_removals.reset();
  // A record put back meanwhile is the table's again; only the others are still to write.
  std::erase_if(removed, [&](const auto& entry) { return parked.contains_key(entry.first); });
  persist_removals_or_rollback(std::move(removed));
}

void WorkspaceRuntime::note_set_aside_tiles(WorkspaceId workspace, std::vector<PhysicalWindowId> windows) {
  const bool has_slot = !workspaces.engine(workspace).model.slots.empty();
  if (windows.empty()) {
    if (!has_slot) set_aside.erase(workspace);
    return;
  }
  auto& entry = set_aside[workspace];
  for (auto& w : windows) entry.windows.insert(std::move(w));
  if (has_slot) return;
  entry.holding = true;
  log::info("fullscreen layout: workspace {} emptied by hide or minimize; holding the mode for {} window(s)",
            workspace, entry.windows.size());
}

WorkspaceRuntime::SetAsideBefore WorkspaceRuntime::settle_fullscreen_set_aside(WorkspaceId workspace) {
  const auto index = workspace.index();
  const auto& engine = workspaces.engine(workspace);
  std::vector<PhysicalWindowId> bound = engine.bound_windows();
  if (auto it = set_aside.find(workspace); it != set_aside.end()) {
    auto& entry = it->second;
    if (!engine.model.slots.empty() && entry.holding) {
      const bool returned = std::ranges::any_of(bound, [&](const auto& w) { return entry.windows.contains(w); });
      if (bound.empty() || !returned) {
        set_aside.erase(it);
      } else {
        entry.holding = false;
        for (const auto& w : bound) entry.windows.erase(w);
        log::info("fullscreen layout: a set-aside window was routed back to workspace {}; resuming", workspace);
        workspaces.deck[index] = workspace::DeckMode::Monocle;
        if (entry.windows.empty()) set_aside.erase(it);
      }
    } else if (!entry.holding && !workspaces.deck[index].is_monocle()) {
      set_aside.erase(it);
    }
  }
  return SetAsideBefore{workspaces.deck[index].is_monocle(), std::move(bound)};
}

void WorkspaceRuntime::settle_fullscreen_set_aside(WorkspaceId workspace, const SetAsideBefore& before,
                                                   const std::vector<PhysicalWindowId>& arrived) {
  const auto index = workspace.index();
  const auto& engine = workspaces.engine(workspace);
  if (auto it = set_aside.find(workspace); it != set_aside.end()) {
    auto& entry = it->second;
    if (!arrived.empty() && entry.holding) {
      const bool returned = std::ranges::any_of(arrived, [&](const auto& w) { return entry.windows.contains(w); });
      if (returned) {
        entry.holding = false;
        log::info("fullscreen layout: a set-aside window returned to workspace {}; resuming", workspace);
        workspaces.deck[index] =
            engine.model.slots.empty() ? workspace::DeckMode::Off : workspace::DeckMode::Monocle;
        for (const auto& w : arrived) entry.windows.erase(w);
        if (entry.windows.empty()) set_aside.erase(it);
      } else {
        set_aside.erase(it);
      }
    } else {
      for (const auto& w : arrived) entry.windows.erase(w);
      if (entry.windows.empty()) set_aside.erase(it);
    }
  }

  if (!before.deck || before.bound.empty()) return;
  const auto now_bound = engine.bound_windows();
  std::vector<PhysicalWindowId> left;
  for (const auto& w : before.bound) {
    if (contains(now_bound, w)) continue;
    if (backend->confirms_set_aside(w)) left.push_back(w);
  }
  note_set_aside_tiles(workspace, std::move(left));
}

}  // namespace velloran::app::runtime
