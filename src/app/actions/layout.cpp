// Layout actions on the focused window's workspace: axis, fullscreen layout, resizing,
// balancing and moving in a direction.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/hud_event.hpp>
#include <velloran/navigation/target.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

constexpr std::int32_t RESIZE_STEP = 50;

std::string fullscreen_guard(std::string_view doing) {
  return fmt::format("Exit Fullscreen Layout before {} the split layout", doing);
}

// The root split's axis; none for a single tile.
std::optional<geometry::Axis> root_axis(const velloran::runtime::Engine& engine) {
  const auto* split = engine.tree.root.as_split();
  if (split == nullptr) return std::nullopt;
  if (split->children.size() == 1 && split->children[0].node.is_leaf()) return std::nullopt;
  return split->axis;
}


}  // namespace

std::expected<CycleStatus, std::string> WorkspaceRuntime::toggle_layout(const DisplayOutputs& outputs,
                                                                        const CancelFlag& cancel) {
  auto focused = focused_owner_workspace(outputs, cancel);
  if (!focused) return std::unexpected(focused.error());
  const auto w = focused->second;
  if (workspaces.deck[w.index()].is_monocle()) {
    workspaces.deck[w.index()] = workspace::DeckMode::Off;
    fullscreen_left_at[w] = clock.now();
    set_aside.erase(w);
    focus.settle_fullscreen(w);
  }
  auto& engine = workspaces.engine(w);
  engine.toggle_axis();
  const bool vertical = root_axis(engine) == geometry::Axis::Vertical;
  auto result = relayout_persist(w, outputs, cancel);
  if (!result) return result;
  result->hud = hud_for(w, hud_event::LAYOUT_AXIS, vertical, std::nullopt, outputs);
  return result;
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::toggle_fullscreen_layout(const DisplayOutputs& outputs,
                                                                                   const CancelFlag& cancel) {
  auto focused = focused_owner_workspace(outputs, cancel);
  if (!focused) return std::unexpected(focused.error());
  const auto [window, w] = *focused;
  workspaces.remember_focus(w, window);
  const bool was = workspaces.deck[w.index()].is_monocle();
  const bool on = !was && !workspaces.engine(w).model.slots.empty();
  workspaces.deck[w.index()] = on ? workspace::DeckMode::Monocle : workspace::DeckMode::Off;
  set_aside.erase(w);
  if (was) fullscreen_left_at[w] = clock.now();
  focus.settle_fullscreen(w);
  auto result = relayout_persist(w, outputs, cancel);
  if (!result) return result;
  // The HUD shows the mode the workspace is in now, not the one that was asked for.
  result->hud = hud_for(w, hud_event::FULLSCREEN_LAYOUT, on, std::nullopt, outputs);
  return result;
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::resize_focused(bool grow, const DisplayOutputs& outputs,
                                                                         const CancelFlag& cancel) {
  std::size_t limit = 3;
  std::optional<std::pair<WorkspaceId, velloran::runtime::LayoutSnapshot>> snapshot;
  std::optional<CycleStatus> last;
  for (std::size_t attempt = 0;; ++attempt) {
    const auto before = min_sizes;
    auto focused = focused_active_workspace(outputs, cancel, false);
    if (!focused) return std::unexpected(focused.error());
    const auto [window, w] = *focused;
    if (workspaces.deck[w.index()].is_monocle()) return std::unexpected(fullscreen_guard("resizing"));
    const Rect frame = output_for(workspaces, w, outputs);
    const auto settings = settings_for(frame, 2);
    auto& engine = workspaces.engine(w);
    bool changed = false;
    if (attempt == 0) {
      snapshot.emplace(w, engine.layout_snapshot());
      changed = engine.resize_focused_tile(window, grow, RESIZE_STEP, settings, min_sizes);
    } else {
      if (snapshot->first != w) break;
      // Start over from the layout before the first attempt, now with the grown minimums.
      engine.restore_layout_snapshot(snapshot->second);
      engine.resize_focused_tile(window, grow, RESIZE_STEP, settings, min_sizes);
      changed = true;
    }
    if (!changed) break;
    refit_pending.insert(w);
    const auto [failed, incomplete] = layout_workspace(w, frame, cancel);
    (void)incomplete;
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    last = status(failed, outputs);
    limit = std::max(limit, std::max<std::size_t>(engine.bound_windows().size(), 2) + 1);
    if (min_sizes == before || cancelled(cancel) || attempt + 1 >= limit) break;
  }
  if (last) return *last;
  return status(0, outputs);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::resize_focused_to(bool height, std::uint32_t points,
                                                                            const DisplayOutputs& outputs,
                                                                            const CancelFlag& cancel) {
  std::size_t limit = 3;
  std::optional<CycleStatus> last;
  for (std::size_t attempt = 0;; ++attempt) {
    const auto before = min_sizes;
    auto focused = focused_active_workspace(outputs, cancel, false);
    if (!focused) return std::unexpected(focused.error());
    const auto [window, w] = *focused;
    if (workspaces.deck[w.index()].is_monocle()) return std::unexpected(fullscreen_guard("resizing"));
    const Rect frame = output_for(workspaces, w, outputs);
    auto& engine = workspaces.engine(w);
    if (!engine.resize_focused_tile_to(window, height, static_cast<std::int32_t>(points), settings_for(frame, 2),
                                       min_sizes)) {
      break;
    }
    refit_pending.insert(w);
    const auto [failed, incomplete] = layout_workspace(w, frame, cancel);
    (void)incomplete;
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    last = status(failed, outputs);
    limit = std::max(limit, std::max<std::size_t>(engine.bound_windows().size(), 2) + 1);
    if (min_sizes == before || cancelled(cancel) || attempt + 1 >= limit) break;
  }
  if (last) return *last;
  return status(0, outputs);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::balance_focused(const DisplayOutputs& outputs,
                                                                          const CancelFlag& cancel) {
  auto focused = focused_active_workspace(outputs, cancel, false);
  if (!focused) return std::unexpected(focused.error());
  const auto [window, w] = *focused;
  if (workspaces.deck[w.index()].is_monocle()) return std::unexpected(fullscreen_guard("balancing"));
  const Rect frame = output_for(workspaces, w, outputs);
  if (!workspaces.engine(w).balance_focused_parent(window, settings_for(frame, 2), min_sizes)) {
    return status(0, outputs);
  }
  refit_pending.insert(w);
  return relayout_persist(w, outputs, cancel);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::reorder_focused(navigation::Direction direction,
                                                                          const DisplayOutputs& outputs,
                                                                          const CancelFlag& cancel) {
  auto focused = focused_active_workspace(outputs, cancel, true);
  if (!focused) return std::unexpected(focused.error());
  const auto [window, w] = *focused;
  if (workspaces.deck[w.index()].is_monocle()) return std::unexpected(fullscreen_guard("reordering"));
  auto& engine = workspaces.engine(w);
  const auto bound = engine.bound_windows();
  const auto axis = root_axis(engine);
  const bool vertical_move = direction == navigation::Direction::Down || direction == navigation::Direction::Up;
  const bool across = (!axis || *axis == geometry::Axis::Horizontal) ? vertical_move : !vertical_move;

  const auto tiles = navigation_tiles(outputs);
  std::vector<navigation::NavigationTile> local;
  std::ranges::copy_if(tiles, std::back_inserter(local), [&](const auto& t) { return t.workspace == w; });
  if (const auto* target = navigation::target(local, window, direction)) {
    if (!engine.swap_windows(window, target->window)) return status(0, outputs);
    return relayout_persist(w, outputs, cancel);
  }
  if (across && bound.size() >= 2 && engine.create_implicit_split(window, direction)) {
    return relayout_persist(w, outputs, cancel);
  }
  auto candidates = empty_display_targets(visible_workspaces(outputs), tiles);
  candidates.insert(candidates.end(), tiles.begin(), tiles.end());
  const auto* target = navigation::target(candidates, window, direction);
  if (target == nullptr) return status(0, outputs);
  auto moved = actions_move_window_outcome(window, target->workspace, true, outputs, cancel, focus::POINTER_FOLLOWS);
  if (!moved) return std::unexpected(moved.error());
  return moved->status;
}

std::vector<navigation::NavigationTile> WorkspaceRuntime::navigation_tiles(const DisplayOutputs& outputs) const {
  return navigation_tiles_for(visible_workspaces(outputs));
}

std::vector<navigation::NavigationTile> WorkspaceRuntime::empty_display_targets(
    const std::vector<ResolvedWorkspace>& shown, const std::vector<navigation::NavigationTile>& tiles) const {
  std::vector<navigation::NavigationTile> targets;
  auto spacing = config.spacing;
  if (!config.labs.single_window_height) spacing.single_window_max_height = 0;
  for (const auto& s : shown) {
    if (!in_managed_scope(s.selector)) continue;
    if (std::ranges::any_of(tiles, [&](const auto& t) { return t.workspace == s.workspace; })) continue;
    const Rect usable = spacing.usable(s.visible_frame);
    Rect frame = usable;
    if (spacing.single_window_max_width > 0 && spacing.single_window_max_width < frame.width) {
      frame.x += (frame.width - spacing.single_window_max_width) / 2;
      frame.width = spacing.single_window_max_width;
    }
    if (spacing.single_window_max_height > 0 && spacing.single_window_max_height < frame.height) {
      frame.y += (frame.height - spacing.single_window_max_height) / 2;
      frame.height = spacing.single_window_max_height;
    }
    targets.push_back(navigation::NavigationTile{s.workspace, PhysicalWindowId{}, frame, usable});
  }
  return targets;
}

}  // namespace velloran::app::runtime
