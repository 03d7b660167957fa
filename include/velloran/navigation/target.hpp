#pragma once
// Which tiled window lies next in a direction: within the source's workspace first,
// then on the workspace shown beside it. Pure functions over a caller-built tile list;
// every tie goes to the tile listed first.
#include <velloran/direction.hpp>
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <base/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace velloran::navigation {

using geometry::Rect;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

// One shown tiled window offered for navigation.
struct NavigationTile {
  WorkspaceId workspace;
  PhysicalWindowId window;
  Rect frame;                 // the placed frame
  std::optional<Rect> area;   // the usable canvas of the display showing the workspace

  // What the tile adds to its workspace's bounds.
  const Rect& workspace_area() const { return area ? *area : frame; }
  bool operator==(const NavigationTile&) const = default;
};

// How `to` lies from `from` in a direction. Doubled centre distances keep it exact.
struct Reach {
  std::int64_t gap = 0;      // leading edge to near edge; negative when they overlap
  std::int64_t advance = 0;  // twice the centre distance along the direction
  std::int64_t overlap = 0;  // shared perpendicular extent; negative: the distance between
  std::int64_t offset = 0;   // twice the perpendicular centre distance

  static Reach make(const Rect& from, const Rect& to, Direction direction);

  std::int64_t clamped_gap() const { return gap > 0 ? gap : 0; }
  std::int64_t separation() const { return overlap < 0 ? -overlap : 0; }
  bool operator==(const Reach&) const = default;
};

// Lower ranks were focused more recently; none leaves a tile unranked.
using RankFn = std::function<std::optional<std::uint64_t>(const NavigationTile&)>;
// The window server's current frame of a tile's window, when it has one.
using VisibleFrameFn = std::function<std::optional<Rect>(const NavigationTile&)>;

// The directional move: a tile of the window's own workspace, else of the next one shown.
const NavigationTile* target(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                             Direction direction);
// Directional focus: like `target`, but the most recently focused bordering tile wins.
const NavigationTile* target_by_recency(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                                        Direction direction, const RankFn& rank);
// The windows of the source's workspace that really touch it on that side, in tile order.
std::vector<PhysicalWindowId> bordering_accepted(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                                                 Direction direction, const VisibleFrameFn& visible_frame);
// Directional focus from a window that is no tile; `display` is the display under its centre.
// None only when there are no tiles.
const NavigationTile* rescue_from_display(std::span<const NavigationTile> tiles, const Rect& from,
                                          const std::optional<Rect>& display, Direction direction);
// The step onto the nearest other workspace in the direction, measured between bounds.
const NavigationTile* cross_workspace_neighbor(std::span<const NavigationTile> tiles, const Rect& from,
                                               const Rect& from_bounds, bool exclude_source, WorkspaceId source,
                                               Direction direction);

// Positions, in order, of the candidates touching `from` at the smallest clamped gap.
std::vector<std::size_t> bordering(std::span<const Rect> candidates, const Rect& from, Direction direction);
// Position of the best candidate in the direction, if any lies ahead.
std::optional<std::size_t> pick_best_rect(std::span<const Rect> candidates, const Rect& from, Direction direction);
// The best tile by frame.
const NavigationTile* neighbor(std::span<const NavigationTile> tiles, const Rect& from, Direction direction);
// The union of the workspace's tile areas; none when it has no tile.
std::optional<Rect> workspace_bounds(std::span<const NavigationTile> tiles, WorkspaceId workspace);
Rect union_rect(const Rect& a, const Rect& b);

// {"workspace","window","frame"}; the area is left out.
base::json::Json write_json(const NavigationTile& v);

}  // namespace velloran::navigation

template <>
struct fmt::formatter<velloran::navigation::NavigationTile> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::navigation::NavigationTile& v,
                                       fmt::format_context& ctx) const;
};
