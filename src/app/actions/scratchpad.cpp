// The scratchpad: summoning a hidden window onto the active display, hiding it again, and
// finishing a summon the window has not completed yet.
#include <velloran/app/scratchpad.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/hud_event.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <cstdlib>

namespace velloran::app::scratchpad {

geometry::Rect summon_frame(const std::optional<workspace::residency::Size>& remembered,
                            const geometry::Rect& display) {
  std::int32_t width = remembered ? remembered->width : display.width * 3 / 4;
  std::int32_t height = remembered ? remembered->height : display.height * 3 / 4;
  width = std::min(std::max(width, MIN_WIDTH), display.width);
  height = std::min(std::max(height, MIN_HEIGHT), display.height);
  return {display.x + (display.width - width) / 2, display.y + (display.height - height) / 2, width, height};
}

bool arrived(const geometry::Rect& at, const geometry::Rect& destination) {
  return std::abs(at.x - destination.x) <= SETTLE_DISTANCE && std::abs(at.y - destination.y) <= SETTLE_DISTANCE;
}

}  // namespace velloran::app::scratchpad

namespace velloran::app::runtime {

namespace {

std::optional<std::pair<PhysicalWindowId, parking::table::ParkRecord>> record_of(const parking::table::ParkTable& table,
                                                                                const PhysicalWindowId& window) {
  if (const auto* record = table.record(window)) return std::pair{window, *record};
  return std::nullopt;
}

// Shows on the display: more than a point across and anything at all down.
bool overlaps(const Rect& frame, const Rect& display) {
  const auto across = std::min(frame.x + frame.width, display.x + display.width) - std::max(frame.x, display.x);
  const auto down = std::min(frame.y + frame.height, display.y + display.height) - std::max(frame.y, display.y);
  return across > 1 && down > 0;
}

}  // namespace

std::expected<CycleStatus, std::string> WorkspaceRuntime::toggle_scratchpad(const DisplayOutputs& outputs,
                                                                            const CancelFlag&) {
  const auto empty = [] { return std::unexpected(std::string("Scratchpad is empty")); };
  for (;;) {
    const auto pad = workspaces.scratchpad();
    if (pad.entries.empty()) return empty();

    std::vector<ResolvedWorkspace> managed;
    for (const auto& r : visible_workspaces(outputs)) {
      if (in_managed_scope(r.selector)) managed.push_back(r);
    }
    auto found = focused_visible_workspace(managed, outputs);
    if (!found) return std::unexpected(found.error());
    const WorkspaceId active = found->first.workspace;
    const Rect display = found->first.visible_frame;

    if (const auto shown = pad.shown_on(active); !shown.empty()) {
      std::uint64_t failed = 0;
      std::vector<PhysicalWindowId> hidden;
      for (const auto& w : shown) {
        std::optional<workspace::residency::Size> size;
        if (auto frame = macos::apply::frame(services, w)) size = workspace::residency::Size{frame->width, frame->height};
        const auto outcome = park_scratchpad_window(w, display, outputs);
        if (outcome == ApplyOutcome::Applied) {
          workspaces.hide_scratchpad(w, size);
          hidden.push_back(w);
        } else if (outcome != ApplyOutcome::Gone) {
          ++failed;
        }
      }
      if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
      focus_after_scratchpad(active, hidden);
      return status(failed, outputs);
    }

    auto entry = std::ranges::find_if(pad.entries, [&](const auto& e) { return e.shown != active; });
    if (entry == pad.entries.end()) return empty();
    const PhysicalWindowId w = entry->window;
    const Rect destination = restore_target(scratchpad::summon_frame(entry->size, display));

    const auto before = record_of(parked, w);
    const auto written =
        settle_restore_write(w, destination, macos::apply::set_position_only(services, w, destination));
    if (written == ApplyOutcome::Gone) {
      log::info("scratchpad: {} closed while hidden", w);
      if (entry->shown) {
        workspaces.window_table.remove(w);
        workspaces.float_window(w, *entry->shown, workspace::FloatOrigin::Manual);
      } else {
        workspaces.window_table.remove(w);
      }
      parked.cancel_summon(w);
      if (!parked.contains_key(w)) persist_removals_or_rollback(before);
      continue;  // try the next entry
    }
    if (written != ApplyOutcome::Applied) return std::unexpected(std::string("Scratchpad window could not be shown"));

    const reconcile::Placement placement{w, 0, destination};
    const auto results = backend->apply_managed(std::span(&placement, 1), settings_for(display, 2), nullptr);
    std::uint64_t failed = static_cast<std::uint64_t>(
        std::ranges::count_if(results, [](const ApplyResult& r) { return r.outcome != ApplyOutcome::Applied; }));
    workspaces.show_scratchpad(w, active);

    if (parked.contains_key(w)) {
      const auto at = backend->window_server_frame(w);
      if (at && scratchpad::arrived(*at, destination)) {
        recent_moves.erase(w);
        auto removed = record_of(parked, w);
        parked.remove(w);
        persist_removals_or_rollback(std::move(removed));
      } else {
        parked.summon_written(w, destination, clock.now());
      }
    }
    if (!focus_scratchpad_target(w, {})) log::info("scratchpad: could not focus {}", w);
    const auto lane = workspaces.lanes[active.index()];
    focus.record_workspace(active, [&] { return workspaces.displays.previous_of(lane); });
    log::info("scratchpad: showed {} on workspace {}", w, active);
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    auto result = status(failed, outputs);
    result.hud = hud_for(active, hud_event::SHOWN_WORKSPACE, false, std::nullopt, outputs);
    return result;
  }
}

ApplyOutcome WorkspaceRuntime::park_scratchpad_window(const PhysicalWindowId& window, const Rect& toward,
                                                      const DisplayOutputs& outputs) {
  if (parked.contains_key(window) && !parked.summon_destination(window)) {
    if (auto at = backend->window_server_frame(window)) {
      const bool on_screen = std::ranges::any_of(
          outputs.outputs, [&](const DisplayOutput& d) { return overlaps(*at, d.visible_frame); });
      if (!on_screen) {
        log::info("scratchpad: hid {}", window);
        return ApplyOutcome::Applied;
      }
    }
  }
  Rect at = toward;
  const auto outcome = park_window_toward(window, at, parking::KeepFrame{}, outputs);
  if (outcome == ApplyOutcome::Gone) {
    workspaces.window_table.remove(window);
    parked.cancel_summon(window);
    workspaces.forget_floating(window);
    return ApplyOutcome::Gone;
  }
  if (outcome == ApplyOutcome::Applied) {
    if (!parked.contains_key(window)) return ApplyOutcome::Unavailable;
    log::info("scratchpad: hid {}", window);
  }
  return outcome;
}

ApplyOutcome WorkspaceRuntime::finish_scratchpad_summon(const PhysicalWindowId& window, const Rect& destination,
                                                        bool check_only) {
  if (!parked.contains_key(window)) return ApplyOutcome::Applied;
  const auto finish = [&](ApplyOutcome outcome) {
    recent_moves.erase(window);
    auto removed = parked.remove(window);
    if (removed) {
      if (auto persisted = backend->persist_parked(parked.recovery_frames()); !persisted) {
        parked.put_back(window, std::move(*removed));
        log::info("failed to persist restored windows: {}", persisted.error());
      }
    }
    return outcome;
  };
  const Rect target = restore_target(destination);
  if (auto at = backend->window_server_frame(window); at && scratchpad::arrived(*at, target)) {
    return finish(ApplyOutcome::Applied);
  }
  if (check_only) return ApplyOutcome::Applied;
  const auto written = settle_restore_write(window, target, macos::apply::set_position_only(services, window, target));
  if (written == ApplyOutcome::Gone) return finish(ApplyOutcome::Gone);
  if (written != ApplyOutcome::Applied) return written;
  if (auto at = backend->window_server_frame(window); at && scratchpad::arrived(*at, target)) {
    return finish(ApplyOutcome::Applied);
  }
  return ApplyOutcome::Applied;
}

void WorkspaceRuntime::focus_after_scratchpad(WorkspaceId workspace, const std::vector<PhysicalWindowId>& explained) {
  auto target = workspaces.preferred_focus(workspace);
  if (!target) {
    const auto bound = workspaces.engine(workspace).bound_windows();
    if (!bound.empty()) target = bound.front();
  }
  if (!target) {
    focus.finish_pending();
    return;
  }
  if (!focus_scratchpad_target(*target, explained)) {
    log::info("scratchpad: could not focus {} on workspace {}", *target, workspace);
  }
}

bool WorkspaceRuntime::focus_scratchpad_target(const PhysicalWindowId& window,
                                               const std::vector<PhysicalWindowId>& explained) {
  const auto observed = macos::focused_window(services);
  if (!backend::focus_and_wait(services, clock, window)) return false;
  focus.request(clock.now(), window, observed, std::span<const PhysicalWindowId>(explained));
  for (auto& engine : workspaces.engines) {
    if (engine.slot_for_window(window)) {
      engine.remember_insertion_focus(window);
      break;
    }
  }
  return true;
}

void WorkspaceRuntime::clear_scratchpad() {
  for (const auto& w : workspaces.clear_scratchpad()) {
    if (parked.summon_destination(w)) parked.cancel_summon(w);
  }
}

}  // namespace velloran::app::runtime
