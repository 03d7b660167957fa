#include <velloran/navigation/target.hpp>

#include <base/arith.hpp>
#include <base/json.hpp>

#include <algorithm>
#include <tuple>

namespace velloran::navigation {

namespace {

// A neighbour may overlap the source by this much along the direction.
constexpr std::int64_t MAX_INTRUSION = 8;
// Shared perpendicular extent needed to border, and to count as a strong overlap.
constexpr std::int64_t MIN_BORDER_OVERLAP = 2;
constexpr std::int64_t STRONG_OVERLAP = 8;

using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Squared doubled-centre distances reach 2^71 at the coordinate extremes.
using Wide = __int128;

Wide centre_distance(const Rect& from, const Rect& to) {
  Wide dx = (2 * std::int64_t{from.x} + from.width) - (2 * std::int64_t{to.x} + to.width);
  Wide dy = (2 * std::int64_t{from.y} + from.height) - (2 * std::int64_t{to.y} + to.height);
  return dx * dx + dy * dy;
}

// The position whose key is least, the earliest on a tie.
template <class Keys>
std::optional<std::size_t> least(const Keys& keys) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i]) continue;
    if (!best || *keys[i] < *keys[*best]) best = i;
  }
  return best;
}

// One workspace with tiles, and the union of their areas.
struct WorkspaceBounds {
  WorkspaceId workspace;
  Rect bounds;
};

// Workspaces in order of first appearance, with their bounds.
std::vector<WorkspaceBounds> list_workspaces(std::span<const NavigationTile> tiles, bool exclude_source,
                                             WorkspaceId source) {
  std::vector<WorkspaceBounds> out;
  for (const auto& tile : tiles) {
    if (exclude_source && tile.workspace == source) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& w) { return w.workspace == tile.workspace; });
    if (it == out.end()) {
      out.push_back({tile.workspace, tile.workspace_area()});
    } else {
      it->bounds = union_rect(it->bounds, tile.workspace_area());
    }
  }
  return out;
}

std::vector<const NavigationTile*> tiles_of(std::span<const NavigationTile> tiles, WorkspaceId workspace) {
  std::vector<const NavigationTile*> out;
  for (const auto& tile : tiles) {
    if (tile.workspace == workspace) out.push_back(&tile);
  }
  return out;
}

std::vector<Rect> frames_of(const std::vector<const NavigationTile*>& tiles) {
  std::vector<Rect> out;
  out.reserve(tiles.size());
  for (const auto* tile : tiles) out.push_back(tile->frame);
  return out;
}

const NavigationTile* best_tile(const std::vector<const NavigationTile*>& tiles, const Rect& from,
                                Direction direction) {
  auto frames = frames_of(tiles);
  auto best = pick_best_rect(frames, from, direction);
  return best ? tiles[*best] : nullptr;
}

template <class Tiles>
const NavigationTile* nearest_centre(const Tiles& tiles, const Rect& from) {
  const NavigationTile* best = nullptr;
  Wide best_distance = 0;
  for (const NavigationTile* tile : tiles) {
    Wide d = centre_distance(from, tile->frame);
    if (best == nullptr || d < best_distance) {
      best = tile;
      best_distance = d;
    }
  }
  return best;
}

const NavigationTile* source_tile(std::span<const NavigationTile> tiles, const PhysicalWindowId& window) {
  for (const auto& tile : tiles) {
    if (tile.window == window) return &tile;
  }
  return nullptr;
}

// The other tiles of the source's workspace.
std::vector<const NavigationTile*> workspace_mates(std::span<const NavigationTile> tiles,
                                                   const NavigationTile& source) {
  std::vector<const NavigationTile*> out;
  for (const auto& tile : tiles) {
    if (tile.workspace == source.workspace && tile.window != source.window) out.push_back(&tile);
  }
  return out;
}

// Step T.2: the most recently focused of the bordering tiles.
const NavigationTile* by_recency(const std::vector<const NavigationTile*>& mates, const Rect& from,
                                 Direction direction, const RankFn& rank) {
  if (!rank) return nullptr;
  auto frames = frames_of(mates);
  const NavigationTile* best = nullptr;
  std::uint64_t best_rank = 0;
  for (std::size_t i : bordering(frames, from, direction)) {
    auto r = rank(*mates[i]);
    if (!r) continue;
    if (best == nullptr || *r < best_rank) {
      best = mates[i];
      best_rank = *r;
    }
  }
  return best;
}

// Step T.4: onto the next workspace, measured from the whole source workspace.
const NavigationTile* across(std::span<const NavigationTile> tiles, const NavigationTile& source,
                             Direction direction) {
  auto bounds = workspace_bounds(tiles, source.workspace);
  return cross_workspace_neighbor(tiles, source.frame, bounds.value_or(source.frame), true, source.workspace,
                                  direction);
}

