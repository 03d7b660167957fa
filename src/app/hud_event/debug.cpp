#include <velloran/app/runtime/debug.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/snapshot.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace debug {

Rect single_window_frame(const spacing::Spacing& spacing, const Rect& visible_frame) {
  return spacing.single_in(spacing.usable(visible_frame));
}

}  // namespace debug

namespace {

// The axis of the root split; a root that is a single tile counts as horizontal.
geometry::Axis root_axis(const layout_tree::LayoutTree& tree) {
  if (const auto* split = tree.root.as_split()) return split->axis;
  return geometry::Axis::Horizontal;
}

}  // namespace

std::vector<Rect> WorkspaceRuntime::preview_layout(WorkspaceId workspace, const Rect& area) const {
  auto rects = workspaces.engine(workspace).preview(area);
  if (workspaces.deck[workspace.index()].is_monocle()) std::ranges::fill(rects, area);
  return rects;
}

std::vector<navigation::NavigationTile> WorkspaceRuntime::navigation_tiles_for(
    const std::vector<ResolvedWorkspace>& shown) const {
  std::vector<navigation::NavigationTile> tiles;
  for (const auto& entry : shown) {
    const auto settings = settings_for(entry.visible_frame, 2);
    const auto canvas = settings.canvas();
    const bool fullscreen = workspaces.deck[entry.workspace.index()].is_monocle();
    const auto single = debug::single_window_frame(settings.spacing, entry.visible_frame);
    for (const auto& placement : workspaces.engine(entry.workspace).placements(settings)) {
      if (!placement.window) continue;
      tiles.push_back(
          navigation::NavigationTile{entry.workspace, *placement.window, fullscreen ? single : placement.frame, canvas});
    }
  }
  return tiles;
}

RuntimeDebug WorkspaceRuntime::debug_state(const DisplayOutputs& outputs) const {
  const auto shown = visible_workspaces(outputs);
  RuntimeDebug out;
  out.tiles = navigation_tiles_for(shown);

  const auto observed = macos::focused_window(services);
  if (!empty_choice_stands(observed)) out.focused = focus.effective(clock.now(), observed);

  using navigation::Direction;
  out.targets.left = focus_target(out.focused, Direction::Left, outputs);
  out.targets.down = focus_target(out.focused, Direction::Down, outputs);
  out.targets.up = focus_target(out.focused, Direction::Up, outputs);
  out.targets.right = focus_target(out.focused, Direction::Right, outputs);

  for (const auto& [window, workspace] : workspaces.window_table.floats()) {
    out.floating.push_back(debug::DebugFloatingWindow{window, workspace, parked.get(window)});
  }

  out.frontmost = macos::frontmost_application(services);

  for (const auto& entry : shown) out.active_workspaces.push_back(entry.workspace);

  const auto screens = outputs.screens();
  for (const auto& entry : shown) {
    const auto found = std::ranges::find(outputs.outputs, entry.name, &DisplayOutput::id);
    if (found == outputs.outputs.end()) continue;
    const auto index = static_cast<std::size_t>(found - outputs.outputs.begin());
    const auto workspace = entry.workspace;
    out.displays.push_back(debug::DebugDisplay{
        .id = found->id,
        .name = found->name,
        .frame = index < screens.size() ? screens[index] : found->visible_frame,
        .workspace = workspace,
        .axis = root_axis(workspaces.engine(workspace).tree),
        .fullscreen_layout = workspaces.deck[workspace.index()].is_monocle(),
        .layout = preview_layout(workspace, debug::LAYOUT_CANVAS),
    });
  }

  out.parking_exempt = parked.exempt_windows();
  std::ranges::sort(out.parking_exempt);
  return out;
}

}  // namespace velloran::app::runtime
