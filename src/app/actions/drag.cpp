// Drop targets of a dragged tile: display edge bands, portrait rows, tile sides and
// other workspaces under the pointer.
#include <velloran/app/commands/drag.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <algorithm>

namespace velloran::app::commands::drag {

namespace {

std::int32_t limit(std::int32_t a, std::int32_t lo, std::int32_t hi) { return std::max(lo, std::min(a, hi)); }

std::int32_t right(const Rect& r) { return r.x + r.width; }
std::int32_t bottom(const Rect& r) { return r.y + r.height; }

bool inside(const Rect& r, std::int32_t px, std::int32_t py) {
  return r.x <= px && px < right(r) && r.y <= py && py < bottom(r);
}

struct Zone {
  std::int32_t left, right, top, bottom;
};

// A zone that held the pointer for the whole drag is not offered: it must have left it.
bool covers_extent(const Zone& zone, const std::optional<PointerExtent>& extent) {
  if (!extent || !extent->present) return false;
  return extent->min_x >= zone.left && extent->max_x < zone.right && extent->min_y >= zone.top &&
         extent->max_y < zone.bottom;
}

std::int32_t band_of(std::int32_t extent) { return limit(extent / 6, 0, MAX_BAND); }

}  // namespace

Rect full_frame_for(const Rect& visible, const macos::displays::DisplayOutputs& outputs) {
  const auto screens = outputs.screens();
  for (std::size_t i = 0; i < outputs.outputs.size() && i < screens.size(); ++i) {
    if (outputs.outputs[i].visible_frame == visible) return screens[i];
  }
  return visible;
}

std::optional<std::uint8_t> display_edge_drop(std::int32_t px, std::int32_t py, const Rect& visible,
                                              const Rect& usable, const std::optional<PointerExtent>& extent,
                                              const std::optional<Rect>& extended) {
  if (!inside(visible, px, py)) return std::nullopt;
  const auto band = band_of(usable.width);
  const auto left_end = limit(usable.x + band, visible.x, right(visible));
  Zone zone{0, 0, visible.y, bottom(visible)};
  std::uint8_t side = LEFT;
  if (px < left_end) {
    zone.left = visible.x;
    zone.right = left_end;
  } else {
    const auto right_start = limit(usable.x + usable.width - band, visible.x, right(visible));
    if (px < right_start) return std::nullopt;
    side = RIGHT;
    zone.left = right_start;
    zone.right = right(visible);
  }
  if (extended) {
    zone.top = std::min(zone.top, extended->y);
    zone.bottom = std::max(zone.bottom, bottom(*extended));
  }
  if (covers_extent(zone, extent)) return std::nullopt;
  return side;
}

std::optional<std::uint8_t> display_row_drop(std::int32_t px, std::int32_t py, const Rect& visible,
                                             const Rect& usable, const std::optional<PointerExtent>& extent,
                                             const macos::displays::DisplayOutputs& outputs) {
  const auto band = band_of(usable.width);
  const std::int32_t left_band =
      usable.x + band < visible.x ? 0 : std::min(usable.x + band, right(visible)) - visible.x;
  const auto right_start = limit(usable.x + usable.width - band, visible.x, right(visible));
  const bool in_rows = visible.y <= py && py < bottom(visible);
  if (in_rows && ((visible.x <= px && px < visible.x + left_band) || (right_start <= px && px < right(visible)))) {
    return std::nullopt;  // the edge bands own these
  }
  if (usable.height <= usable.width) return std::nullopt;

  const auto row = band_of(usable.height);
  const auto top_end = limit(usable.y + row, visible.y, bottom(visible));
  const auto bottom_start = limit(usable.y + usable.height - row, visible.y, bottom(visible));

  const Rect full = full_frame_for(visible, outputs);
  const Zone outer{std::min(full.x, visible.x), std::max(right(full), right(visible)), std::min(full.y, visible.y),
                   std::max(bottom(full), bottom(visible))};
  if (px < outer.left || px >= outer.right) return std::nullopt;

  Zone zone{outer.left, outer.right, 0, 0};
  std::uint8_t side = UP;
  if (outer.top <= py && py < top_end) {
    zone.top = outer.top;
    zone.bottom = top_end;
  } else if (bottom_start <= py && py < outer.bottom) {
    side = DOWN;
    zone.top = bottom_start;
    zone.bottom = outer.bottom;
  } else {
    return std::nullopt;
  }

  if (zone.top <= py && py < zone.bottom) {
    bool corner = false;
    if (px < visible.x + left_band) {
      side = LEFT;
      zone.left = outer.left;
      zone.right = visible.x + left_band;
      corner = true;
    } else if (px >= right_start) {
      side = RIGHT;
      zone.left = right_start;
      zone.right = outer.right;
      corner = true;
    }
    if (corner) {
      zone.top = std::min(zone.top, visible.y);
      zone.bottom = std::max(zone.bottom, bottom(visible));
    }
  }
  if (covers_extent(zone, extent)) return std::nullopt;
  return side;
}

std::optional<std::uint8_t> drop_direction(std::int32_t px, std::int32_t py, const Rect& tile) {
  struct Edge {
    std::int32_t distance;
    std::int32_t reach;
    std::uint8_t side;
  };
  // In the order that wins ties.
  const Edge edges[] = {
      {px - tile.x, tile.width / 4, LEFT},
      {tile.x + tile.width - px, tile.width / 4, RIGHT},
      {py - tile.y, tile.height / 4, UP},
      {tile.y + tile.height - py, tile.height / 4, DOWN},
  };
  const Edge* best = nullptr;
  for (const auto& e : edges) {
    if (e.distance > e.reach) continue;
    if (best == nullptr || e.distance < best->distance) best = &e;
  }
  if (best == nullptr) return std::nullopt;
  return best->side;
}

}  // namespace velloran::app::commands::drag

