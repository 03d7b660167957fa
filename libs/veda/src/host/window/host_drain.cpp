// The host's central step: the app's queued updates run, their requests apply, and the
// drain decides whether the window redraws or the runtime only schedules its wakes.
#include <veda/el/quit.hpp>
#include <veda/host/window/host/host.hpp>
#include "host_input.hpp"

namespace veda::window::host {

namespace {

// Work the runtime still owes: a rebuild, queued requests or actions, or a pending focus.
bool pending_work(const runtime::RuntimeCore& core) {
  return core.commit.rebuild || core.stale() || core.frame.has_effects() ||
         core.latched_focus.kind != runtime::RuntimeCore::LatchedFocus::Kind::None;
}

}  // namespace

void Host::drain(event_loop::Loop& loop, bool from_wake) {
  auto& core = app_->rt_mut();
  wake_pending_->store(false, std::memory_order_release);
  // 1.
  const bool shown_at_entry = win_ && show_ == ShowState::Shown;
  const bool busy = pending_work(core);
  // 2. Finished clipboard reads and writes, picked menus, answered dialogs; ended drag-outs
  // join the runtime's outcomes below.
  take_drag_outcomes();
  bool answered = input_->clipboard.receive_core(core.frame.actions);
  answered = popup_answer() || answered;
  answered = dialog_answer() || answered;
  // 3.
  const auto report = app_->drain_window();
  const auto& requests = report.requests;
  // 4. A wake drain that ran nothing still counts: a hidden window polls once per wake.
  const bool outcomes = !core.finished_drag_outs.empty();
  bool changed = false;
  bool eventful = false;
  if (answered || report.needs_frame) {
    changed = eventful = true;
  } else if (report.ran) {
    changed = eventful = outcomes;
  } else if (outcomes || from_wake || busy) {
    changed = true;
    eventful = outcomes;
  } else if (requests.window || requests.focus_request || requests.show_request) {
    changed = true;
  } else {
    changed = !busy && pending_work(core);
  }
  // 5.
  flush_clipboard();
  // 7. A quit ends the drain before any window request of the same report.
  if (requests.quit != veda::app::requests::NO_REQUEST) {
    (void)veda::quit::send(requests.quit);
    cancel_popups();
    loop.exit();
    return;
  }
  // 9.
  bool polled = false;
  if (from_wake && changed && !loop.exiting() && !(win_ && show_ == ShowState::Shown)) {
    app_->with_driver([&](runtime::RuntimeCore& c, runtime::driver::AppDriver& d) { polled = c.poll_hidden(d); });
    shell(loop);
    if (options_.launcher && polled && win_) {
      if (!core.frame.actions.empty() || !core.finished_drag_outs.empty() || gate_.waiting() ||
          surface::pacing::HiddenPace::apply(win_->hidden_pace, surface::pacing::HiddenPace::Poll{loop.clock().now()}))
        win_->request_redraw(clock_now());
    }
  }
  // 10.
  if (requests.window) window_request(loop, *requests.window);
  // 11.
  if (requests.focus_request && win_ && show_ == ShowState::Shown) {
    if (win_->window->is_minimized()) win_->window->set_minimized(false);
    win_->window->focus();
  }
  // 12.
  shell(loop);
  if (loop.exiting()) return;
  // 13.
  const bool late = !changed && (!core.frame.actions.empty() || (!busy && pending_work(core)));
  if (!changed) flush_clipboard();
  eventful = eventful || late;
  // 14.
  const auto schedule_wakes = [&] { core.frame.schedule_wakes_from(core.frame.wake_delays, core.clock); };
  if (!win_) {
    if (!polled) schedule_wakes();
    return;
  }
  if (!changed && !late) {
    schedule_wakes();
    return;
  }
  const bool shown = show_ == ShowState::Shown;
  if (!options_.launcher) {
    if (!shown) {
      schedule_wakes();
    } else if (cover_ != 0) {
      covered_frame(loop);
      shell(loop);
    } else {
      win_->request_redraw(clock_now());
    }
    return;
  }
  if (shown) {
    if (shown_at_entry || eventful) win_->request_redraw(clock_now());
    else schedule_wakes();
    return;
  }
  if (!eventful) {
    schedule_wakes();
  } else if (!core.frame.actions.empty() || !core.finished_drag_outs.empty() || gate_.waiting() ||
             surface::pacing::HiddenPace::apply(win_->hidden_pace,
                                                surface::pacing::HiddenPace::Poll{loop.clock().now()})) {
    win_->request_redraw(clock_now());
  } else {
    schedule_wakes();
  }
}

}  // namespace veda::window::host
