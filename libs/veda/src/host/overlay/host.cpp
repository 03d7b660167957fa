// What an overlay answers to each loop callback.
#include <veda/a11y/macos.hpp>
#include <veda/host/clipboard/client.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/host/platform/macos/panel.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/el/quit.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/keys.hpp>
#include <veda/host/window/surface/pacing.hpp>

#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>

#include <algorithm>

#include "popup.hpp"

namespace veda::overlay {

namespace {

namespace pacing = window::surface::pacing;

std::optional<base::Instant> earliest(std::optional<base::Instant> a, std::optional<base::Instant> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

}  // namespace

OverlayHost::OverlayHost(std::unique_ptr<app::OverlayApp> app, CoreParts parts) : app_(std::move(app)) {
  core_ = std::make_unique<OverlayCore>(*app_, std::move(parts), base::Instant{});
  auto& rt = app_->rt_mut();
  if (window::host::services().painter && !rt.painter) rt.painter = window::host::services().painter;
}

OverlayHost::~OverlayHost() { core_.reset(); }

void OverlayHost::connect(Waker sync_wake, Waker frame_wake, std::shared_ptr<window::GpuCell> cell) {
  core_->link_waker = std::move(frame_wake);
  core_->popup = std::make_unique<OverlayPopup>(sync_wake);
  core_->clipboard->wake = sync_wake;
  app_->rt_mut().set_live_waker([w = sync_wake] { (*w)(); });
  core_->gpu_cell = std::move(cell);
  core_->shared->set_waker(sync_wake);
  app_->run_setup(SharedCore::live_change_waker(core_->shared));
  sync_wake_ = std::move(sync_wake);
  (*sync_wake_)();
}

std::unique_ptr<window::AnyHost> PendingOverlay::connect(Waker sync_wake, Waker frame_wake,
                                                         std::shared_ptr<window::GpuCell> cell) {
  if (!host_) return nullptr;
  host_->connect(std::move(sync_wake), std::move(frame_wake), std::move(cell));
  return std::move(host_);
}

void OverlayHost::resumed(window::event_loop::Loop& loop) {
  loop_ = &loop;
  core_->loop = &loop;
  auto& rt = app_->rt_mut();
  rt.wall = &loop.clock();
  if (!rt.started || *rt.started == base::Instant{}) {
    rt.started = loop.clock().now();
    core_->clock = frame::clock::FrameClock(loop.clock().now());
  }
  core_->sync(loop, *app_);
}

void OverlayHost::new_events(window::event_loop::Loop& loop, const window::event_loop::StartCause& cause) {
  loop_ = &loop;
  core_->loop = &loop;
  auto& meter = *core_->meter;
  meter.count(frame::surface_stats::Counter::LOOP_TURNS);
  const bool poll = std::holds_alternative<window::event_loop::StartCause::Poll>(cause.v);
  const auto* resume = std::get_if<window::event_loop::StartCause::ResumeTimeReached>(&cause.v);
  if (poll || resume) meter.count(frame::surface_stats::Counter::WAKES);
  if (resume && resume->requested > resume->start) meter.saw_event();
  const base::Instant now = loop.clock().now();
  (void)meter.tick(now);
  core_->occlusion_checked = false;
  core_->miss_latch = 0;
  if (!poll && !resume) return;
  core_->carry_out(*app_, presence::Presence::step(core_->presence, presence::Tick{now}, core_->release_policy));
  if (auto due = pacing::timer_deadline_core(app_->rt()); due && *due <= now) {
    const bool in_backoff = core_->backoff.deadline && *core_->backoff.deadline > now;
    if (core_->presence.hidden() || core_->presence.occluded() || in_backoff) {
      core_->advance_at(*app_, now);
      if (core_->miss_latch == 0) core_->miss_latch = 1;
    } else {
      if (core_->presented && core_->settled && !core_->needs_frame) core_->reuse_candidate = true;
      core_->needs_frame = true;
    }
  }
  if (core_->presence.hidden() && pacing::HiddenPace::apply(core_->hidden_pace, pacing::HiddenPace::Tick{now}))
    core_->advance_at(*app_, now);
  if (core_->backoff.deadline && *core_->backoff.deadline <= now) {
    core_->backoff_step(window::surface::backoff::Clear{});
    core_->needs_frame = true;
  }
}

std::optional<base::Instant> OverlayHost::wake_deadline() const {
  const auto* live = core_->surface.live();
  std::optional<base::Instant> out;
  const bool paced = live && live->link && live->link->running;
  if (!paced) out = pacing::timer_deadline_core(app_->rt());
  if (core_->panel) {
    out = earliest(out, core_->panel->pointer()->poll_deadline(core_->presence.occluded()));
    out = earliest(out, core_->panel->server_deadline());
  }
  if (!core_->presence.hidden()) out = earliest(out, core_->backoff.deadline);
  out = earliest(out, core_->presence.release_at());
  if (core_->presence.hidden() && core_->hidden_pace.state == pacing::HiddenPace::Waiting)
    out = earliest(out, core_->hidden_pace.at + pacing::HIDDEN_GAP);
  return out;
}

void OverlayHost::user_event(window::event_loop::Loop& loop, window::WakeEvent event) {
  loop_ = &loop;
  core_->meter->saw_event();
  if (std::holds_alternative<window::WakeEvent::Frame>(event.v)) {
    auto* live = core_->surface.live();
    if (!live || !live->link || !live->link->running) return;
    core_->carry_out(*app_, presence::Presence::step(core_->presence, presence::Tick{loop.clock().now()},
                                                     core_->release_policy));
    if (!core_->presence.hidden()) {
      (void)core_->draw_frame(*app_, false);
      core_->open_popup(*app_);
    }
  } else if (std::holds_alternative<window::WakeEvent::App>(event.v)) {
    core_->sync(loop, *app_);
  }
}

void OverlayHost::cancel_menus() {
  if (core_->popup) app_->popup_cancel(core_->popup->presenter);
}

bool OverlayHost::owns(const window::event_loop::WindowId& window) const {
  if (const auto* live = core_->surface.live()) return live->window && live->window->id() == window;
  if (const auto& parked = core_->surface.parked()) return parked->id() == window;
  return false;
}

void OverlayHost::turn_ends(window::event_loop::Loop&, base::Instant) { core_->fn_key(*app_); }

void OverlayHost::vanish() {
  core_->fn_key(*app_);
  core_->carry_out(*app_, presence::Presence::step(core_->presence, presence::HideEvent{core_->now()},
                                                   core_->release_policy, core_->release_delay));
}

void OverlayHost::leave(window::event_loop::Loop& loop) {
  auto& host = app_->rt_mut().host;
  // An overlay has nothing to minimize: only the base bit survives.
  host.window_request &= 2u;
  switch (std::exchange(host.leave_request, runtime::latch::NO_LEAVE)) {
    case 0:
      // Hidden at once, without the fade.
      vanish();
      break;
    case 2:
      (void)veda::quit::send(0);
      [[fallthrough]];
    case 1:
      if (!loop.exiting()) loop.exit();
      break;
    default:
      break;
  }
}

void OverlayHost::primary_button(bool pressed) {
  auto& c = *core_;
  if (c.panel) {
    c.native_left(*app_, pressed);
    if (!pressed) c.panel->pointer_released(c.now());
  } else {
    c.left_edge(*app_, pressed, std::nullopt, std::nullopt);
  }
  c.apply_input(*app_);
}

void OverlayHost::window_event(window::event_loop::Loop& loop, const window::event_loop::WindowId&,
                               const window::event_loop::WindowEvent& event) {
  using K = window::event_loop::WindowEvent::Kind;
  loop_ = &loop;
  auto& c = *core_;
  if (event.kind != K::RedrawRequested) c.meter->saw_event();
  auto* live = c.surface.live();
  if ((event.kind == K::Moved || event.kind == K::ScaleFactorChanged || event.kind == K::Occluded) && live &&
      live->link)
    live->link->update_display(*live->window);
  const auto refused = [&] { return c.effective_input() == options::Input::None; };
  const double scale = app_->rt().scale > 0 ? app_->rt().scale : 1;
  switch (event.kind) {
    case K::Focused:
      if (c.panel && event.flag != c.panel->native()->is_key()) return;
      app_->window_focus(event.flag);
      if (!event.flag) {
        c.control_click = false;
        c.input_method_off();
      }
      leave(loop);
      {
        // The system's motion and contrast settings, as of this focus change.
        auto& core = app_->rt_mut();
        ::veda::input::host_events::FocusPreferences prefs;
        prefs.reduce_motion = platform::preferences::reduce_motion();
        prefs.full_keyboard_access = core.full_keyboard_access;  // no system source: kept
        prefs.increase_contrast = platform::preferences::increased_contrast();
        const auto bars = platform::scroll_bars::mac::current();
        prefs.scroll_bars = {bars.overlay, bars.jumps, bars.show};
        ::veda::input::host_events::refresh_focus_preferences(core, prefs);
      }
      c.needs_frame = true;
      return;
    case K::Occluded: {
      const bool occ = c.panel ? c.panel->occluded() : event.flag;
      // A notice that changes nothing (a window just mapped says it is visible) keeps the
      // frame on screen as it is: only a lost image is drawn whole again.
      if (c.presence.shown() ? occ == c.presence.occluded() : !occ) return;
      c.occluded(*app_, occ);
      return;
    }
    case K::Resized:
    case K::RedrawRequested: {
      // An exposed window may have lost its image: the next frame presents it again.
      c.shows_kept = false;
      c.sync_live_origin(*app_);
      auto& core = app_->rt_mut();
      c.accent_changed(core, platform::accent::system_accent());
      if (OverlayCore::scroll_bars_changed(core)) core.commit.rebuild = true;
      c.needs_frame = true;
      return;
    }
    case K::FlagsChanged:
      if (live && live->fn_key) live->fn_key->flags_changed(event.key_code, event.modifiers, true);
      return;
    case K::Key: {
      // Keys reach only an overlay that takes the keyboard.
      if (!c.options.takes_keyboard || !event.key) return;
      // Text the input method committed straight into this press arrives as its commit.
      if (event.key->pressed && live)
        if (auto commit = ::veda::platform::ime::macos::take_direct_commit_event(*live->window)) {
          ::veda::input::host_events::ime(app_->rt_mut(), c.ime_allowance, *c.ime_bridge, *commit);
          c.needs_frame = true;
          return;
        }
      bool handled = false;
      app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
        handled = ::veda::input::host_events::keyboard(core, d, *event.key, c.modifiers);
      });
      // The paste key leaves its read for the clipboard client.
      if (app_->rt().latched.paste) c.clipboard->flush_core(app_->rt_mut());
      c.needs_frame = handled || c.needs_frame;
      return;
    }
    case K::ModifiersChanged: {
      bool handled = false;
      app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
        c.modifiers = event.modifiers;
        namespace pi = ::veda::input::physical_input;
        const pi::Modifiers mods{window::keys::map_mods(event.modifiers)};
        handled = core.physical_observation(d, ::veda::input::PhysicalInput{mods});
      });
      c.needs_frame = handled || c.needs_frame;
      return;
    }
    case K::Ime:
      if (!c.options.takes_keyboard || !event.ime || !live) return;
      ::veda::input::host_events::ime(app_->rt_mut(), c.ime_allowance, *c.ime_bridge, *event.ime);
      c.needs_frame = true;
      return;
    case K::Moved:
      c.sync_live_origin(*app_);
      if (live && c.gpu && std::abs(live->window->scale_factor() - live->scale) > 1.1920929e-7)
        c.rescale(*app_, live->window->scale_factor());
      return;
    case K::ScaleFactorChanged:
      c.sync_live_origin(*app_);
      if (c.gpu) c.rescale(*app_, event.scale);
      return;
    case K::PointerMoved: {
      if (refused()) return;
      const float x = static_cast<float>(event.position[0] / scale), y = static_cast<float>(event.position[1] / scale);
      if (c.panel) c.native_moved(*app_, x, y);
      else c.cursor_moved(*app_, x, y);
      return;
    }
    case K::PointerLeft:
      if (refused()) return;
      app_->rt_mut().pointer_leave();
      c.needs_frame = true;
      return;
    case K::MouseButton: {
      using B = window::event_loop::WindowEvent::Button;
      if (event.button == B::Primary) {
        const bool control = (event.modifiers & ::platform::ui::MOD_CONTROL) != 0;
        if ((event.flag && control) || (!event.flag && c.control_click)) {
          if (event.flag) c.control_click = true;
          const auto& known = app_->rt().pointer.pointer;
          if (!refused() && known) {
            using PB = ::veda::input::canvas_input::PointerButton;
            if (event.flag) app_->rt_mut().button_down(PB{PB::Kind::Secondary, 0}, (*known)[0], (*known)[1]);
            else app_->secondary_up((*known)[0], (*known)[1]);
            c.needs_frame = true;
          }
          if (!event.flag) c.control_click = false;
          c.apply_input(*app_);
          return;
        }
        primary_button(event.flag);
        return;
      }
      if (refused()) return;
      const auto& known = app_->rt().pointer.pointer;
      if (!known) return;
      using PB = ::veda::input::canvas_input::PointerButton;
      PB b{PB::Kind::Secondary, 0};
      if (event.button == B::Middle) b.kind = PB::Kind::Middle;
      else if (event.button == B::Back) b.kind = PB::Kind::Back;
      else if (event.button == B::Forward) b.kind = PB::Kind::Forward;
      else if (event.button == B::Other) b = PB{PB::Kind::Other, event.other_button};
      if (event.flag) app_->rt_mut().button_down(b, (*known)[0], (*known)[1]);
      else app_->rt_mut().button_up(b, (*known)[0], (*known)[1]);
      c.needs_frame = true;
      return;
    }
    default:
      return;
  }
}

