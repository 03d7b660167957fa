// Parking a window at a display corner, re-parking one that drifted back, and giving in
// to a window that keeps coming back where the user put it.
#include "common.hpp"

#include <velloran/app/move_workspace.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>

#include <base/trace.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

namespace apply = macos::apply;
using parking::detail::centre_on_any;

// A drifted window is re-parked this many times before the program gives in.
constexpr std::uint8_t REPARK_LIMIT = 3;
// A window this much smaller than its recovery frame is read again before a re-park.
constexpr std::int32_t SHRINK_SLACK = 64;

std::int32_t saturating_less(std::int32_t value, std::int32_t by) {
  return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{value} - by, INT32_MIN));
}

Rect adjust(const parking::RecoveryMove& move, const Rect& candidate, std::span<const Rect> rects) {
  if (const auto* place = std::get_if<parking::PlaceFrame>(&move)) {
    return Rect{place->x, place->y, candidate.width, candidate.height};
  }
  if (const auto* t = std::get_if<parking::TranslateFrame>(&move)) {
    if (t->from == t->to) return candidate;
    if (t->from.contains_center(candidate) || parking::display_for_frame(candidate, rects) == t->from) {
      return move_workspace::translate_frame_to_output(candidate, t->from, t->to);
    }
  }
  return candidate;
}

}  // namespace

ApplyOutcome WorkspaceRuntime::park_window_toward(const PhysicalWindowId& window, Rect& toward,
                                                  const parking::RecoveryMove& move, const DisplayOutputs& outputs) {
  const PreparedPark prepared = prepare_park(window, toward, move, outputs);
  if (prepared.done) return *prepared.done;
  if (prepared.off_screen) {
    log::info("park skip: {} already off-screen at {}", window, *prepared.off_screen);
    return ApplyOutcome::Applied;
  }
  if (!record_recovery(window, prepared.adjusted)) return ApplyOutcome::Unavailable;
  displays.left_behind.erase(window);
  return finish_park(prepared, toward, outputs);
}

WorkspaceRuntime::PreparedPark WorkspaceRuntime::prepare_park(const PhysicalWindowId& window, const Rect& toward,
                                                              const parking::RecoveryMove& move,
                                                              const DisplayOutputs& outputs,
                                                              const std::vector<macos::ax::WindowServerWindow>* listed_now) {
  PreparedPark out{};
  out.window = window;
  if (parked.is_exempt(window) || workspaces.is_pinned(window)) {
    out.done = ApplyOutcome::Applied;
    return out;
  }
  auto ax = apply::frame(services, window);
  if (!ax) {
    out.done = ax.error() == apply::WindowAccessError::Gone ? ApplyOutcome::Gone : ApplyOutcome::Unavailable;
    return out;
  }
  const auto listed =
      listed_now ? parking::detail::listed_frame(*listed_now, window) : parking::detail::server_bounds(services, window);
  const Rect current = listed.value_or(*ax);
  const bool had_record = parked.contains_key(window);
  const auto rects = outputs.visible_frames();

  // A window the window manager moved here from a departed display counts from its tile there.
  const auto behind = geometry::shows_on(current, rects) ? left_behind_frame(window) : std::nullopt;
  Rect candidate;
  if (behind && workspaces.workspace_of_any(window)) {
    candidate = geometry::onto_displays(*behind, {}, toward);
  } else if (geometry::shows_on(current, rects) || had_record) {
    candidate = current;
  } else if (geometry::shows_on(current, displays.departed_frames) && workspaces.workspace_of_any(window) &&
             !backend->confirms_set_aside(window)) {
    candidate = geometry::onto_displays(current, {}, toward);
  } else {
    out.off_screen = current;
    return out;
  }
  if (auto recorded = parked.get(window)) candidate = *recorded;
  out.current = current;
  out.ax = *ax;
  out.candidate = candidate;
  out.adjusted = adjust(move, candidate, rects);
  out.had_record = had_record;
  return out;
}

