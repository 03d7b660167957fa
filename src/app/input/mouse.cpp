#include <velloran/app/input.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>

namespace velloran::app::input {

namespace cg = platform::cg;

bool left_button_down(cg::InputState& input) {
  return input.button_state(cg::EventSourceState::HidSystem, cg::MouseButton::Left);
}

bool any_button_down(cg::InputState& input) {
  return left_button_down(input) || input.button_state(cg::EventSourceState::HidSystem, cg::MouseButton::Right) ||
         input.button_state(cg::EventSourceState::HidSystem, cg::MouseButton::Center);
}

std::optional<Pointer> pointer(cg::InputState& input) {
  auto position = macos::mouse_position(input);
  if (!position) return std::nullopt;
  return Pointer{position->x, position->y};
}

namespace {

// Only on-screen windows can be under a dragging pointer.
FrameMap frame_map(platform::Services& services) {
  auto frames = macos::ax::window_server_frame_map(services.window_server, true);
  return frames ? std::move(*frames) : FrameMap{};
}

}  // namespace

MouseSample track_mouse(platform::Services& services, GestureTracker& gesture, bool button_was_down,
                        base::Instant now) {
  MouseSample sample;
  sample.down = left_button_down(services.input);
  if (!sample.down && !button_was_down) return sample;
  auto at = pointer(services.input);
  sample.pointer = at;
  if (sample.down && !button_was_down) {
    std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>> windows;
    if (at) windows = macos::ax::windows_at_point(services.window_server, services.apps, at->x, at->y);
    gesture.begin_pressed(windows, at, now);
  } else if (sample.down) {
    gesture.held(at);
  } else {
    sample.released = true;
    FrameMap frames = gesture.idle() ? FrameMap{} : frame_map(services);
    sample.outcome = gesture.finish(frames, at);
  }
  return sample;
}

std::optional<GestureOutcome> drag_preview(platform::Services& services, GestureTracker& gesture,
                                           std::optional<Pointer> pointer) {
  if (gesture.idle()) return std::nullopt;
  auto frames = macos::ax::window_server_frame_map(services.window_server, true);
  if (!frames) return std::nullopt;
  return gesture.preview(*frames, pointer);
}

std::optional<WorkerAction> track_hover(platform::Services& services, HoverTracker& hover,
                                        const GestureTracker& gesture, bool button_down, bool button_was_down,
                                        base::Instant now) {
  if (button_down || button_was_down || !gesture.idle() || any_button_down(services.input)) {
    hover.reset();
    return std::nullopt;
  }
  auto rested = hover.observe(pointer(services.input), now);
  if (!rested) return std::nullopt;
  auto window = macos::ax::hover_window_at(services.window_server, services.apps, rested->x, rested->y);
  if (!window) return std::nullopt;
  return WorkerAction{WorkerAction::HoverFocus{rested->x, rested->y, *window}};
}

}  // namespace velloran::app::input
