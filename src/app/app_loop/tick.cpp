#include <velloran/app/app_loop/agent.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/status_item/status_item.hpp>
#include <velloran/termination.hpp>

#include <base/overloaded.hpp>
#include <base/trace.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include "shared.hpp"

namespace velloran::app::app_loop {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view UPDATE_FAILED = "Update failed: ";

// The earlier of an optional instant and another.
void keep_earliest(std::optional<base::Instant>& slot, std::optional<base::Instant> other) {
  if (other && (!slot || *other < *slot)) slot = other;
}

// Whole seconds between two instants, as the periodic checks count them.
std::int64_t whole_seconds(base::Instant later, base::Instant earlier) {
  return std::chrono::duration_cast<std::chrono::seconds>(later.saturating_since(earlier)).count();
}

bool starts_with(const std::optional<std::string>& text, std::string_view prefix) {
  return text && text->starts_with(prefix);
}

// A switch to a numbered workspace, from a key, a menu or the HUD.
bool switches_workspace(const WorkerCommand& command) {
  const auto* run = command.get_if<WorkerCommand::Run>();
  return run && (run->action.get_if<WorkerAction::Switch>() || run->action.get_if<WorkerAction::SwitchByPointer>());
}

}  // namespace

std::uint8_t MainThreadAgent::tick() {
  std::optional<std::uint8_t> code;
  bool disconnected = false;
  apply_worker_results(code, disconnected);
  if (code) return *code;
  if (disconnected) handle_worker_gone();
  answer_control_requests();
  drain_actions();
  run_deferred_work();
  periodic_round = periodic_due(now());
  tick_automatic();
  show_updater_status();
  apply_probes_and_publish();
  periodic_round = false;
  poll_return_from_settings();
  return TICK_CONTINUE;
}

// ------------------------------------------------------------------ step 1, worker results

