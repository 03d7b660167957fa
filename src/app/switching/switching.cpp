// Switching the workspace a display shows. Windows of hidden workspaces are parked, so a
// switch reveals the incoming windows, waits for them, lays them out and parks the
// outgoing ones; until the model switches, every failure puts the outgoing side back.
#include <velloran/app/hud_event.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>

#include <base/trace.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace velloran::app::runtime {

namespace {

using namespace std::chrono_literals;
using focus::EntryFocus;

constexpr base::Duration REVEAL_LIMIT = 300ms;
constexpr base::Duration REVEAL_POLL = 3ms;
constexpr base::Duration REVEAL_RESEND = 100ms;
const char* const CANCELLED = "workspace switch cancelled";
// When the cycle takes up what a switch left to it: the cadence's own period.
constexpr base::Duration LEFT_TO_CYCLE = 1s;


// The window's application did not answer within the messaging time-out in this pass: its
// window stays where it is and the cycle tries again; a hung application never holds a
// switch hostage.
bool answered_late(const PhysicalWindowId& window, ApplyOutcome outcome) {
  return outcome == ApplyOutcome::Unavailable && macos::apply::timed_out(window.app);
}

bool listed(const std::vector<PhysicalWindowId>& windows, const PhysicalWindowId& window) {
  return std::ranges::find(windows, window) != windows.end();
}

std::expected<CycleStatus, std::string> shown(WorkspaceRuntime& rt, WorkspaceId target,
                                              std::optional<WorkspaceId> origin, std::uint64_t failed,
                                              const DisplayOutputs& outputs) {
  CycleStatus summary = rt.status(failed, outputs);
  summary.hud = rt.hud_for(target, hud_event::SHOWN_WORKSPACE, false, origin, outputs);
  return summary;
}

// The change has been made and stays; only writing it down failed.
std::string kept_but_unsaved(WorkspaceId target, const std::string& error) {
  return fmt::format("Workspace {} is shown, but the workspace state could not be saved: {}", target, error);
}

void record(WorkspaceRuntime& rt, WorkspaceId target) {
  const auto lane = rt.workspaces.lanes[target.index()];
  rt.focus.record_workspace(target, [&] { return rt.workspaces.displays.previous_of(lane); });
}

// The target is already shown on its display: cycle its tiles, or settle focus on it.
std::expected<CycleStatus, std::string> repeat_switch(WorkspaceRuntime& rt, WorkspaceId target,
                                                      const DisplayOutput& display, const DisplayOutputs& outputs,
                                                      bool repeat_cycles, std::uint8_t pointer) {
  std::optional<PhysicalWindowId> current;
  if (!repeat_cycles) {
    current = macos::focused_window(rt.services);
  } else {
    auto observed = macos::focused_window(rt.services);
    if (!rt.empty_choice_stands(observed)) {
      rt.focus.choice.reset();
      current = rt.focus.resolve(rt.clock.now(), observed);
      if (current && rt.workspaces.workspace_of_any(*current) == target) {
        const auto tiles = rt.workspaces.engine(target).bound_windows();
        std::optional<PhysicalWindowId> next;
        if (auto at = std::ranges::find(tiles, *current); at != tiles.end()) {
          if (tiles.size() > 1) next = (at + 1 == tiles.end()) ? tiles.front() : *(at + 1);
        } else if (!tiles.empty()) {
          auto preferred = rt.workspaces.preferred_focus(target);
          next = preferred && listed(tiles, *preferred) ? *preferred : tiles.front();
        }
        if (next) {
          if (auto focused = rt.focus_tile(current, *next, outputs, pointer); !focused) {
            log::info("repeat switch focus failed: workspace {}: {}", target, focused.error());
          } else {
            rt.workspaces.remember_focus(target, *next);
            record(rt, target);
            rt.focus.settle_fullscreen(target);
            if (auto persisted = rt.persist_workspace_state_if_changed(); !persisted) {
              return std::unexpected(kept_but_unsaved(target, persisted.error()));
            }
            log::info("repeat switch cycled: workspace {} window {}", target, *next);
            return shown(rt, target, std::nullopt, 0, outputs);
          }
        }
      }
    }
  }

  auto candidates = rt.shown_focus_candidates(target);
  if (current && rt.workspaces.deck[target.index()].is_monocle() && rt.workspaces.workspace_of(*current) == target) {
    // Fullscreen layout keeps the tile in front.
    rt.workspaces.remember_focus(target, *current);
    record(rt, target);
    rt.focus.settle_fullscreen(target);
    auto frame = rt.focus_window_frame(*current, target, display.visible_frame);
    rt.follow_pointer_to(pointer, display.id, display.visible_frame, frame, outputs);
  } else {
    auto frontmost = macos::frontmost_application(rt.services);
    auto entry = rt.focus_workspace_entry(target, candidates, current, frontmost, true);
    rt.follow_pointer_for_workspace(pointer, target, display.visible_frame, entry, outputs);
    record(rt, target);
  }
  if (auto persisted = rt.persist_workspace_state_if_changed(); !persisted) {
    return std::unexpected(kept_but_unsaved(target, persisted.error()));
  }
  return shown(rt, target, std::nullopt, 0, outputs);
}

}  // namespace