bool OverlayHost::about_to_wait(window::event_loop::Loop& loop) {
  loop_ = &loop;
  auto& c = *core_;
  const base::Instant now = loop.clock().now();
  // Assistive tools' requests run in this turn's frame, as the window host runs them.
  if (auto* live = c.surface.live(); live && live->a11y)
    if (live->a11y->link.receive(app_->rt_mut(), live->window->title())) c.needs_frame = true;
  // Monitor events read since the last turn, and fade steps, before the pointer is observed.
  if (c.panel) c.panel->pump_server(now);
  if (c.presence.shown()) {
    auto* live = c.surface.live();
    if (live && !c.occlusion_checked) {
      c.occlusion_checked = true;
      if (c.panel) {
        if (c.panel->occluded() != c.presence.occluded()) c.occluded(*app_, c.panel->occluded());
      } else if (c.presence.occluded()) {
        c.occluded(*app_, false);
      }
    }
    if (live && c.panel) {
      c.panel->observe_pointer(now, !c.presence.occluded());
      auto& p = *c.panel->pointer();
      (void)p.step(platform::macos::hold::Moved{});
      const bool idle = app_->rt().pointer.press.held() == nullptr;
      if (auto lost = std::exchange(p.release_lost, std::nullopt); lost && !idle) {
        app_->pointer_release_lost((*lost)[0], (*lost)[1]);
        c.needs_frame = true;
      }
      const auto& h = p.hold();
      const auto* pressed = std::get_if<platform::macos::hold::Pressed>(&h);
      if (platform::macos::hold::idle(h) || (pressed && pressed->clicks.empty())) {
        if (auto moved = std::exchange(p.moved, std::nullopt)) {
          const auto& known = app_->rt().pointer.pointer;
          const std::array<float, 2> at{(*moved)[0], (*moved)[1]};
          if (!known || *known != at) {
            const bool inside = at[0] >= 0 && at[1] >= 0 && at[0] < c.layout.size[0] && at[1] < c.layout.size[1];
            if (!idle || inside) {
              c.needs_frame = app_->observe_pointer(at[0], at[1]) || c.needs_frame;
              c.begin_drag_out(*app_);
            } else if (known) {
              app_->rt_mut().pointer_leave();
              c.needs_frame = true;
            }
          }
        }
      }
    }
    c.carry_out(*app_, presence::Presence::step(c.presence, presence::Tick{now}, c.release_policy));
    if (!c.presence.hidden()) {
      (void)c.draw_frame(*app_, false);
      c.open_popup(*app_);
    }
    c.apply_cursor(*app_);
  } else {
    if (!app_->rt().frame.actions.empty()) c.advance_at(*app_, now);
    c.carry_out(*app_, presence::Presence::step(c.presence, presence::Tick{now}, c.release_policy));
  }
  // What the frame committed, for the tools that asked (nothing before one asks).
  if (auto* live = c.surface.live(); live && live->a11y)
    if (auto update = live->a11y->link.update(app_->rt_mut())) live->a11y->macos.update(std::move(*update));
  // The menu scheduled this turn tracks before the loop sleeps; its answer wakes the overlay.
  if (c.popup) (void)c.popup->shower.run_scheduled();
  return false;
}

}  // namespace veda::overlay