void MainThreadAgent::apply_worker_results(std::optional<std::uint8_t>& exit_code, bool& disconnected) {
  for (;;) {
    auto received = results.try_recv();
    if (!received) {
      disconnected = received.error() == TryRecvError::Disconnected;
      return;
    }
    WorkerResult result = std::move(*received);

    if (auto* executed = std::get_if<WorkerResult::Executed>(&result.value())) {
      auto& outcome = executed->outcome;
      dispatch.command_finished();
      runtime_debug = executed->debug;
      if (automatic) {
        cancel->store(false, std::memory_order_release);
        const bool cancelled = !outcome && is_cancelled(outcome.error());
        if (!cancelled) work_left = !complete_in_itself || !outcome || outcome->failed > 0;
        if (!outcome && !cancelled && outcome.error() != last_error)
          velloran::log::info("worker error: {}", outcome.error());

        std::optional<std::string> text;
        if (!outcome) {
          if (cancelled) {
            if (starts_with(last_error, UPDATE_FAILED)) text = last_error;
          } else {
            last_error = outcome.error();
            text = outcome.error();
          }
        } else {
          if (!starts_with(last_error, SHORTCUTS_NOT_APPLIED) && !starts_with(last_error, UPDATE_FAILED))
            last_error.reset();
          const std::uint64_t failed = outcome->failed;
          if (failed > 0) {
            text = fmt::format("{} window operation{} failed", failed, failed == 1 ? "" : "s");
          } else if (starts_with(last_error, UPDATE_FAILED)) {
            text = last_error;
          }
        }

        const base::Instant t = now();
        if (cancelled) quick_retile_until = t + 500ms;
        const base::Instant soon = t + 40ms;
        if (quick_retile_until && soon <= *quick_retile_until) {
          keep_earliest(retile_at, soon);
        } else {
          quick_retile_until.reset();
        }

        if (outcome) {
          const CycleStatus& status = *outcome;
          std::optional<base::Instant> settle;
          const base::Instant later = now() + 40ms;
          if (focus_settle_until && status.frontmost && frontmost && *status.frontmost == *frontmost &&
              later <= *focus_settle_until)
            settle = later;
          keep_earliest(retile_at, status.retry_at);
          keep_earliest(retile_at, settle);
          active_workspaces = status.active_workspaces;
          if (hud && status.hud) bridge.publish_hud(*status.hud);
        }
        dirty = true;
        if (outcome) {
          if (auto* controller = status_item::controller()) {
            controller->button_state.set_layouts(outcome->layouts);
            status_item::apply_button_visual(*controller);
          }
          if (on_main_thread()) status_item::set_workspace_menu(outcome->workspace_menu);
        }
        if (text) {
          set_status(*text);
        } else {
          hide_status();
        }
      } else if (!outcome && !is_cancelled(outcome.error())) {
        last_error = outcome.error();
        dirty = true;
      }
    } else if (auto* restored = std::get_if<WorkerResult::Restored>(&result.value())) {
      if (restored->debug) runtime_debug = restored->debug;
      if (restored->failed == 0) {
        if (!exit) {
          dispatch.restore_finished(0);
          set_status(paused_text());
        } else if (*exit == ExitIntent::Updating) {
          // Every window is back: install the staged update and relaunch.
          std::string version = updater.status().version;
          auto installed = updater.install_staged(true);
          if (installed) {
            velloran::log::info("update {} installed; relaunching", version);
            stop_worker_and_wait();
            termination::allow_next();
            exit_code = TICK_QUIT;
            return;
          }
          velloran::log::info("update install failed: {}", installed.error());
          dispatch.restore_finished(0);
          exit.reset();
          last_error = fmt::format("{}{}", UPDATE_FAILED, installed.error());
          dirty = true;
          set_status(*last_error);
          if (resume_after_exit) {
            resume_after_exit = false;
            resume_requested = true;
          }
        } else if (*exit == ExitIntent::Terminating) {
          install_update_on_quit();
          stop_worker_and_wait();
          exit_code = TICK_TERMINATE;
          return;
        } else {
          install_update_on_quit();
          stop_worker_and_wait();
          termination::allow_next();
          if (*exit == ExitIntent::Restarting) relaunch_after_restart();
          exit_code = TICK_QUIT;
          return;
        }
      } else {
        dispatch.restore_finished(restored->failed);
        restore_retry_at = now() + 1s;
        set_status(fmt::format("Restoring windows · {} failed", restored->failed));
      }
    } else if (auto* inventory = std::get_if<WorkerResult::Inventory>(&result.value())) {
      dispatch.command_finished();
      bridge.publish_inventory(std::move(inventory->inventory));
    }

    if (const auto* next = std::get_if<dispatch::RestoreNext>(&dispatch.state())) {
      if (!dispatch.send_restore_of(next->undo, services().screens) && exit) cancel_unavailable_exit();
    }
  }
}

void MainThreadAgent::stop_worker_and_wait() {
  dispatch.stop();
  // The worker drops its result sender as it ends, after the runtime has flushed.
  const auto deadline = std::chrono::steady_clock::now() + worker_stop_wait;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      velloran::log::info("the worker did not stop in time; quitting anyway");
      return;
    }
    if (results.recv_for(left)) continue;  // a late result of no further use
    auto polled = results.try_recv();
    if (!polled && polled.error() == TryRecvError::Disconnected) return;
  }
}

// ------------------------------------------------------------------ step 2, worker gone

void MainThreadAgent::handle_worker_gone() {
  hotkeys.reset();
  release_hotkey_hold_on_stop();
  input_queue.clear();
  gesture.reset();
  paused_for_builtin_display = false;
  builtin_only_checks = 0;
  if (on_main_thread()) status_item::set_workspace_menu({});
  status_item::set_automatic(false);
  automatic = false;
  dispatch.mark_stopped();
  restore_retry_at.reset();
  dirty = true;
  if (!exit) {
    set_status("Worker stopped unexpectedly");
  } else {
    cancel_unavailable_exit();
  }
}

// ------------------------------------------------------------------ step 5, deferred work