bool WorkspaceRuntime::record_recoveries(std::span<const PreparedPark> prepared) {
  std::vector<std::pair<PhysicalWindowId, std::optional<parking::table::ParkRecord>>> previous;
  for (const auto& p : prepared) {
    if (!p.moves()) continue;
    if (const auto* existing = parked.record(p.window); existing && existing->frame == p.adjusted) continue;
    auto before = parked.insert(p.window, p.adjusted, recovery_display(p.adjusted));
    previous.emplace_back(p.window, std::move(before));
  }
  if (previous.empty()) return true;
  auto written = backend->persist_parked(parked.recovery_frames());
  if (written) {
    if (deferred_removals) deferred_removals->clear();
    for (const auto& entry : previous) displays.left_behind.erase(entry.first);
    return true;
  }
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (it->second) {
      parked.put_back(it->first, std::move(*it->second));
    } else {
      parked.remove(it->first);
    }
  }
  log::info("failed to persist parked window: {}", written.error());
  return false;
}

Rect WorkspaceRuntime::park_target(const PreparedPark& prepared, Rect& toward, const DisplayOutputs& outputs) const {
  const Rect& current = prepared.current;
  const auto rects = outputs.visible_frames();
  if (auto on = display_for_frame(current, rects)) toward = *on;
  const Rect size{current.x, current.y, std::max(current.width, prepared.ax.width),
                  std::max(current.height, prepared.ax.height)};
  return geometry::parked_frame_clear_of(toward, rects, outputs.screens(), size);
}

ApplyOutcome WorkspaceRuntime::finish_park(const PreparedPark& prepared, Rect& toward, const DisplayOutputs& outputs) {
  const Rect target = park_target(prepared, toward, outputs);
  const auto outcome = apply::set_parked_position(services, prepared.window, target, outputs.screens());
  log::info("park: {} from {} ({})", prepared.window, prepared.adjusted, outcome);
  return settle_park(prepared, outcome);
}

std::vector<ApplyOutcome> WorkspaceRuntime::finish_parks(std::span<const PreparedPark* const> prepared,
                                                         const Rect& toward_display, const DisplayOutputs& outputs) {
  std::vector<std::pair<PhysicalWindowId, Rect>> targets;
  targets.reserve(prepared.size());
  for (const PreparedPark* p : prepared) {
    Rect toward = toward_display;
    targets.emplace_back(p->window, park_target(*p, toward, outputs));
  }
  const auto outcomes = apply::set_parked_positions(services, targets, outputs.screens());
  std::vector<ApplyOutcome> out;
  out.reserve(prepared.size());
  {
    parking::LogLines lines;
    for (std::size_t i = 0; i < prepared.size(); ++i)
      lines.info("park: {} from {} ({})", prepared[i]->window, prepared[i]->adjusted, outcomes[i]);
  }
  for (std::size_t i = 0; i < prepared.size(); ++i) out.push_back(settle_park(*prepared[i], outcomes[i]));
  return out;
}

ApplyOutcome WorkspaceRuntime::settle_park(const PreparedPark& prepared, ApplyOutcome outcome) {
  const PhysicalWindowId& window = prepared.window;
  base::trace::mark("park: written");
  if (outcome == ApplyOutcome::Applied) {
    parked.park_applied(window, clock.now());
    return outcome;
  }
  // Undo the park. When even the write of the old frame fails, the table keeps what the
  // file holds, so that the two never disagree.
  if (prepared.adjusted != prepared.candidate) record_recovery(window, prepared.candidate);
  if (!prepared.had_record) restore_window(window);
  return outcome;
}

