// Focusing windows, finding the focused one and letting the pointer follow focus.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/navigation/target.hpp>

#include <platform/input.hpp>
#include <platform/services.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::runtime {

namespace {

// The first workspace, 1 to 36, whose engine binds the window.
// The fullscreen-layout frame: the usable area, capped and centred per extent.
Rect single_window_frame(const reconcile::Settings& settings) {
  Rect frame = settings.spacing.usable(settings.frame);
  auto cap = [](std::int32_t& origin, std::int32_t& extent, std::int32_t limit) {
    if (limit < 1 || limit >= extent) return;
    origin += (extent - limit) / 2;
    extent = limit;
  };
  cap(frame.x, frame.width, settings.spacing.single_window_max_width);
  cap(frame.y, frame.height, settings.spacing.single_window_max_height);
  return frame;
}

std::pair<std::int32_t, std::int32_t> centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

bool contains(const Rect& r, std::int32_t px, std::int32_t py) {
  return r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height;
}

}  // namespace

std::expected<void, std::string> WorkspaceRuntime::focus_tile(std::optional<PhysicalWindowId> hint,
                                                              const PhysicalWindowId& window,
                                                              const DisplayOutputs& outputs, std::uint8_t pointer) {
  // The backend asks, waits for the application to come to the front and asks again;
  // focus it cannot confirm is a failed focus, not one to build on.
  if (!backend->focus_window(window)) {
    log::info("focus: {} was not confirmed frontmost", window);
    return std::unexpected(std::string("Target window could not be focused"));
  }
  focus.request(clock.now(), window, hint);

  if (auto tiled = bound_workspace(workspaces, window)) {
    workspaces.engine(*tiled).remember_insertion_focus(window);
    if (workspaces.deck[tiled->index()].is_monocle()) {
      focus.settle_fullscreen(*tiled);
      workspaces.remember_focus(*tiled, window);
      // The focus itself stands; say so rather than report a plain failure.
      if (auto persisted = persist_workspace_state_if_changed(); !persisted) {
        return std::unexpected(
            fmt::format("The window is focused, but the workspace state could not be saved: {}", persisted.error()));
      }
    }
  }

  auto owner = workspaces.workspace_of_any(window);
  if (!owner) return {};
  const auto lane = workspaces.lanes[owner->index()];
  focus.record_workspace(*owner, [&] { return workspaces.displays.previous_of(lane); });

  const DisplayOutput& display = display_of(workspaces, *owner, outputs);
  auto frame = focus_window_frame(window, *owner, display.visible_frame);
  follow_pointer_to(pointer, display.id, display.visible_frame, frame, outputs);
  return {};
}

std::optional<PhysicalWindowId> WorkspaceRuntime::current_focus() {
  auto observed = macos::focused_window(services);
  if (empty_choice_stands(observed)) return std::nullopt;
  focus.choice.reset();
  return focus.resolve(clock.now(), observed);
}

bool WorkspaceRuntime::empty_choice_stands(const std::optional<PhysicalWindowId>& observed) const {
  return config.labs.empty_workspace_focus && choice_stands(observed);
}

bool WorkspaceRuntime::choice_stands(const std::optional<PhysicalWindowId>& observed) const {
  const auto& choice = focus.choice;
  if (!choice) return false;
  if (choice->window != observed) return false;
  if (focus.current_workspace != choice->workspace) return false;
  if (!workspaces.windows(choice->workspace).empty()) return false;
  return std::ranges::any_of(workspaces.displays.active,
                             [&](const auto& lane) { return lane.second == choice->workspace; });
}

bool WorkspaceRuntime::choice_holds_in_follow(const std::optional<PhysicalWindowId>& observed) {
  if (!choice_stands(observed)) {
    focus.choice.reset();
    return false;
  }
  // A click since the choice is the user's input even when it left the focus where it was.
  if (auto input = backend->recent_input()) {
    const double age = std::chrono::duration<double>(clock.now().saturating_since(focus.choice->made_at)).count();
    if (input->click_seconds < age) {
      focus.choice.reset();
      return false;
    }
  }
  return true;
}

std::optional<Rect> WorkspaceRuntime::focus_window_frame(const PhysicalWindowId& window, WorkspaceId workspace,
                                                         const Rect& display_frame) const {
  const auto& applied = applied_frames[workspace.index()];
  if (auto it = applied.find(window); it != applied.end()) return it->second.frame;

  const auto settings = settings_for(display_frame, 2);
  auto placements = workspaces.engine(workspace).placements(settings);
  if (workspaces.deck[workspace.index()].is_monocle()) {
    const Rect single = single_window_frame(settings);
    for (auto& p : placements) p.frame = single;
  }
  for (const auto& p : placements) {
    if (p.window == window) return p.frame;
  }

  if (auto listed = backend->window_server_frame(window)) return listed;
  if (auto read = macos::apply::frame(services, window)) return *read;
  return std::nullopt;
}

void WorkspaceRuntime::follow_pointer_to(std::uint8_t pointer, const std::string& display_id, const Rect& display_frame,
                                         const std::optional<Rect>& target, const DisplayOutputs& outputs) {
  using config::choices::MouseFollowsFocus;
  const auto mode = config.mouse_follows_focus;
  if (mode == MouseFollowsFocus::Off || pointer == focus::POINTER_STAYS) return;
  if (backend->any_mouse_button_down()) return;

  Rect aim = display_frame;
  std::string aim_display = display_id;
  if (target) {
    aim = *target;
    auto [cx, cy] = centre(aim);
    if (const auto* holding = outputs.display_at(cx, cy)) aim_display = holding->id;
  }

  if (auto at = backend->pointer_location()) {
    if (mode == MouseFollowsFocus::Display) {
      const auto* under = outputs.display_at(at->x, at->y);
      if (under && under->id == aim_display) return;
    } else if (contains(aim, at->x, at->y)) {
      return;
    }
  }
  // A button may have gone down while we looked.
  if (backend->any_mouse_button_down()) return;

  auto [x, y] = centre(aim);
  if (services.input.warp_pointer({double(x), double(y)})) pointer_warp = PointerWarp{x, y};
}

void WorkspaceRuntime::follow_pointer_for_workspace(std::uint8_t pointer, WorkspaceId workspace,
                                                    const Rect& display_frame, const focus::EntryFocus& focused,
                                                    const DisplayOutputs& outputs) {
  const DisplayOutput& display = display_of(workspaces, workspace, outputs);
  std::optional<Rect> target;
  if (const auto* window = focused.focused()) {
    target = focus_window_frame(*window, workspace, display_frame);
  } else if (!std::holds_alternative<focus::EntryFocus::Empty>(focused.value)) {
    return;
  }
  follow_pointer_to(pointer, display.id, display_frame, target, outputs);
}

}  // namespace velloran::app::runtime