void MainThreadAgent::run_deferred_work() {
  if (std::exchange(resume_requested, false) && !exit && !automatic && !dispatch.restore_pending())
    start_automatic(false);

  if (const auto* retry = std::get_if<dispatch::RetryRestore>(&dispatch.state())) {
    if (restore_retry_at && now() >= *restore_retry_at) {
      restore_retry_at.reset();
      if (!dispatch.send_restore_of(retry->undo, services().screens)) {
        if (!exit) {
          set_status("Paused · worker unavailable");
        } else {
          cancel_unavailable_exit();
        }
      }
    }
  }

  if (setup.inventory_requested && accessibility && !exit && dispatch.idle()) {
    if (dispatch.send_inventory(services().screens, [this](const std::string& text) { set_status(text); }))
      setup.inventory_requested = false;
  }

  check_builtin_display();
}

void MainThreadAgent::check_builtin_display() {
  if (exit || setup_in_progress || !(pause_on_builtin_display || paused_for_builtin_display)) return;
  const base::Instant t = now();
  if (!recheck_displays && t.saturating_since(displays_checked_at) < 500ms) return;
  recheck_displays = false;
  displays_checked_at = t;
  auto topology = macos::displays::display_topology(services().screens);
  if (!topology) return;
  const auto [builtin, external] = *topology;
  const bool trusted = services().ax.is_process_trusted();
  if (manual_resume_topology && *manual_resume_topology != *topology) manual_resume_topology.reset();
  if (!pause_on_builtin_display) {
    paused_for_builtin_display = false;
    builtin_only_checks = 0;
  }

  if (!automatic) {
    builtin_only_checks = 0;
    if (!dispatch.restore_pending() && trusted && external > 0 && paused_for_builtin_display) {
      paused_for_builtin_display = false;
      manual_resume_topology.reset();
      start_automatic(false);
      if (automatic) {
        velloran::log::info("auto-resumed tiling: external display connected");
        bridge.publish_toast(bridge::UiHudToast::make_resumed("Tiling resumed — external display"));
      }
    }
    return;
  }

  // Only the setting itself may pause tiling.
  if (!pause_on_builtin_display || builtin == 0 || external > 0 || manual_resume_topology == topology) {
    builtin_only_checks = 0;
    return;
  }
  if (builtin_only_checks < 255) ++builtin_only_checks;
  if (builtin_only_checks < 2) return;
  builtin_only_checks = 0;
  resume_pending = false;
  stop_automatic_and_restore(false);
  // Marked after the stop, which clears the mark: the automatic resume looks for it.
  paused_for_builtin_display = true;
  velloran::log::info("auto-paused tiling: built-in display only");
  set_status(dispatch.occupied() ? "Paused · built-in display" : "Paused · worker unavailable");
  bridge.publish_toast(bridge::UiHudToast::make_paused("Tiling paused — built-in display"));
}

// ------------------------------------------------------------------ step 6, automatic upkeep

// The retile cadence: 1 s while active, 5 s once the last activity is 5 s old.
std::int64_t MainThreadAgent::retile_period(base::Instant at) const {
  return whole_seconds(at, last_activity_at) >= 5 ? 5 : 1;
}

bool MainThreadAgent::polls(base::Instant at) const {
  return !context.changes_arrive_as_events || (work_left && whole_seconds(at, last_activity_at) < 5);
}

bool MainThreadAgent::reads_displays(base::Instant at) const {
  return context.changes_arrive_as_events && !polls(at) && whole_seconds(at, last_activity_at) < 5;
}

bool MainThreadAgent::layout_reported() const {
  return context.changes_arrive_as_events && static_cast<bool>(context.layout_changes);
}

bool MainThreadAgent::layout_moved() const {
  return !layout_reported() || context.layout_changes() != layout_changes_seen;
}

// The probe channel is drained once a second, except where the desktop reports its changes:
// there a probe wakes the loop as it is sent and is drained then, and only a login item that
// awaits approval is still asked again every round.
bool MainThreadAgent::probes_polled() const {
  return !context.changes_arrive_as_events || prober.probes.has_queued() ||
         launch_at_login.get_if<bridge::UiLaunchAtLogin::RequiresApproval>() != nullptr;
}