std::expected<CycleStatus, std::string> WorkspaceRuntime::switch_with(WorkspaceId target,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag& cancel, bool repeat_cycles,
                                                                      std::uint8_t pointer) {
  if (auto managed = ensure_managed_workspace(target); !managed) return std::unexpected(managed.error());
  macos::apply::Pass pass;
  const DisplayOutput& display = display_of(workspaces, target, outputs);
  const Rect display_frame = display.visible_frame;

  const auto visible = visible_workspaces(outputs);
  WorkspaceId outgoing = target;
  for (const auto& r : visible) {
    if (r.name == display.id) {
      outgoing = r.workspace;
      break;
    }
  }

  auto observed = macos::focused_window(services);
  remember_departing_visible_focus(focus.effective(clock.now(), observed), target, outgoing, outputs);
  if (outgoing == target) return repeat_switch(*this, target, display, outputs, repeat_cycles, pointer);

  const auto resolved = repeat_cycles ? focus.resolve(clock.now(), observed) : observed;
  const base::Instant started = clock.now();
  DeferredParkWrites park_writes(*this);
  const auto outgoing_windows = order_back_to_front(workspaces.windows(outgoing));
  auto incoming = workspaces.windows(target);
  log::info("switch: workspace {} -> {} (outgoing {}, incoming {})", outgoing, target, outgoing_windows.size(),
            incoming.size());
  base::trace::mark("switch: start, windows", static_cast<long long>(outgoing_windows.size() + incoming.size()));

  const auto frontmost = macos::frontmost_application(services);
  if (resolved && listed(outgoing_windows, *resolved)) workspaces.remember_focus(outgoing, *resolved);

  std::unordered_map<PhysicalWindowId, Rect> saved;
  for (const auto& window : incoming) {
    if (auto frame = parked.get(window)) saved.emplace(window, *frame);
  }

  // Reveal: every incoming window's write goes out before any is answered.
  std::vector<PhysicalWindowId> restored;
  std::vector<PhysicalWindowId> kept_parked;  // their applications did not answer
  if (cancelled(cancel)) {
    log::info("switch cancelled while revealing incoming windows");
    rollback_switch({}, restored, saved, display_frame, outputs);
    return std::unexpected(std::string(CANCELLED));
  }
  for (const auto& window : incoming)
    if (parked.contains_key(window) && !listed(restored, window)) restored.push_back(window);
  // Confirmed, and their records dropped, by the reveal's wait: one read for every window.
  const auto revealed = restore_windows_unconfirmed(restored);
  std::optional<std::size_t> refused;
  for (std::size_t k = 0; k < restored.size(); ++k) {
    const PhysicalWindowId& window = restored[k];
    const ApplyOutcome outcome = revealed[k];
    if (outcome == ApplyOutcome::Applied) continue;
    if (outcome == ApplyOutcome::Gone) {
      forget_window_on(target, window, tiling_canvas(target));
      std::erase(incoming, window);
      continue;
    }
    if (answered_late(window, outcome)) {
      log::info("switch: {} stays parked; its application did not answer in time", window);
      kept_parked.push_back(window);
      continue;
    }
    if (!refused) refused = k;
  }
  if (refused) {
    // Every write went out: the whole set goes back, not just those before the refusal.
    log::info("switch rollback: could not restore {} ({})", restored[*refused], revealed[*refused]);
    rollback_switch({}, restored, saved, display_frame, outputs);
    return std::unexpected(fmt::format("Workspace {} could not restore all of its windows", target));
  }

  std::vector<PhysicalWindowId> arriving;
  for (const auto& window : incoming) {
    if (!listed(kept_parked, window)) arriving.push_back(window);
  }
  base::trace::mark("switch: restores sent", static_cast<long long>(restored.size()));
  if (!wait_for_reveal(arriving, cancel)) {
    rollback_switch({}, restored, saved, display_frame, outputs);
    if (cancelled(cancel)) return std::unexpected(std::string(CANCELLED));
    return std::unexpected(
        fmt::format("Workspace {} stayed inactive because its windows did not finish restoring", target));
  }

  base::trace::mark("switch: reveal confirmed");
  const auto released = release_set_aside(target, incoming);

  const auto [failed, incomplete] = layout_workspace(target, display_frame, cancel);
  if (cancelled(cancel)) {
    log::info("switch cancelled while laying out incoming windows");
    rollback_switch({}, incoming, saved, display_frame, outputs);
    return std::unexpected(std::string(CANCELLED));
  }
  if (incomplete) {
    log::info("switch rollback: workspace {} layout blocked", target);
    rollback_switch({}, incoming, saved, display_frame, outputs);
    return std::unexpected(
        fmt::format("Workspace {} stayed inactive because its windows could not be laid out", target));
  }

  base::trace::mark("switch: laid out");
  // Park, back to front. Every recovery frame is recorded in one write before the first move.
  std::vector<PreparedPark> prepared;
  prepared.reserve(outgoing_windows.size());
  // The layout moved only the incoming windows: one list serves every outgoing one.
  const auto server_list = macos::ax::window_server_windows(services.window_server, false);
  const auto* listed_now = server_list ? &*server_list : nullptr;
  for (const auto& window : outgoing_windows)
    prepared.push_back(prepare_park(window, display_frame, parking::KeepFrame{}, outputs, listed_now));
  const bool recorded = record_recoveries(prepared);
  // Recovery frames of windows that never moved go again when the switch rolls back.
  auto drop_unmoved = [&] {
    std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed;
    for (std::size_t i = 0; recorded && i < prepared.size(); ++i) {
      if (!prepared[i].moves() || prepared[i].had_record) continue;
      if (auto record = parked.remove(prepared[i].window)) removed.emplace_back(prepared[i].window, std::move(*record));
    }
    persist_removals_or_rollback(std::move(removed));
  };
  if (cancelled(cancel)) {
    log::info("switch cancelled while parking outgoing windows");
    drop_unmoved();
    rollback_switch({}, incoming, saved, display_frame, outputs);
    return std::unexpected(std::string(CANCELLED));
  }
  // Every outgoing window's move goes out before any is answered.
  std::vector<const PreparedPark*> moving;
  if (recorded)
    for (const auto& p : prepared)
      if (p.moves()) moving.push_back(&p);
  const auto moved = finish_parks(moving, display_frame, outputs);
  std::vector<PhysicalWindowId> parked_now;
  bool stayed_unparked = false;  // its application answered late
  std::optional<std::pair<PhysicalWindowId, ApplyOutcome>> unparked;
  for (std::size_t i = 0, next = 0; i < prepared.size(); ++i) {
    const PhysicalWindowId& window = prepared[i].window;
    ApplyOutcome outcome = ApplyOutcome::Applied;
    if (prepared[i].done) {
      outcome = *prepared[i].done;
    } else if (prepared[i].off_screen) {
      log::info("park skip: {} already off-screen at {}", window, *prepared[i].off_screen);
    } else {
      outcome = recorded ? moved[next++] : ApplyOutcome::Unavailable;
    }
    if (outcome == ApplyOutcome::Applied) {
      parked_now.push_back(window);
      continue;
    }
    if (outcome == ApplyOutcome::Gone) {
      forget_window_on(outgoing, window, tiling_canvas(outgoing));
      continue;
    }
    if (answered_late(window, outcome)) {
      // Parked by the cycle once its application answers.
      log::info("switch: {} stays where it is; its application did not answer in time", window);
      stayed_unparked = true;
      continue;
    }
    if (!unparked) unparked = std::pair{window, outcome};
  }
  if (unparked) {
    // The moves went out together: every window parked goes back, those after the refusal too.
    log::info("switch rollback: could not park {} ({})", unparked->first, unparked->second);
    rollback_switch(std::move(parked_now), incoming, saved, display_frame, outputs);
    return std::unexpected(fmt::format("Workspace {} stayed active because a window could not be parked", outgoing));
  }

  base::trace::mark("switch: parked", static_cast<long long>(parked_now.size()));
  // From here on the switch stands.
  workspaces.switch_on(display.id, target, true, outgoing);
  record(*this, target);

  std::vector<PhysicalWindowId> candidates;
  for (const auto& window : workspaces.windows(target)) {
    if (!listed(released, window) && !listed(kept_parked, window)) candidates.push_back(window);
  }
  auto entry = focus_workspace_entry(target, candidates, observed, frontmost, true);
  if (pointer == focus::POINTER_FOLLOWS) {
    follow_pointer_for_workspace(focus::POINTER_FOLLOWS, target, display_frame, entry, outputs);
  }
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) {
    return std::unexpected(kept_but_unsaved(target, persisted.error()));
  }
  base::trace::mark("switch: complete");
  log::info("switch complete: workspace {} in {}ms", target,
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().saturating_since(started)).count());
  auto summary = shown(*this, target, outgoing, failed, outputs);
  // Windows whose applications answered late, or sizes refused: the cycle finishes them. A
  // switch that left nothing needs no cycle after it.
  if (summary && (!kept_parked.empty() || stayed_unparked || refit_pending.contains(target))) {
    const base::Instant due = clock.now() + LEFT_TO_CYCLE;
    if (!summary->retry_at || due < *summary->retry_at) summary->retry_at = due;
  }
  return summary;
}

