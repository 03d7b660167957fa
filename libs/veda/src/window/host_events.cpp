// A window's native events: each reaches the runtime in points, and is followed by the shell.
#include <veda/platform/macos/surface.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/window/host/host.hpp>
#include <veda/window/keys.hpp>

namespace veda::window::host {

void Host::window_event(event_loop::Loop& loop, const event_loop::WindowId&, const event_loop::WindowEvent& event) {
  using K = event_loop::WindowEvent::Kind;
  if (event.kind != K::RedrawRequested) {
    meter_->saw_event();
    timer_mark_ = false;
  }
  switch (event.kind) {
    case K::CloseRequested: close(loop); break;
    case K::RedrawRequested: paint(loop); return;
    case K::Resized:
      // A window resized to nothing shows nothing: it rests at once.
      if (event.width == 0 || event.height == 0) rest_step(state::rest::RestNow{});
      if (win_ && win_->resize_surface(gpu_.get(), event.width, event.height)) {
        const double scale = win_->window->scale_factor();
        app_->rt_mut().set_viewport(static_cast<float>(win_->config.width / scale),
                                    static_cast<float>(win_->config.height / scale), static_cast<float>(scale));
        win_->request_redraw(clock_now());
      }
      break;
    case K::ScaleFactorChanged:
      if (win_) platform::macos::surface::sync_contents_scale(*win_->window, static_cast<float>(event.scale));
      break;
    case K::Focused:
      app_->with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { core.window_focus(d, event.flag); });
      break;
    case K::Occluded:
      set_cover(event.flag);
      break;
    case K::PointerMoved:
    case K::PointerLeft:
    case K::MouseButton:
    case K::Wheel:
      // A replaying script owns the pointer.
      if (!script_) pointer_event(event);
      break;
    case K::Key:
      key_event(event);
      break;
    case K::HoveredFile:
    case K::DroppedFile:
    case K::HoveredFileCancelled:
      file_event(event);
      break;
    default: break;
  }
  shell(loop);
}

// ---- pointer input ----

void Host::pointer_event(const event_loop::WindowEvent& event) {
  using K = event_loop::WindowEvent::Kind;
  if (!win_) return;
  auto& core = app_->rt_mut();
  const double scale = win_->window->scale_factor() > 0 ? win_->window->scale_factor() : 1;
  const float x = static_cast<float>(event.position[0] / scale), y = static_cast<float>(event.position[1] / scale);
  switch (event.kind) {
    case K::PointerMoved:
      pointer_ = {x, y};
      core.move_pointer(x, y, true);
      break;
    case K::PointerLeft:
      pointer_.reset();
      core.pointer_leave();
      break;
    case K::MouseButton: {
      pointer_ = {x, y};
      using B = ::veda::input::canvas_input::PointerButton;
      B button;
      switch (event.button) {
        case event_loop::WindowEvent::Button::Primary: button.kind = B::Kind::Primary; break;
        case event_loop::WindowEvent::Button::Secondary: button.kind = B::Kind::Secondary; break;
        case event_loop::WindowEvent::Button::Middle: button.kind = B::Kind::Middle; break;
        case event_loop::WindowEvent::Button::Back: button.kind = B::Kind::Back; break;
        case event_loop::WindowEvent::Button::Forward: button.kind = B::Kind::Forward; break;
        case event_loop::WindowEvent::Button::Other:
          button.kind = B::Kind::Other;
          button.other = event.other_button;
          break;
      }
      if (event.flag) core.button_down(button, x, y);
      else core.button_up(button, x, y);
      break;
    }
    case K::Wheel: {
      runtime::input::action::Wheel w;
      const auto at = pointer_.value_or(std::array<float, 2>{0, 0});
      w.event.dx = static_cast<float>(event.delta[0]);
      w.event.dy = static_cast<float>(event.delta[1]);
      w.event.x = at[0];
      w.event.y = at[1];
      w.event.precise = event.flag;
      w.event.notch = !event.flag;
      core.frame.actions.push(runtime::input::action::Action{std::move(w)});
      break;
    }
    default: return;
  }
  win_->request_redraw(clock_now());
}

// Presses queue for the runtime's key routing, which has no use for releases yet.
void Host::key_event(const event_loop::WindowEvent& event) {
  if (!win_ || !event.key || !event.key->pressed) return;
  auto mapped = keys::map_key_event(*event.key, event.modifiers);
  if (!mapped) return;
  app_->rt_mut().queue_key(std::move(*mapped), false);
  win_->request_redraw(clock_now());
}

}  // namespace veda::window::host