bool MainThreadAgent::periodic_due(base::Instant at) const {
  if (probes_polled() && whole_seconds(at, probes_checked_at) >= 1) return true;
  if (!automatic) return false;
  // The layout is read from what the keyboard's own events left, never from the display.
  if (layout_moved() && whole_seconds(at, layout_checked_at) >= 1) return true;
  if (!polls(at)) return false;
  return whole_seconds(at, frontmost_checked_at) >= 2 || whole_seconds(at, retile_sent_at) >= retile_period(at);
}

bool MainThreadAgent::check_due(base::Instant at, base::Instant checked, std::int64_t period_s) const {
  if (whole_seconds(at, checked) >= period_s) return true;
  // Half the shortest period: two checks apart by any offset meet from one side or the other,
  // and checks already in step keep their own periods.
  return periodic_round && at.saturating_since(checked) + 500ms >= std::chrono::seconds(period_s);
}

void MainThreadAgent::tick_automatic() {
  platform::Services& s = services();

  // Keyboard layout.
  if (automatic && layout_moved() && check_due(now(), layout_checked_at, 1)) {
    layout_checked_at = now();
    // Taken before the read: a change during it is read at the next check.
    if (layout_reported()) layout_changes_seen = context.layout_changes();
    if (hotkeys && context.input_sources != nullptr) {
      auto unavailable = [this](const std::string& error) {
        last_error = fmt::format("Hotkeys unavailable: {}", error);
        dirty = true;
        set_status(*last_error);
      };
      auto matches = hotkeys->matches_current_layout(*context.input_sources);
      if (!matches) {
        unavailable(matches.error());
      } else if (!*matches) {
        auto plan = hotkeys::HotkeyPlan::current(*context.input_sources, managed_workspaces, shortcuts);
        if (!plan) {
          unavailable(plan.error());
        } else if (!plan->matches(*hotkeys)) {
          velloran::log::info("hotkeys: keyboard layout changed");
          reinstall_hotkeys(std::move(*plan));
        }
      }
    }
  }

  // Lost hotkeys: the key monitor saw the press, the hotkey event never came.
  if (automatic && pending_key_press && pending_key_press->at &&
      now().saturating_since(*pending_key_press->at) >= 750ms) {
    const std::uint32_t index = pending_key_press->index;
    pending_key_press.reset();
    if (auto binding = hotkey_binding(index)) {
      if (!hotkeys_reregistered_at || whole_seconds(now(), *hotkeys_reregistered_at) > 4) {
        velloran::log::info("hotkey: {} pressed but macOS did not deliver it; registering shortcuts again",
                            binding->second);
        hotkeys_reregistered_at = now();
        if (context.input_sources != nullptr) {
          auto plan = hotkeys::HotkeyPlan::current(*context.input_sources, managed_workspaces, shortcuts);
          if (plan) {
            reinstall_hotkeys(std::move(*plan));
          } else {
            velloran::log::info("hotkeys: could not plan shortcuts: {}", plan.error());
          }
        }
      } else {
        velloran::log::info("hotkey: {} pressed but macOS did not deliver it", binding->second);
      }
      if (automatic) queue_worker_input(input::QueuedInput(std::move(binding->first)));
    }
  }

  // Frontmost application.
  if (automatic) {
    const bool activated = event_flags().activated.exchange(false, std::memory_order_acq_rel);
    // A desktop of events says the focus moved as a window change even where it names no
    // application (a window of this process, say): the frontmost one is read again then.
    const bool due = (context.changes_arrive_as_events && (event_flags().dirty.load() || event_flags().created.load())) ||
                     (polls(now()) && check_due(now(), frontmost_checked_at, 2));
    if (activated || due) {
      const base::Instant t = now();
      frontmost_checked_at = t;
      auto current = macos::frontmost_application(s);
      const bool changed = current != frontmost;
      frontmost = current;
      if (changed) {
        last_activity_at = t;
        focus_settle_until = t + 500ms;
        pointer_check_at = t + 50ms;
        if (dispatch.cancellable_in_flight()) cancel->store(true, std::memory_order_release);
      }
    }
  }

  // Space change.
  if (automatic && macos::spaces::PENDING.exchange(false, std::memory_order_acq_rel)) {
    const base::Instant t = now();
    last_activity_at = t;
    if (dispatch.cancellable_in_flight()) cancel->store(true, std::memory_order_release);
    keep_earliest(retile_at, t + 700ms);
  }

  // Display change, as the screens report it: no timed read would see it on a desktop of events.
  if (automatic && displays_moved->exchange(false, std::memory_order_acq_rel)) {
    const base::Instant t = now();
    last_activity_at = t;
    keep_earliest(retile_at, t);
  }

  // Pointer check after a frontmost change.
  bool waiting_for_pointer = false;
  if (automatic && pointer_check_at) {
    if (now() >= *pointer_check_at) {
      pointer_check_at.reset();
      event_flags().dirty.store(true);
    } else {
      waiting_for_pointer = true;
    }
  }

  if (!automatic) return;

  // Mouse: press, hold, release and drag previews.
  const base::Instant t = now();
  input::MouseSample mouse = input::track_mouse(s, gesture, button_was_down, t);
  if (mouse.down) last_activity_at = t;
  if (mouse.released) {
    if (mouse.outcome) {
      if (dispatch.cancellable_in_flight()) cancel->store(true, std::memory_order_release);
      queue_worker_input(input::QueuedInput(std::move(*mouse.outcome)));
    }
    event_flags().dirty.store(true);
  }
  if (automatic && mouse.down && !dispatch.occupied() && input_queue.empty() && !gesture.idle()) {
    if (auto preview = input::drag_preview(s, gesture, mouse.pointer))
      if (dispatch.send_gesture_preview(s.screens, [this](const std::string& text) { set_status(text); },
                                        std::move(*preview)))
        complete_in_itself = false;
  }

  // Hover focus.
  if (automatic && hover_focus) {
    if (auto action = input::track_hover(s, hover, gesture, mouse.down, button_was_down, now()))
      queue_worker_input(input::QueuedInput(std::move(*action)));
  }

  if (!automatic) return;
  button_was_down = mouse.down;

  // One queued input per tick once the worker is free.
  if (!dispatch.occupied() && !input_queue.empty()) {
    input::QueuedInput front = *input_queue.front();
    cancel->store(false, std::memory_order_release);
    bool complete = false;
    const bool sent = dispatch.send_with_outputs(
        s.screens, [this](const std::string& text) { set_status(text); },
        [&](DisplayOutputs outputs) {
          outputs_sent = outputs;
          WorkerCommand command = front.command(std::move(outputs));
          complete = switches_workspace(command);
          return command;
        });
    if (sent) {
      complete_in_itself = complete;
      base::trace::mark("input: sent to the worker");
      input_queue.pop_front();
    }
  }

  // Retile cadence.
  if (!automatic || mouse.down || dispatch.occupied() || !input_queue.empty()) return;
  const base::Instant at = now();
  const bool focus_changed = event_flags().created.exchange(false, std::memory_order_acq_rel);
  bool window_changes = false;
  if (focus_changed) {
    focus_settle_until = at + 500ms;
    window_changes = take_window_changes();
    last_activity_at = at;
  } else if (!waiting_for_pointer) {
    window_changes = take_window_changes();
    if (window_changes) last_activity_at = at;
  }
  bool cadence = polls(at) && check_due(at, retile_sent_at, retile_period(at));
  if (reads_displays(at) && check_due(at, std::max(outputs_read_at, retile_sent_at), 1)) {
    outputs_read_at = at;
    auto outputs = macos::displays::outputs(s.screens);
    cadence = outputs && *outputs != outputs_sent;
  }
  const bool due = cadence || (retile_at && at >= *retile_at);
  if (focus_changed || (!waiting_for_pointer && (window_changes || due))) {
    if (send_retile()) {
      retile_sent_at = at;
      if (retile_at && at >= *retile_at) retile_at.reset();
    }
  }
}

