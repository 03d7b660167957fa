// The window host's answers at the fixed points of a loop turn: the turn's start, the wake
// events addressed to it, before the loop sleeps, its next deadline and the turn's end.
#include <veda/a11y/macos.hpp>
#include <veda/host/platform/ready_signal.hpp>
#include <veda/host/window/frame_request.hpp>
#include <veda/host/window/host/host.hpp>
#include "host_cursor.hpp"
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/action.hpp>

#include <base/overloaded.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>

namespace veda::window::host {

namespace {
constexpr base::Duration STALL_WATCH = std::chrono::milliseconds(250);
constexpr const char* HIDDEN_DIALOG = "cannot open a file dialog while the window is hidden";
}

void Host::new_events(event_loop::Loop& loop, const event_loop::StartCause& cause) {
  const base::Instant now = loop.clock().now();
  app_mark_ = false;
  replay_script(now);
  if (!win_) return;
  if (win_->shadow) (void)win_->shadow->refresh();
  namespace ff = state::first_frame;
  if (gate_.waiting() && gate_.next_check && now >= *gate_.next_check) {
    if (now < gate_.deadline) {
      ff::FirstFrame::step(gate_, ff::NextCheck{now + ff::CHECK_EVERY});
      win_->request_redraw(clock_now());
    } else if (gate_.expire()) {
      reveal(loop, state::reveal::Kind::Launcher, std::nullopt);
      shell(loop);
      if (win_) win_->request_redraw(clock_now());
      publish_shown();
    } else if (!gate_.seen) {
      // The reveal stays requested: the first frame that arrives later still shows the window.
      shared_->set_window_error(std::string("launcher first frame was not ready within two seconds"));
    }
  }
  if (win_ && win_->backoff.deadline && now >= *win_->backoff.deadline) {
    backoff_step(surface::backoff::Clear{});
    if (show_ == ShowState::Shown) {
      cover_ &= static_cast<std::uint8_t>(~2u);
      win_->request_redraw(clock_now());
    } else if (options_.launcher) {
      win_->request_redraw(clock_now());
    }
  }
  rest_step(state::rest::Tick{now});
  if (win_ && show_ != ShowState::Shown &&
      surface::pacing::HiddenPace::apply(win_->hidden_pace, surface::pacing::HiddenPace::Tick{now}))
    win_->request_redraw(clock_now());
  // An image cursor can be lost to the windowing layer; it is set again when a deadline wakes.
  if (std::holds_alternative<event_loop::StartCause::ResumeTimeReached>(cause.v) && cursor_->os) cursor_->os->reassert();
  const bool timed = std::holds_alternative<event_loop::StartCause::ResumeTimeReached>(cause.v) ||
                     std::holds_alternative<event_loop::StartCause::Poll>(cause.v);
  if (timed) timer_turn(loop, now);
}

void Host::timer_turn(event_loop::Loop& loop, base::Instant now) {
  auto& core = app_->rt_mut();
  const auto due = surface::pacing::timer_deadline_core(core);
  if (!due || *due > now) return;
  const auto covered = [&] {
    app_->with_driver([](runtime::RuntimeCore& c, runtime::driver::AppDriver& d) { (void)c.covered_wake(d); });
    shell(loop);
  };
  const bool shown = win_ && show_ == ShowState::Shown;
  const bool queued = !core.frame.actions.empty() || !core.finished_drag_outs.empty();
  if (!shown && (!options_.launcher || !queued)) {
    // The hidden path: the runtime's work runs, a launcher owed a frame draws it.
    covered();
    if (options_.launcher && win_) {
      if (queued || gate_.waiting() ||
          surface::pacing::HiddenPace::apply(win_->hidden_pace, surface::pacing::HiddenPace::Poll{now}))
        win_->request_redraw(clock_now());
    }
    return;
  }
  if (!win_ || (!options_.launcher && (!shown || cover_ != 0)) ||
      (win_->backoff.deadline && *win_->backoff.deadline > now && !gate_.waiting())) {
    covered();
    return;
  }
  if (surface::pacing::TimerFrame::stalled(win_->timer_frame.requested, now)) {
    win_->timer_frame.requested = now;
    covered();
    return;
  }
  if (!win_->timer_frame.requested) win_->timer_frame.requested = now;
  timer_mark_ = true;
  win_->request_redraw(clock_now());
}

std::optional<base::Instant> Host::lenient_deadline() const {
  return win_ ? rest_.wake_deadline() : std::nullopt;
}

std::optional<base::Instant> Host::wake_deadline() const {
  std::optional<base::Instant> at;
  const auto take = [&](std::optional<base::Instant> t) {
    if (t && (!at || *t < *at)) at = t;
  };
  if (script_ && !script_->failed()) {
    if (!script_->frame_drawn()) take(script_->loaded_at() + std::chrono::seconds(10));
    take(script_->next_event_at());
  }
  if (!win_) return at;
  if (gate_.waiting()) take(gate_.next_check);
  if (!gate_.ready_taken) take(gate_.ready_time);
  take(win_->backoff.deadline);
  const bool shown = show_ == ShowState::Shown;
  // A file drag over the window samples the pointer every 16 ms.
  if (shown && dragging_) take(clock_now() + std::chrono::milliseconds(16));
  if (shown && cursor_->os && cursor_->os->active() &&
      std::holds_alternative<::veda::input::cursor::ImageCursor>(cursor_->os->current().v))
    take(clock_now() + std::chrono::milliseconds(50));
  if (!shown && win_->hidden_pace.state == surface::pacing::HiddenPace::Waiting)
    take(win_->hidden_pace.at + surface::pacing::HIDDEN_GAP);
  // A running link wakes the loop itself.
  if (!(win_->link && win_->link->running)) {
    auto timer = surface::pacing::timer_deadline_core(app_->rt());
    const auto now = clock_now();
    if (timer && shown && win_->timer_frame.requested && *timer <= now)
      timer = *win_->timer_frame.requested + STALL_WATCH;
    take(timer);
  }
  return at;
}

void Host::user_event(event_loop::Loop& loop, WakeEvent event) {
  meter_->saw_event();
  if (!started_) return;
  if (!std::holds_alternative<WakeEvent::Frame>(event.v)) timer_mark_ = false;
  const bool shown = win_ && show_ == ShowState::Shown;
  std::visit(base::Overloaded{
                 [&](const WakeEvent::Frame&) {
                   if (win_ && win_->link && win_->link->running) {
                     draw(loop);
                     shell(loop);
                   }
                 },
                 [&](const WakeEvent::App&) {
                   wake_pending_->store(false, std::memory_order_release);
                   drain(loop, true);
                   // News that changes no pixel (a workspace switch under a pane that shows none of
                   // it) is proven unchanged before anything is drawn.
                   app_mark_ = true;
                 },
                 [&](const WakeEvent::Live&) {
                   if (shown && cover_ == 0 && app_->rt().frame.live.pending()) win_->request_redraw(clock_now());
                 },
                 [&](const WakeEvent::Request& r) {
                   window_request(loop, r.request);
                   shell(loop);
                 },
                 [&](const WakeEvent::Focus&) {
                   if (!shown) return;
                   if (win_->window->is_minimized()) win_->window->set_minimized(false);
                   win_->window->focus();
                 },
                 [&](const WakeEvent::SetLevel& e) {
                   // Levels above 1 mean "always on top": level + 1 must not wrap to the bottom.
                   level_ = std::min<std::uint8_t>(e.level, 1);
                   if (win_) win_->window->set_level(static_cast<std::uint8_t>(level_ + 1));
                 },
                 [&](const WakeEvent::SetFrame& e) {
                   auto& core = app_->rt_mut();
                   core.host.window_frame = frame_request::merge(core.host.window_frame, e.frame, false);
                   if (shown) win_->request_redraw(clock_now());
                   shell(loop);
                 },
                 [&](const WakeEvent::A11y&) {
                   if (win_ && a11y_ && a11y_->link.receive(app_->rt_mut(), options_.title.value_or("")))
                     win_->request_redraw(clock_now());
                 },
                 [&](const auto&) {},
             },
             event.v);
  publish_shown();
}

bool Host::about_to_wait(event_loop::Loop& loop) {
  namespace ff = state::first_frame;
  fn_key();
  // What the turn's handlers left for the clipboard goes out once per turn.
  flush_clipboard();
  (void)apply_file_steps(loop);
  // Fonts installed or removed meanwhile lay the text out again.
  if (app_->rt_mut().follow_font_families() && win_) win_->request_redraw(clock_now());
  // A dialog asked for while no window can hold it is refused.
  const auto refuse_hidden = [&] { app_->rt_mut().refuse_file_dialog(HIDDEN_DIALOG); };
  if (!win_) {
    refuse_hidden();
    run_hidden_actions(loop);
    (void)track_popup();
    return idle_text();
  }
  const auto ready = [&] {
    if (!gate_.take_ready()) return;
    if (on_ready_) on_ready_(waker_.handle);
    veda::platform::ready_signal::ready();
  };
  if (gate_.phase == ff::Phase::Presented && (!gate_.seen || gate_.reveal_requested)) {
    const bool show = gate_.complete();
    waker_.handle.native->first_frame_ready.store(1, std::memory_order_release);
    shared_->set_window_error(std::nullopt);
    ff::FirstFrame::step(gate_, ff::Seen{});
    ready();
    if (show) {
      reveal_launcher(loop);
      shell(loop);
    }
    publish_shown();
  } else if (gate_.ready_due(loop.clock().now())) {
    ready();
  }
  if (show_ != ShowState::Shown && !gate_.reveal_requested) refuse_hidden();
  run_hidden_actions(loop);
  if (a11y_)
    if (auto update = a11y_->link.update(app_->rt_mut())) a11y_->macos.update(std::move(*update));
  // The menu scheduled this turn tracks before the loop sleeps; its answer wakes the window.
  (void)track_popup();
  return idle_text();
}

// Focus, key, file and dialog actions must run while no window shows them.
void Host::run_hidden_actions(event_loop::Loop& loop) {
  if (!started_ || show_ == ShowState::Closed) return;
  if (win_ && (show_ == ShowState::Shown || options_.launcher)) return;
  const auto& items = app_->rt().frame.actions.items();
  const bool owed = std::any_of(items.begin(), items.end(), [](const auto& q) {
    const auto tag = q.action.tag();
    return tag == 0 || tag == 1 || tag == 26 || tag == 27 || tag == 28 || tag == 35;
  });
  if (!owed) return;
  app_->hidden_timer_frame();
  flush_clipboard();
  shell(loop);
}

// Text layouts the app asked to prepare take the loop's idle turns, one at a time, but not
// while start-up is being measured.
bool Host::idle_text() {
  if (zevo_zovi::marks::counting()) return false;
  return app_->text_idle_owed() && app_->text_idle_turn();
}

void Host::turn_ends(event_loop::Loop&, base::Instant at) {
  // The transparent cursor is made once the loop runs.
  if (cursor_->service && !::veda::input::cursor::os::waiting_for_hidden().empty())
    ::veda::input::cursor::os::make_pending(*cursor_->service);
  if (win_) win_->redraw_state = surface::redraw::Redraw::step(win_->redraw_state, surface::redraw::TurnEnd{at}).first;
}

}  // namespace veda::window::host