fmt::format_context::iterator fmt::formatter<velloran::app::commands::drag::DropTarget>::format(
    const velloran::app::commands::drag::DropTarget& v, fmt::format_context& ctx) const {
  using velloran::app::commands::drag::DropTarget;
  return std::visit(
      [&](const auto& t) -> fmt::format_context::iterator {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, DropTarget::Edge>) {
          return base::write_struct(ctx.out(), "Edge", base::field("side", t.side));
        } else if constexpr (std::is_same_v<T, DropTarget::Tile>) {
          return base::write_struct(ctx.out(), "Tile", base::field("window", t.window), base::field("side", t.side));
        } else if constexpr (std::is_same_v<T, DropTarget::Workspace>) {
          return base::write_struct(ctx.out(), "Workspace", base::field("workspace", t.workspace));
        } else {
          return fmt::format_to(ctx.out(), "Nothing");
        }
      },
      v.value);
}

namespace velloran::app::runtime {

using commands::drag::DropTarget;

commands::drag::DropTarget WorkspaceRuntime::resolve_drop_target(const PhysicalWindowId& window,
                                                                 WorkspaceId workspace, std::int32_t px,
                                                                 std::int32_t py, const Rect& visible,
                                                                 const Rect& usable,
                                                                 const std::optional<PointerExtent>& extent,
                                                                 const DisplayOutputs& outputs) const {
  const bool rows = config.labs.portrait_edge_rows;
  std::optional<Rect> extended;
  if (rows && usable.height > usable.width) extended = commands::drag::full_frame_for(visible, outputs);
  if (auto side = commands::drag::display_edge_drop(px, py, visible, usable, extent, extended)) {
    return DropTarget{DropTarget::Edge{*side}};
  }
  if (rows) {
    if (auto side = commands::drag::display_row_drop(px, py, visible, usable, extent, outputs)) {
      return DropTarget{DropTarget::Edge{*side}};
    }
  }
  for (const auto& tile : navigation_tiles(outputs)) {
    if (tile.window == window) continue;
    const auto& f = tile.frame;
    if (!(f.x <= px && px < f.x + f.width && f.y <= py && py < f.y + f.height)) continue;
    if (tile.workspace == workspace) {
      return DropTarget{DropTarget::Tile{tile.window, commands::drag::drop_direction(px, py, f)}};
    }
    return DropTarget{DropTarget::Workspace{tile.workspace}};
  }
  if (auto shown = shown_at(px, py, outputs); shown && *shown != workspace) {
    return DropTarget{DropTarget::Workspace{*shown}};
  }
  return DropTarget{};
}

std::optional<WorkspaceId> WorkspaceRuntime::shown_at(std::int32_t px, std::int32_t py,
                                                      const DisplayOutputs& outputs) const {
  const auto* display = outputs.display_at(px, py);
  if (display == nullptr) return std::nullopt;
  for (const auto& shown : visible_workspaces(outputs)) {
    if (shown.name == display->id) return shown.workspace;
  }
  return std::nullopt;
}

}  // namespace velloran::app::runtime
