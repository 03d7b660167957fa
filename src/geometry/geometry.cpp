#include <velloran/geometry.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace velloran::geometry {

bool Rect::approximately_equals(const Rect& o, std::int32_t tolerance) const {
  auto near = [&](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) <= tolerance; };
  return near(x, o.x) && near(y, o.y) && near(width, o.width) && near(height, o.height);
}

bool Rect::contains_center(const Rect& o) const {
  std::int64_t cx = o.center_x();
  std::int64_t cy = o.center_y();
  return x <= cx && cx < right() && y <= cy && cy < bottom();
}

namespace {

std::int64_t horizontal_overlap(const Rect& a, const Rect& b) {
  return std::min(a.right(), b.right()) - std::max<std::int64_t>(a.x, b.x);
}

bool overlaps_vertically(const Rect& a, const Rect& b) {
  return std::max<std::int64_t>(a.y, b.y) < std::min(a.bottom(), b.bottom());
}

std::int32_t clamp_into(std::int32_t v, std::int32_t lo, std::int64_t span) {
  std::int64_t hi = std::int64_t{lo} + std::max<std::int64_t>(span, 0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

struct Candidate {
  Rect parked;     // P
  Rect companion;  // Q
  std::uint64_t distance;
  bool edge;
};

std::int32_t narrow(std::int64_t v) { return static_cast<std::int32_t>(v); }

// The four parking candidates of one base, in their ranking order.
void add_candidates(std::vector<Candidate>& out, const Rect& base, std::uint64_t distance, std::int32_t w,
                    std::int32_t h) {
  const std::int64_t sx = w > 1 ? 1 : 0;
  const std::int64_t sy = h > 1 ? 1 : 0;
  const std::int32_t right = narrow(base.right() - sx);
  const std::int32_t left = narrow(std::int64_t{base.x} - w + sx);
  const std::int32_t below = narrow(base.bottom() - sy);
  const std::int32_t inside = narrow(std::int64_t{base.y} + std::max<std::int64_t>(std::int64_t{base.height} - h, 0));
  out.push_back({{right, below, w, h}, {right, inside, w, h}, distance, false});
  out.push_back({{left, below, w, h}, {left, inside, w, h}, distance, false});
  out.push_back({{right, inside, w, h}, {right, inside, w, h}, distance, true});
  out.push_back({{left, inside, w, h}, {left, inside, w, h}, distance, true});
}

bool is_clear(const Candidate& c, std::span<const Rect> clear_of) {
  // The band from Q's top down to P's bottom, Q's columns.
  Rect band{c.companion.x, c.companion.y, c.companion.width,
            narrow(c.parked.bottom() - std::int64_t{c.companion.y})};
  for (const Rect& r : clear_of) {
    if (horizontal_overlap(band, r) > 1 && overlaps_vertically(band, r)) return false;
    if (r.contains_center(c.parked) || r.contains_center(c.companion)) return false;
  }
  return true;
}

std::uint64_t corner_distance(const Rect& a, const Rect& b) {
  return static_cast<std::uint64_t>(std::llabs(std::int64_t{a.x} - b.x)) +
         static_cast<std::uint64_t>(std::llabs(std::int64_t{a.y} - b.y));
}

}  // namespace

bool shows_on(const Rect& rect, std::span<const Rect> displays) {
  return std::any_of(displays.begin(), displays.end(), [&](const Rect& d) {
    return horizontal_overlap(rect, d) > 1 && overlaps_vertically(rect, d);
  });
}

Rect onto_displays(const Rect& frame, std::span<const Rect> displays, const Rect& fallback) {
  for (const Rect& d : displays) {
    if (d.contains_center(frame)) return frame;
  }
  return Rect{clamp_into(frame.x, fallback.x, std::int64_t{fallback.width} - frame.width),
              clamp_into(frame.y, fallback.y, std::int64_t{fallback.height} - frame.height), frame.width,
              frame.height};
}

Rect parked_frame_clear_of(const Rect& display, std::span<const Rect> bases, std::span<const Rect> clear_of,
                           const Rect& frame) {
  const std::int32_t w = frame.width;
  const std::int32_t h = frame.height;
  std::vector<Candidate> candidates;
  candidates.reserve(4 * (bases.size() + 1));
  add_candidates(candidates, display, 0, w, h);
  for (const Rect& base : bases) add_candidates(candidates, base, corner_distance(base, display), w, h);

  std::optional<Candidate> best;
  for (const Candidate& c : candidates) {
    if (best && std::pair(c.distance, c.edge) >= std::pair(best->distance, best->edge)) continue;
    if (is_clear(c, clear_of)) best = c;
  }
  if (best) return best->parked;
  return Rect{narrow(display.right()), display.y, w, h};
}

Rect floating_frame_for(const Rect& tile, const Rect& visible, const std::optional<Rect>& last_floating) {
  if (last_floating && visible.contains_center(*last_floating)) return *last_floating;
  const std::int32_t w = std::max<std::int32_t>(1, tile.width - tile.width / 4);
  const std::int32_t h = std::max<std::int32_t>(1, tile.height - tile.height / 4);
  return Rect{tile.x + (tile.width - w) / 2, tile.y + (tile.height - h) / 2, w, h};
}

}  // namespace velloran::geometry

using velloran::geometry::Axis;
using velloran::geometry::Rect;

fmt::format_context::iterator fmt::formatter<Rect>::format(const Rect& v, fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "Rect", base::field("x", v.x), base::field("y", v.y),
                            base::field("width", v.width), base::field("height", v.height));
}

fmt::format_context::iterator fmt::formatter<Axis>::format(const Axis& v, fmt::format_context& ctx) const {
  return fmt::format_to(ctx.out(), "{}", v == Axis::Horizontal ? "Horizontal" : "Vertical");
}