// Step A.2: the frame narrowed across the direction to the part the window server shows.
Rect effective_rect(const NavigationTile& tile, Direction direction, const VisibleFrameFn& visible_frame) {
  std::optional<Rect> visible = visible_frame ? visible_frame(tile) : std::nullopt;
  if (!visible) return tile.frame;
  const Rect& f = tile.frame;
  std::int64_t x = std::max<std::int64_t>(f.x, visible->x);
  std::int64_t y = std::max<std::int64_t>(f.y, visible->y);
  std::int64_t width = std::min(f.right(), visible->right()) - x;
  std::int64_t height = std::min(f.bottom(), visible->bottom()) - y;
  if (width <= 0 || height <= 0) return f;
  Rect out = f;
  if (direction.axis() == geometry::Axis::Horizontal) {
    out.y = static_cast<std::int32_t>(y);
    out.height = static_cast<std::int32_t>(height);
  } else {
    out.x = static_cast<std::int32_t>(x);
    out.width = static_cast<std::int32_t>(width);
  }
  return out;
}

// Step R.2: the first workspace whose bounds hold the source's centre.
const WorkspaceBounds* home_of(const std::vector<WorkspaceBounds>& workspaces, const Rect& from) {
  std::int64_t cx = from.center_x();
  std::int64_t cy = from.center_y();
  for (const auto& w : workspaces) {
    if (cx >= w.bounds.x && cx < w.bounds.right() && cy >= w.bounds.y && cy < w.bounds.bottom()) return &w;
  }
  return nullptr;
}

// Step R.3: within the home workspace, else onto the next one.
const NavigationTile* from_home(std::span<const NavigationTile> tiles, const WorkspaceBounds& home, const Rect& from,
                                const std::optional<Rect>& display, Direction direction) {
  if (const auto* hit = best_tile(tiles_of(tiles, home.workspace), from, direction)) return hit;
  return cross_workspace_neighbor(tiles, from, display.value_or(home.bounds), true, home.workspace, direction);
}

// Step R.4: onto whichever workspace lies in the direction.
const NavigationTile* from_nowhere(std::span<const NavigationTile> tiles, const Rect& from,
                                   const std::optional<Rect>& display, Direction direction) {
  return cross_workspace_neighbor(tiles, from, display.value_or(from), false, WorkspaceId(), direction);
}

// Step R.5: any tile ahead, nearest across first.
const NavigationTile* any_ahead(std::span<const NavigationTile> tiles, const Rect& from, Direction direction) {
  std::vector<std::optional<Key>> keys;
  keys.reserve(tiles.size());
  for (const auto& tile : tiles) {
    Reach r = Reach::make(from, tile.frame, direction);
    keys.push_back(r.advance > 0 ? std::optional<Key>(Key{r.separation(), r.advance, r.offset}) : std::nullopt);
  }
  auto best = least(keys);
  return best ? &tiles[*best] : nullptr;
}

}  // namespace

Reach Reach::make(const Rect& from, const Rect& to, Direction direction) {
  const std::int64_t fx = from.x, fy = from.y, tx = to.x, ty = to.y;
  const std::int64_t fr = from.right(), fb = from.bottom(), tr = to.right(), tb = to.bottom();
  const std::int64_t across_x = std::min(fr, tr) - std::max(fx, tx);
  const std::int64_t across_y = std::min(fb, tb) - std::max(fy, ty);
  const std::int64_t offset_x = (tx + tr) - (fx + fr);
  const std::int64_t offset_y = (ty + tb) - (fy + fb);
  switch (direction) {
    case Direction::Left: return {fx - tr, (fx + fr) - (tx + tr), across_y, offset_y < 0 ? -offset_y : offset_y};
    case Direction::Down: return {ty - fb, (ty + tb) - (fy + fb), across_x, offset_x < 0 ? -offset_x : offset_x};
    case Direction::Up: return {fy - tb, (fy + fb) - (ty + tb), across_x, offset_x < 0 ? -offset_x : offset_x};
    case Direction::Right: return {tx - fr, (tx + tr) - (fx + fr), across_y, offset_y < 0 ? -offset_y : offset_y};
  }
  return {};
}

std::vector<std::size_t> bordering(std::span<const Rect> candidates, const Rect& from, Direction direction) {
  std::vector<std::size_t> touching;
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Reach r = Reach::make(from, candidates[i], direction);
    if (r.overlap > MIN_BORDER_OVERLAP && r.advance > 0 && r.gap >= -MAX_INTRUSION) {
      touching.push_back(i);
      gaps.push_back(r.clamped_gap());
    }
  }
  if (touching.empty()) return {};
  std::int64_t smallest = *std::min_element(gaps.begin(), gaps.end());
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < touching.size(); ++k) {
    if (gaps[k] == smallest) out.push_back(touching[k]);
  }
  return out;
}