// ------------------------------------------------------------------ step 7, updater status

void MainThreadAgent::show_updater_status() {
  const std::uint64_t generation = updater.generation();
  if (generation == updater_generation) return;
  updater_generation = generation;
  const updater::UiUpdateStatus status = updater.status();
  using Kind = updater::UiUpdateStatus::Kind;
  status_item::set_update(status.kind == Kind::Ready ? std::optional<std::string>(status.version) : std::nullopt);
  if (status.kind != Kind::Failed) clear_update_failed_error();
  dirty = true;
}

// ------------------------------------------------------------------ step 8, probes and publishing

void MainThreadAgent::apply_probes_and_publish() {
  const base::Instant t = now();
  const bool probes_due = probes_polled() && check_due(t, probes_checked_at, 1);
  const bool main = on_main_thread();
  const bool guide_up = !accessibility && (accessibility_prompted || (main && velloran_accessibility_guide_active()));
  const bool redraw = guide_up && t.saturating_since(guide_shown_at) >= 120ms;
  if (!probes_due && !dirty && !redraw) return;

  bool settings_changed = false;
  if (probes_due) {
    probes_checked_at = t;
    while (auto probe = prober.probes.try_recv()) {
      if (probe->login) {
        launch_at_login = bridge::UiLaunchAtLogin::from(*probe->login);
        if (*probe->login) status_item::set_launch_at_login(**probe->login);
      }
      if (probe->config_modified == config_stamp) continue;
      config_stamp = probe->config_modified;
      if (probe->hud != probe::UNREAD_FLAG) {
        hud = probe->hud != 0;
        status_item::set_hud(hud);
      }
      if (probe->shortcuts) apply_shortcuts(*probe->shortcuts);
      if (probe->four_finger_swipe != probe::UNREAD_FLAG) four_finger_swipe = probe->four_finger_swipe != 0;
      if (probe->menu_bar_icon != probe::UNREAD_ICON) status_item::set_visible(probe->menu_bar_icon != 2);
      if (probe->focus_follows_mouse != probe::UNREAD_FLAG) {
        hover_focus = probe->focus_follows_mouse != 0;
        hover.reset();
      }
      if (probe->pause_on_builtin_display != probe::UNREAD_FLAG)
        apply_action(Action::PauseOnBuiltInDisplayChanged{probe->pause_on_builtin_display != 0});
      settings_changed = true;
    }
    if (launch_at_login.get_if<bridge::UiLaunchAtLogin::RequiresApproval>()) prober.refresh_login();
  }
  if (redraw) guide_shown_at = t;

  dirty = false;
  const bool was_trusted = accessibility;
  accessibility = services().ax.is_process_trusted();
  status_item::set_accessibility(accessibility);
  if (accessibility && !was_trusted) {
    const bool guide_open = main && velloran_accessibility_guide_active();
    if (main) velloran_close_accessibility_guide();
    if (guide_open || accessibility_prompted) {
      accessibility_prompted = false;
      accessibility_granted_at = t;
    }
  }

  if (accessibility && resume_pending && !automatic && !dispatch.restore_pending() && !exit) {
    if (!setup_in_progress) {
      resume_pending = false;
      start_automatic(false);
    } else {
      set_status("Setup in progress · tiling starts when you finish");
    }
  }

  bridge.publish(snapshot(), settings_changed);
}

