// Where a directional focus command goes.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/navigation/target.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

using navigation::Direction;
using navigation::NavigationTile;

std::optional<PhysicalWindowId> answer(const NavigationTile* tile) {
  if (tile == nullptr) return std::nullopt;
  return tile->window;
}

}  // namespace

std::optional<PhysicalWindowId> WorkspaceRuntime::focus_target(const std::optional<PhysicalWindowId>& source,
                                                               Direction direction,
                                                               const DisplayOutputs& outputs) const {
  const auto visible = visible_workspaces(outputs);
  auto shown = [&](WorkspaceId w) {
    return std::ranges::any_of(visible, [&](const ResolvedWorkspace& r) { return r.workspace == w; });
  };
  std::optional<std::vector<NavigationTile>> tiles_cache;
  auto tiles = [&]() -> const std::vector<NavigationTile>& {
    if (!tiles_cache) tiles_cache = navigation_tiles_for(visible);
    return *tiles_cache;
  };

  // A tile of a shown workspace: within fullscreen layout step through its windows, else
  // navigate among the tiles.
  if (source) {
    if (auto tiled = bound_workspace(workspaces, *source); tiled && shown(*tiled)) {
      const auto& engine = workspaces.engine(*tiled);
      if (workspaces.deck[tiled->index()].is_monocle()) {
        auto order = engine.bound_windows();
        auto at = std::ranges::find(order, *source);
        if (at != order.end()) {
          bool back = direction == Direction::Left || direction == Direction::Up;
          if (back && at != order.begin()) return *(at - 1);
          if (!back && at + 1 != order.end()) return *(at + 1);
        }
      }
      std::vector<PhysicalWindowId> candidates;
      if (config.labs.recent_focus) {
        auto frames = macos::ax::window_server_frame_map(services.window_server, true);
        navigation::VisibleFrameFn frame_of = [&](const NavigationTile& tile) -> std::optional<Rect> {
          if (!frames) return std::nullopt;
          auto it = frames->find(tile.window.window_id);
          if (it == frames->end()) return std::nullopt;
          return it->second;
        };
        candidates = navigation::bordering_accepted(tiles(), *source, direction, frame_of);
      }
      navigation::RankFn rank;
      if (!candidates.empty()) {
        rank = [&](const NavigationTile& tile) -> std::optional<std::uint64_t> {
          if (std::ranges::find(candidates, tile.window) == candidates.end()) return std::nullopt;
          auto slot = engine.slot_for_window(tile.window);
          if (!slot) return std::nullopt;
          auto at = std::ranges::find(engine.focus_order, *slot);
          if (at == engine.focus_order.end()) return std::nullopt;
          return static_cast<std::uint64_t>(at - engine.focus_order.begin());
        };
      }
      return answer(navigation::target_by_recency(tiles(), *source, direction, rank));
    }
  }

  // A window that is no shown tile: from where it is on screen.
  if (source) {
    const focus::FocusExpectation* expected = focus.expectation();
    bool expected_window = expected && expected->window == *source;
    auto owner = workspaces.workspace_of_any(*source);
    bool hidden = owner && !shown(*owner);
    if (!parked.contains_key(*source) && !expected_window && !hidden) {
      std::optional<Rect> frame = backend->window_server_frame(*source);
      if (!frame) {
        if (auto read = macos::apply::frame(services, *source)) frame = *read;
      }
      if (frame) {
        const auto* display = outputs.display_at(frame->x + frame->width / 2, frame->y + frame->height / 2);
        std::optional<Rect> area;
        if (display) area = display->visible_frame;
        return answer(navigation::rescue_from_display(tiles(), *frame, area, direction));
      }
    }
  }

  // No usable source: start from the display the user works on.
  const DisplayOutput* display = nullptr;
  if (focus.current_workspace && shown(*focus.current_workspace)) {
    display = &display_of(workspaces, *focus.current_workspace, outputs);
  }
  if (display == nullptr) {
    if (auto at = backend->pointer_location()) display = outputs.display_at(at->x, at->y);
  }
  if (display == nullptr && source) {
    if (auto owner = workspaces.workspace_of_any(*source)) display = &display_of(workspaces, *owner, outputs);
  }
  if (display != nullptr) {
    return answer(navigation::rescue_from_display(tiles(), display->visible_frame, display->visible_frame, direction));
  }
  for (const auto& entry : visible) {
    std::optional<PhysicalWindowId> first;
    std::optional<PhysicalWindowId> remembered = workspaces.preferred_focus(entry.workspace);
    for (const auto& tile : tiles()) {
      if (tile.workspace != entry.workspace) continue;
      if (remembered && tile.window == *remembered) return tile.window;
      if (!first) first = tile.window;
    }
    if (first) return first;
  }
  return std::nullopt;
}

}  // namespace velloran::app::runtime