void WorkspaceRuntime::rollback_switch(std::vector<PhysicalWindowId> parked_windows,
                                       const std::vector<PhysicalWindowId>& restore,
                                       const std::unordered_map<PhysicalWindowId, Rect>& saved_frames,
                                       const Rect& display_frame, const DisplayOutputs& outputs) {
  focus.expect(macos::focused_window(services), macos::frontmost_application(services));
  for (const auto& window : parked_windows) restore_window(window);
  for (const auto& window : restore) {
    if (auto saved = saved_frames.find(window); saved != saved_frames.end() && !parked.contains_key(window)) {
      if (!record_recovery(window, saved->second)) log::info("rollback mark_parked failed for {}", window);
    }
    Rect toward = display_frame;
    park_window_toward(window, toward, parking::KeepFrame{}, outputs);
    if (parked.contains_key(window)) parked.park_applied(window, clock.now());
  }
}

bool WorkspaceRuntime::wait_for_reveal(const std::vector<PhysicalWindowId>& incoming, const CancelFlag& cancel) {
  const base::Instant started = clock.now();
  base::Instant last_send = started;
  auto pending_now = [&] {
    std::vector<PhysicalWindowId> pending;
    for (const auto& window : incoming) {
      // A window whose application stopped answering stays parked; the cycle restores it.
      if (macos::apply::timed_out(window.app)) continue;
      if (parked.contains_key(window) && !listed(pending, window)) pending.push_back(window);
    }
    return pending;
  };
  for (;;) {
    auto pending = pending_now();
    if (pending.empty()) return !cancelled(cancel);
    if (clock.now().saturating_since(started) >= REVEAL_LIMIT || cancelled(cancel)) {
      log::info("reveal interrupted: {} window(s) still arriving; keeping outgoing workspace", pending.size());
      return false;
    }

    auto frames = macos::ax::window_server_frame_map(services.window_server, true);
    if (frames && !std::ranges::all_of(pending, [&](const auto& w) { return frames->contains(w.window_id); })) {
      frames = macos::ax::window_server_frame_map(services.window_server, false);
    }
    if (!frames) {
      clock.sleep_for(REVEAL_POLL);
      continue;
    }

    std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removals;
    for (const auto& window : pending) {
      const auto* record = parked.record(window);
      if (record == nullptr) continue;
      const Rect target = restore_target_of(*record);
      auto at = frames->find(window.window_id);
      if (at == frames->end()) continue;
      if (std::abs(at->second.x - target.x) <= macos::apply::POSITION_SLACK &&
          std::abs(at->second.y - target.y) <= macos::apply::POSITION_SLACK) {
        recent_moves.erase(window);
        if (auto removed = parked.remove(window)) removals.emplace_back(window, std::move(*removed));
      }
    }

    const base::Instant now = clock.now();
    if (now.saturating_since(last_send) >= REVEAL_RESEND) {
      for (const auto& window : pending) {
        const auto* record = parked.record(window);
        if (record == nullptr) continue;
        parking::table::ParkRecord copy = *record;
        const Rect target = restore_target_of(copy);
        auto outcome = macos::apply::set_restore_frame(services, window, target);
        outcome = settle_restore_write(window, target, outcome);
        if (outcome == ApplyOutcome::Gone && !parked.contains_key(window)) removals.emplace_back(window, copy);
      }
      last_send = now;
    }
    if (!removals.empty()) persist_removals_or_rollback(std::move(removals));
    if (!pending_now().empty()) clock.sleep_for(REVEAL_POLL);
  }
}