// ------------------------------------------------------------------ between ticks

namespace {

constexpr base::Duration IDLE_LOOK = std::chrono::hours(1);

// The deadlines of the tick's own items. Items due within one tick period of the earliest
// are taken together: the tick used to run them up to a period late anyway, and taking
// them apart would double the wakes of checks that drift a few microseconds apart.
class DueTimes {
 public:
  explicit DueTimes(base::Instant now) : now_(now) {}
  void at(base::Instant due) { times_.push_back(std::max(due, now_)); }
  void now() { times_.push_back(now_); }
  base::Instant earliest_batch() const {
    // Nothing due: the loop sleeps until news wakes it, looking again within the hour.
    if (times_.empty()) return now_ + IDLE_LOOK;
    const base::Instant first = *std::min_element(times_.begin(), times_.end());
    base::Instant last = first;
    for (base::Instant due : times_)
      if (due <= first + TICK_PERIOD && due > last) last = due;
    return last;
  }

 private:
  base::Instant now_;
  std::vector<base::Instant> times_;
};

}  // namespace

bool MainThreadAgent::awaits_worker_reply() const {
  if (!input_queue.empty() || exit || resume_requested || setup.inventory_requested || dispatch.restore_pending())
    return true;
  if (button_was_down || !gesture.idle() || retile_at || pointer_check_at) return true;
  const base::Instant t = now();
  if ((focus_settle_until && t < *focus_settle_until) || (quick_retile_until && t < *quick_retile_until)) return true;
  const macos::events::EventFlags& flags = events ? events->flags() : *own_event_flags;
  return flags.activated.load() || flags.created.load() || flags.dirty.load() || flags.pending.load() ||
         macos::spaces::PENDING.load() || displays_moved->load();
}