std::optional<WorkspaceId> WorkspaceRuntime::repark_drifted_window(const PhysicalWindowId& window, const Rect& recovery,
                                                                   Rect& toward, const DriftView& view) {
  if (parked.awaits_display(window)) return std::nullopt;
  auto it = view.frames.find(window.window_id);
  if (it == view.frames.end()) return std::nullopt;
  const Rect seen = it->second;
  const base::Instant now = clock.now();
  if (!geometry::shows_on(seen, view.visible_frames)) {
    parked.stayed_parked(window, now);
    return std::nullopt;
  }
  if (parked.settling(window, now)) return std::nullopt;
  if (view.frontmost && *view.frontmost == window.app && !returned_by_space_slide(window)) return std::nullopt;

  if (seen.width < saturating_less(recovery.width, SHRINK_SLACK) &&
      seen.height < saturating_less(recovery.height, SHRINK_SLACK)) {
    if (auto ax = apply::frame(services, window); ax && !centre_on_any(*ax, view.visible_frames)) return std::nullopt;
  }

  const parking::table::ParkRecord* record = parked.record(window);
  const bool restored = record && std::holds_alternative<parking::table::Restored>(record->phase);
  if (!restored && parked.repark_count(window).value_or(0) >= REPARK_LIMIT) {
    log::info("re-park escalation: {} will not stay parked after {} attempts", window, REPARK_LIMIT);
    for (const auto& shown : view.visible) {
      if (shown.visible_frame.contains_center(seen)) return honor_reappearance(window, seen, recovery, shown);
    }
    return std::nullopt;
  }

  if (auto on = display_for_frame(seen, view.visible_frames)) toward = *on;
  const Rect target = geometry::parked_frame_clear_of(toward, view.visible_frames, view.screens, seen);
  log::info("re-park: {} drifted back on-screen to {}", window, seen);
  if (apply::set_parked_position(services, window, target, view.screens) == ApplyOutcome::Applied) {
    parked.repark_applied(window, now);
  }
  return std::nullopt;
}

std::optional<WorkspaceId> WorkspaceRuntime::honor_reappearance(const PhysicalWindowId& window,
                                                                const Rect& reappeared_at, const Rect& recovery,
                                                                const ResolvedWorkspace& shown) {
  inaccessible_since.erase(window);
  std::optional<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed;
  if (auto record = parked.remove(window)) removed = std::pair{window, std::move(*record)};
  log::info("heal: {} reappeared at {}; dropping recovery frame {}", window, reappeared_at, recovery);
  persist_removals_or_rollback(std::move(removed));
  if (parked.contains_key(window)) return std::nullopt;

  const bool exempt = parked.note_heal(window, clock.now());
  const WorkspaceId target = shown.workspace;
  std::optional<WorkspaceId> answer;
  const auto* residency = workspaces.window_table.find(window);
  const auto* floating = residency ? std::get_if<workspace::residency::Floating>(residency) : nullptr;
  const auto* stashed = residency ? std::get_if<workspace::residency::Stashed>(residency) : nullptr;
  if (floating || (stashed && stashed->shown)) {
    log::info("heal: re-home floating {} -> workspace {}", window, target);
    // Keeps a floating window's origin; a scratchpad window shown elsewhere floats by hand.
    workspaces.own_floating(window, target);
  } else if (auto source = workspaces.workspace_of(window)) {
    const Rect from_canvas = tiling_canvas(*source);
    const Rect to_canvas = settings_for(shown.visible_frame, 2).canvas();
    if (workspaces.move_window_with(window, target, columns(), from_canvas, to_canvas)) {
      if (workspaces.deck[target.index()].is_monocle()) answer = target;
      if (!workspaces.deck[source->index()].is_monocle()) focus.fullscreen_awaiting_focus.erase(*source);
      clear_relocation_evidence(*source, target, window);
      log::info("heal: re-home tiled {} workspace {} -> {}", window, *source, target);
    }
  }
  if (exempt) log::info("parking exemption: {} keeps un-parking itself; leaving it visible", window);
  return answer;
}

void WorkspaceRuntime::clear_relocation_evidence(WorkspaceId from, WorkspaceId to, const PhysicalWindowId& window) {
  for (auto w : {from, to}) {
    refused_frames[w.index()].erase(window);
    apply_attempts[w.index()].erase(window);
  }
  omissions.erase(window);
}

}  // namespace velloran::app::runtime