std::vector<PhysicalWindowId> WorkspaceRuntime::release_set_aside(WorkspaceId target,
                                                                  std::vector<PhysicalWindowId>& incoming) {
  std::vector<PhysicalWindowId> released;
  auto onscreen = macos::ax::window_server_frame_map(services.window_server, true);
  if (!onscreen) return released;
  std::vector<PhysicalWindowId> tiles;
  for (const auto& window : std::vector<PhysicalWindowId>(incoming)) {
    if (onscreen->contains(window.window_id) || parked.contains_key(window)) continue;
    // Hidden or minimised while the workspace was away.
    if (!backend->confirms_set_aside(window)) continue;
    if (listed(tiles, window) || listed(released, window)) continue;
    if (workspaces.workspace_of(window) == target) {
      log::info("releasing {}, minimized or hidden while workspace {} was away", window, target);
      forget_window_on(target, window, tiling_canvas(target));
      std::erase(incoming, window);
      tiles.push_back(window);
    } else {
      released.push_back(window);
    }
  }
  if (!tiles.empty() && workspaces.deck[target.index()].is_monocle()) note_set_aside_tiles(target, std::move(tiles));
  return released;
}

EntryFocus WorkspaceRuntime::focus_workspace_entry(WorkspaceId workspace,
                                                   const std::vector<PhysicalWindowId>& candidates,
                                                   std::optional<PhysicalWindowId> observed,
                                                   std::optional<AppInstanceId> frontmost, bool prefer_observed) {
  const bool inside = observed && listed(candidates, *observed);
  if (candidates.empty()) {
    focus.finish_pending();
    return EntryFocus{EntryFocus::Empty{}};
  }
  PhysicalWindowId chosen = candidates.front();
  if (inside && prefer_observed) {
    chosen = *observed;
  } else if (auto floating = workspaces.preferred_float_focus(workspace); floating && listed(candidates, *floating)) {
    chosen = *floating;
  } else if (auto remembered = workspaces.preferred_focus(workspace); remembered && listed(candidates, *remembered)) {
    chosen = *remembered;
  }

  EntryFocus result{EntryFocus::Failed{}};
  // Focus the backend could not confirm counts as failed: the application never came forward.
  if (!backend->focus_window(chosen)) {
    log::info("switch focus failed: workspace {} window {}", workspace, chosen);
  } else {
    if (inside) {
      focus.finish_pending();
    } else {
      focus.request(clock.now(), chosen, observed);
      if (auto tiled = bound_workspace(workspaces, chosen)) workspaces.engine(*tiled).remember_insertion_focus(chosen);
    }
    result = EntryFocus{EntryFocus::Focused{chosen}};
    focus.fullscreen_awaiting_focus.erase(workspace);
  }

  if (inside) {
    focus.forget_expectation();
  } else {
    const focus::FocusExpectation* before = focus.expectation();
    std::optional<PhysicalWindowId> window = observed;
    if (!window && before) window = before->window;
    if (window && listed(candidates, *window)) window.reset();
    std::optional<AppInstanceId> app = frontmost;
    if (!app && before) app = before->app;
    focus.expect(window, app);
  }
  return result;
}

std::vector<PhysicalWindowId> WorkspaceRuntime::shown_focus_candidates(WorkspaceId workspace) const {
  auto windows = workspaces.windows(workspace);
  auto onscreen = macos::ax::window_server_frame_map(services.window_server, true);
  if (!onscreen) return windows;
  std::erase_if(windows, [&](const PhysicalWindowId& window) {
    return !onscreen->contains(window.window_id) && !parked.contains_key(window) &&
           backend->confirms_set_aside(window);
  });
  return windows;
}

void WorkspaceRuntime::remember_departing_visible_focus(std::optional<PhysicalWindowId> departing,
                                                        WorkspaceId target, WorkspaceId outgoing,
                                                        const DisplayOutputs& outputs) {
  if (!departing) return;
  if (const auto* expected = focus.expectation(); expected && expected->window == departing) return;
  auto shown_on = shown_workspace_for(*departing, visible_workspaces(outputs), outputs);
  if (!shown_on || shown_on->workspace == target || shown_on->workspace == outgoing) return;
  workspaces.remember_shown_focus(shown_on->workspace, *departing);
}

}  // namespace velloran::app::runtime
