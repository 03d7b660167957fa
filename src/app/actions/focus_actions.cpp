// Focus actions: directional focus and focus that follows the pointer.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>

#include <platform/services.hpp>

namespace velloran::app::runtime {

std::expected<CycleStatus, std::string> WorkspaceRuntime::focus_direction(navigation::Direction direction,
                                                                          const DisplayOutputs& outputs,
                                                                          const CancelFlag& cancel) {
  std::optional<PhysicalWindowId> hint;
  if (focus.choice) hint = focus.choice->window;
  const auto observed = macos::focused_window(services);
  std::optional<PhysicalWindowId> r;
  if (!empty_choice_stands(observed)) {
    focus.choice.reset();
    r = focus.resolve(clock.now(), observed);
  }
  // A window that opened a moment ago joins the navigation first.
  if (r && !workspaces.workspace_of(*r)) {
    if (auto cycled = cycle(outputs, cancel); !cycled) {
      log::info("focus: refresh before navigating failed: {}", cycled.error());
    }
  }
  const auto target = focus_target(r, direction, outputs);
  if (!target) return status(0, outputs);
  if (auto x = workspaces.workspace_of_any(*target)) remember_departing_visible_focus(r, *x, *x, outputs);
  if (r) hint = r;
  if (auto focused = focus_tile(hint, *target, outputs, focus::POINTER_FOLLOWS); !focused) {
    return std::unexpected(focused.error());
  }
  return status(0, outputs);
}

std::optional<PhysicalWindowId> WorkspaceRuntime::visible_tile(std::uint32_t window_number,
                                                               const DisplayOutputs& outputs) const {
  for (const auto& shown : visible_workspaces(outputs)) {
    if (!in_managed_scope(shown.workspace)) continue;
    for (const auto& window : workspaces.engine(shown.workspace).bound_windows()) {
      if (window.window_id == window_number) return window;
    }
  }
  return std::nullopt;
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::hover_focus(std::int32_t x, std::int32_t y,
                                                                      std::uint32_t window_number,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag&) {
  const auto plain = [&] { return status(0, outputs); };
  if (!config.labs.focus_follows_mouse) return plain();

  // The hover that our own pointer warp caused is not the user's.
  const auto p = backend->pointer_location();
  const bool warped = pointer_warp.has_value();
  if (p) {
    const bool at_warp = warped && p->x == pointer_warp->x && p->y == pointer_warp->y;
    if (!at_warp) {
      pointer_warp.reset();
    } else if (x == p->x && y == p->y) {
      pointer_warp.reset();
      return plain();
    }
  } else if (warped && x == pointer_warp->x && y == pointer_warp->y) {
    pointer_warp.reset();
    return plain();
  }

  if (gesture) return plain();
  if (!p || p->x != x || p->y != y || backend->any_mouse_button_down()) return plain();
  if (auto settled = space_transition_settled_at(); settled && clock.now() < *settled) return plain();
  const auto under = macos::ax::hover_window_at(services.window_server, services.apps, x, y);
  if (!under || *under != window_number) return plain();
  const auto target = visible_tile(window_number, outputs);
  if (!target) return plain();
  const auto current = current_focus();
  if (current == target) return plain();
  (void)focus_tile(current, *target, outputs, focus::POINTER_STAYS);
  return plain();
}

}  // namespace velloran::app::runtime