std::optional<std::size_t> pick_best_rect(std::span<const Rect> candidates, const Rect& from, Direction direction) {
  std::vector<std::optional<Key>> strong(candidates.size());
  std::vector<std::optional<Key>> any(candidates.size());
  bool has_strong = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Reach r = Reach::make(from, candidates[i], direction);
    if (r.gap < -MAX_INTRUSION || r.advance <= 0) continue;
    any[i] = Key{r.separation(), r.clamped_gap(), r.offset};
    if (r.overlap > STRONG_OVERLAP) {
      strong[i] = Key{r.clamped_gap(), r.offset, r.advance};
      has_strong = true;
    }
  }
  return has_strong ? least(strong) : least(any);
}

const NavigationTile* neighbor(std::span<const NavigationTile> tiles, const Rect& from, Direction direction) {
  std::vector<Rect> frames;
  frames.reserve(tiles.size());
  for (const auto& tile : tiles) frames.push_back(tile.frame);
  auto best = pick_best_rect(frames, from, direction);
  return best ? &tiles[*best] : nullptr;
}

Rect union_rect(const Rect& a, const Rect& b) {
  std::int32_t x = std::min(a.x, b.x);
  std::int32_t y = std::min(a.y, b.y);
  return Rect{x, y, base::saturate_i32(std::max(a.right(), b.right()) - x),
              base::saturate_i32(std::max(a.bottom(), b.bottom()) - y)};
}

std::optional<Rect> workspace_bounds(std::span<const NavigationTile> tiles, WorkspaceId workspace) {
  std::optional<Rect> out;
  for (const auto& tile : tiles) {
    if (tile.workspace != workspace) continue;
    out = out ? union_rect(*out, tile.workspace_area()) : tile.workspace_area();
  }
  return out;
}

const NavigationTile* target_by_recency(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                                        Direction direction, const RankFn& rank) {
  const NavigationTile* source = source_tile(tiles, window);
  if (source == nullptr) return nullptr;
  auto mates = workspace_mates(tiles, *source);
  if (const auto* hit = by_recency(mates, source->frame, direction, rank)) return hit;
  if (const auto* hit = best_tile(mates, source->frame, direction)) return hit;
  return across(tiles, *source, direction);
}

const NavigationTile* target(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                             Direction direction) {
  return target_by_recency(tiles, window, direction, RankFn());
}

const NavigationTile* cross_workspace_neighbor(std::span<const NavigationTile> tiles, const Rect& from,
                                               const Rect& from_bounds, bool exclude_source, WorkspaceId source,
                                               Direction direction) {
  auto workspaces = list_workspaces(tiles, exclude_source, source);
  std::vector<Rect> bounds;
  bounds.reserve(workspaces.size());
  for (const auto& w : workspaces) bounds.push_back(w.bounds);
  auto chosen = pick_best_rect(bounds, from_bounds, direction);
  if (!chosen) return nullptr;
  auto members = tiles_of(tiles, workspaces[*chosen].workspace);
  if (const auto* hit = best_tile(members, from, direction)) return hit;
  return nearest_centre(members, from);
}

std::vector<PhysicalWindowId> bordering_accepted(std::span<const NavigationTile> tiles, const PhysicalWindowId& window,
                                                 Direction direction, const VisibleFrameFn& visible_frame) {
  const NavigationTile* source = source_tile(tiles, window);
  if (source == nullptr) return {};
  Rect from = effective_rect(*source, direction, visible_frame);
  auto mates = workspace_mates(tiles, *source);
  std::vector<Rect> rects;
  rects.reserve(mates.size());
  for (const auto* tile : mates) rects.push_back(effective_rect(*tile, direction, visible_frame));
  std::vector<PhysicalWindowId> out;
  for (std::size_t i : bordering(rects, from, direction)) out.push_back(mates[i]->window);
  return out;
}

const NavigationTile* rescue_from_display(std::span<const NavigationTile> tiles, const Rect& from,
                                          const std::optional<Rect>& display, Direction direction) {
  auto workspaces = list_workspaces(tiles, false, WorkspaceId());
  const WorkspaceBounds* home = home_of(workspaces, from);
  const NavigationTile* hit =
      home ? from_home(tiles, *home, from, display, direction) : from_nowhere(tiles, from, display, direction);
  if (hit != nullptr) return hit;
  if (const auto* ahead = any_ahead(tiles, from, direction)) return ahead;
  std::vector<const NavigationTile*> all;
  all.reserve(tiles.size());
  for (const auto& tile : tiles) all.push_back(&tile);
  return nearest_centre(all, from);
}

base::json::Json write_json(const NavigationTile& v) {
  base::json::Json j = base::json::Json::object();
  j["workspace"] = write_json(v.workspace);
  j["window"] = write_json(v.window);
  j["frame"] = write_json(v.frame);
  return j;
}

}  // namespace velloran::navigation

fmt::format_context::iterator fmt::formatter<velloran::navigation::NavigationTile>::format(
    const velloran::navigation::NavigationTile& v, fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "NavigationTile", base::field("workspace", v.workspace),
                            base::field("window", v.window), base::field("frame", v.frame),
                            base::field("area", v.area));
}
