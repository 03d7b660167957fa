#include <velloran/workspace/workspaces.hpp>

namespace velloran::workspace {

bool Workspaces::fits_lane(WorkspaceId workspace, const DisplaySelector& lane) const {
  return enabled.contains(workspace) && lanes[workspace.index()] == lane;
}

WorkspaceId Workspaces::switch_to(WorkspaceId workspace) {
  const DisplaySelector lane = lanes[workspace.index()];
  auto front = displays.lane(lane);
  if (!front) {
    // A lane without a front would leave the workspace switched to unshown.
    displays.active.insert_or_assign(lane, workspace);
    return workspace;
  }
  if (*front == workspace) return workspace;
  displays.previous.insert_or_assign(lane, *front);
  displays.active.insert_or_assign(lane, workspace);
  return *front;
}

void Workspaces::switch_on(const std::string& display, WorkspaceId workspace, bool remember, WorkspaceId before) {
  const DisplaySelector lane = lanes[workspace.index()];
  switch_to(workspace);
  if (remember && before != workspace) displays.previous.insert_or_assign(lane, before);
  displays.bring_forward(display, lane);
}

void Workspaces::show_on(const std::string& display, WorkspaceId workspace) {
  const DisplaySelector lane = lanes[workspace.index()];
  displays.active.insert_or_assign(lane, workspace);
  displays.bring_forward(display, lane);
}

void Workspaces::move_to_display(WorkspaceId workspace, const DisplaySelector& target,
                                 std::optional<WorkspaceId> stay) {
  enabled.insert(workspace);
  const DisplaySelector origin = lanes[workspace.index()];
  if (origin == target) return;
  lanes[workspace.index()] = target;
  const bool was_front = displays.lane(origin) == workspace;

  const auto displaced = displays.lane(target);
  displays.active.insert_or_assign(target, workspace);
  if (displaced && *displaced != workspace) {
    displays.previous.insert_or_assign(target, *displaced);
  } else if (displays.previous_of(target) == workspace) {
    displays.previous.erase(target);
  }

  if (was_front) {
    std::optional<WorkspaceId> next;
    const auto previous = displays.previous_of(origin);
    if (stay && *stay != workspace && fits_lane(*stay, origin)) {
      next = stay;
    } else if (previous && *previous != workspace && fits_lane(*previous, origin)) {
      next = previous;
    } else {
      for (WorkspaceId w : enabled_in_order()) {
        if (w != workspace && fits_lane(w, origin)) {
          next = w;
          break;
        }
      }
    }
    if (next) {
      displays.active.insert_or_assign(origin, *next);
    } else {
      displays.active.erase(origin);
    }
  }

  const auto previous = displays.previous_of(origin);
  if (previous && (*previous == workspace || (stay && *previous == *stay) || previous == displays.lane(origin))) {
    displays.previous.erase(origin);
  }
}

void Workspaces::set_assignment_with(WorkspaceId workspace, const DisplaySelector& lane, const KeepFront& keep_front) {
  enabled.insert(workspace);
  const DisplaySelector origin = lanes[workspace.index()];
  if (origin == lane) return;
  lanes[workspace.index()] = lane;
  const bool was_front = displays.lane(origin) == workspace;

  if (was_front && keep_front && keep_front(workspace, origin, lane)) {
    const auto previous = displays.previous_of(origin);
    const auto displaced = displays.lane(lane);
    displays.active.insert_or_assign(lane, workspace);
    if (previous && *previous != workspace) {
      displays.previous.insert_or_assign(lane, *previous);
    } else if (displaced && *displaced != workspace) {
      displays.previous.insert_or_assign(lane, *displaced);
    }
    displays.rename_front_lanes(origin, lane);
  } else if (!displays.lane(lane)) {
    displays.active.insert_or_assign(lane, workspace);
  }

  if (was_front) {
    std::optional<WorkspaceId> next;
    for (WorkspaceId w : enabled_in_order()) {
      if (fits_lane(w, origin)) {
        next = w;
        break;
      }
    }
    if (next) {
      displays.active.insert_or_assign(origin, *next);
    } else {
      displays.active.erase(origin);
    }
  }

  const auto previous = displays.previous_of(origin);
  if (previous && (*previous == workspace || previous == displays.lane(origin))) displays.previous.erase(origin);
}

}  // namespace velloran::workspace