base::Instant MainThreadAgent::next_tick_at() {
  const base::Instant t = now();
  DueTimes due(t);
  using std::chrono::seconds;

  // A quiet reply may already wait in the channel for work that now waits on it.
  const bool awaited = awaits_worker_reply();
  if (results.await(awaited) && awaited) due.now();

  // Step 5.
  if (resume_requested) due.now();
  if (restore_retry_at && std::holds_alternative<dispatch::RetryRestore>(dispatch.state()))
    due.at(*restore_retry_at);
  if (setup.inventory_requested && accessibility && !exit && dispatch.idle()) due.now();
  if (!exit && !setup_in_progress && (pause_on_builtin_display || paused_for_builtin_display)) {
    if (recheck_displays) {
      due.now();
    } else {
      due.at(displays_checked_at + 500ms);
    }
  }

  // Step 6.
  if (automatic) {
    macos::events::EventFlags& flags = event_flags();
    const bool timers = polls(t);
    if (layout_moved()) due.at(layout_checked_at + seconds(1));
    if (pending_key_press && pending_key_press->at) due.at(*pending_key_press->at + 750ms);
    if (flags.activated.load()) due.now();
    if (timers) due.at(frontmost_checked_at + seconds(2));
    if (macos::spaces::PENDING.load() || displays_moved->load()) due.now();
    if (pointer_check_at) due.at(*pointer_check_at);
    // The pointer and a held button are sampled every period: a drag, a hover or a press
    // under way is followed tick by tick.
    if (button_was_down || !gesture.idle() || hover_focus) due.now();
    if (!dispatch.occupied()) {
      if (!input_queue.empty()) {
        due.now();
      } else {
        // The retile cadence: 1 s while active, 5 s once the last activity is 5 s old.
        const base::Instant one = retile_sent_at + seconds(1);
        if (timers) due.at(one < last_activity_at + seconds(5) ? one : retile_sent_at + seconds(5));
        if (reads_displays(t)) due.at(std::max(outputs_read_at, retile_sent_at) + seconds(1));
        if (retile_at) due.at(*retile_at);
        if (flags.created.load() || flags.dirty.load()) due.now();
        if (flags.pending.load()) {
          std::optional<base::Instant> quiet;
          if (events) {
            quiet = events->title_quiet_until();
          } else if (own_dirty_taken_at) {
            quiet = *own_dirty_taken_at + macos::events::TITLE_QUIET;
          }
          due.at(quiet.value_or(t));
        }
      }
    }
  }

  // Step 7.
  if (updater.generation() != updater_generation) due.now();

  // Step 8.
  if (dirty) due.now();
  if (probes_polled()) due.at(probes_checked_at + seconds(1));
  const bool guide_up =
      !accessibility && (accessibility_prompted || (on_main_thread() && velloran_accessibility_guide_active()));
  if (guide_up) due.at(guide_shown_at + 120ms);

  // Step 9.
  if (accessibility_granted_at) due.now();

  return due.earliest_batch();
}

}  // namespace velloran::app::app_loop
