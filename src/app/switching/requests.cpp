// Finding the focused window and its workspace, cycling focus within a workspace, and
// the user's choice of an empty workspace.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/macos/snapshot.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

using Focused = std::expected<std::pair<PhysicalWindowId, WorkspaceId>, std::string>;

const char* const UNAVAILABLE = "Focused window is unavailable";
const char* const UNMANAGED = "Focused window is not managed by Velloran";
const char* const INACTIVE = "Focused window is not on an active workspace";

Focused fail(const char* message) { return std::unexpected(std::string(message)); }

}  // namespace

Focused WorkspaceRuntime::focused_owner_workspace(const DisplayOutputs& outputs, const CancelFlag& cancel) {
  auto observed = macos::focused_window(services);
  if (empty_choice_stands(observed)) return fail(UNAVAILABLE);
  focus.choice.reset();
  auto window = focus.resolve(clock.now(), observed);
  if (!window) return fail(UNAVAILABLE);
  if (!workspaces.workspace_of_any(*window)) {
    DisplayOutputs copy = outputs;
    if (auto cycled = cycle(copy, cancel); !cycled) return std::unexpected(cycled.error());
  }
  auto owner = workspaces.workspace_of_any(*window);
  if (!owner) return fail(UNMANAGED);
  if (!is_visible(*owner, outputs)) return fail(INACTIVE);
  return std::pair{*window, *owner};
}

Focused WorkspaceRuntime::focused_active_workspace(const DisplayOutputs& outputs, const CancelFlag& cancel,
                                                   bool adopt) {
  auto observed = macos::focused_window(services);
  if (empty_choice_stands(observed)) return fail(UNAVAILABLE);
  focus.choice.reset();
  auto window = focus.resolve(clock.now(), observed);
  if (!window) return fail(UNAVAILABLE);
  auto owner = bound_workspace(workspaces, *window);
  if (!owner && adopt) {
    DisplayOutputs copy = outputs;
    if (auto cycled = cycle(copy, cancel); !cycled) return std::unexpected(cycled.error());
    owner = bound_workspace(workspaces, *window);
  }
  if (!owner) return fail(UNMANAGED);
  if (!is_visible(*owner, outputs)) return fail(INACTIVE);
  return std::pair{*window, *owner};
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::cycle_focus_by(const DisplayOutputs& outputs,
                                                                         const CancelFlag& cancel, bool backward) {
  auto observed = macos::focused_window(services);
  std::optional<std::pair<PhysicalWindowId, WorkspaceId>> found;
  if (empty_choice_stands(observed)) {
    auto owner = focused_owner_workspace(outputs, cancel);
    if (!owner) return std::unexpected(owner.error());
    found = *owner;
  } else {
    focus.choice.reset();
    auto resolved = focus.resolve(clock.now(), observed);
    auto own = resolved ? workspaces.workspace_of_any(*resolved) : std::nullopt;
    if (resolved && own && workspaces.is_pinned(*resolved) && !is_visible(*own, outputs)) {
      // A pinned window shows on whatever its display shows.
      const auto visible = visible_workspaces(outputs);
      const ResolvedWorkspace* on = nullptr;
      if (auto shown_on = window_display_output(*resolved, outputs.outputs)) {
        for (const auto& r : visible) {
          if (r.visible_frame == *shown_on) {
            on = &r;
            break;
          }
        }
      }
      if (on == nullptr) {
        if (const auto* display = outputs.resolve_exact(workspaces.lanes[own->index()])) {
          for (const auto& r : visible) {
            if (r.name == display->id) {
              on = &r;
              break;
            }
          }
        }
      }
      if (on == nullptr) return std::unexpected(std::string(INACTIVE));
      found = std::pair{*resolved, on->workspace};
    } else {
      auto owner = focused_owner_workspace(outputs, cancel);
      if (!owner) return std::unexpected(owner.error());
      found = *owner;
    }
  }

  const auto& [current, workspace] = *found;
  const auto windows = workspaces.windows(workspace);
  if (windows.empty()) return status(0, outputs);
  const std::size_t n = windows.size();
  std::size_t next = backward ? n - 1 : 0;
  if (auto at = std::ranges::find(windows, current); at != windows.end()) {
    if (n == 1) return status(0, outputs);
    std::size_t i = static_cast<std::size_t>(at - windows.begin());
    next = backward ? (i + n - 1) % n : (i + 1) % n;
  }
  if (auto focused = focus_tile(current, windows[next], outputs, focus::POINTER_FOLLOWS); !focused) {
    return std::unexpected(focused.error());
  }
  return status(0, outputs);
}

void WorkspaceRuntime::note_workspace_choice(WorkspaceId workspace, const DisplayOutputs& outputs) {
  // Recorded whatever the lab switch says: focus follow honours the choice on its own
  // (choice_holds_in_follow); the switch only decides whether focus commands do.
  auto focused = macos::focused_window(services);
  // Focus stays elsewhere: on no window, on a window of another shown workspace, or on
  // one no display shows, such as a window of the workspace just parked.
  bool elsewhere = true;
  if (focused) {
    auto shown = shown_workspace_for(*focused, visible_workspaces(outputs), outputs);
    elsewhere = !shown || shown->workspace != workspace;
  }
  if (elsewhere && focus.current_workspace == workspace && is_visible(workspace, outputs) &&
      workspaces.windows(workspace).empty()) {
    focus.choice = focus::WorkspaceChoice{focused, workspace, clock.now()};
  } else {
    focus.choice.reset();
  }
}

std::optional<ResolvedWorkspace> WorkspaceRuntime::shown_workspace_for(const PhysicalWindowId& window,
                                                                       const std::vector<ResolvedWorkspace>& visible,
                                                                       const DisplayOutputs& outputs) {
  if (parked.contains_key(window)) return std::nullopt;
  auto owner = workspaces.workspace_of_any(window);
  if (!owner) return visible_workspace_under(window, visible);
  if (workspaces.is_pinned(window)) {
    if (auto under = visible_workspace_under(window, visible)) return under;
    const DisplayOutput& display = display_of(workspaces, *owner, outputs);
    for (const auto& r : visible) {
      if (r.name == display.id) return r;
    }
    return std::nullopt;
  }
  for (const auto& r : visible) {
    if (r.workspace == *owner) return r;
  }
  return std::nullopt;
}

}  // namespace velloran::app::runtime
