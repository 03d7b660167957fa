#include <algorithm>
#include <cmath>
#include <cstring>
#include <rivi_rodu/icon/aaa.hpp>

#include "icon/aaa/fixed.hpp"

namespace rivi_rodu::icon::aaa {

using namespace fixed;
using edge::Edge;
using edge::EdgeKind;
using edge::HEAD;
using edge::NONE;
using edge::TAIL;

namespace {

i32 floor_bound(float v) { return saturating_trunc(std::floor(v)); }
i32 ceil_bound(float v) { return saturating_trunc(std::ceil(v)); }

void sort_and_link(std::vector<Edge>& edges) {
  std::stable_sort(edges.begin() + 2, edges.end(), [](const Edge& a, const Edge& b) {
    if (a.upper_y != b.upper_y) return a.upper_y < b.upper_y;
    if (a.x != b.x) return a.x < b.x;
    return a.dx < b.dx;
  });
  std::size_t prev = HEAD;
  for (std::size_t i = 2; i < edges.size(); ++i) {
    edges[prev].next = i;
    edges[i].prev = prev;
    prev = i;
  }
  edges[prev].next = TAIL;
  edges[TAIL].prev = prev;
  edges[HEAD].prev = NONE;
  edges[TAIL].next = NONE;
}

void advance_to(Edge& e, i32 y) {
  if (i64{y} == i64{e.y} + ONE) {
    e.x = sat_add(e.x, e.dx);
  } else if (y != e.y) {
    e.x = clamp32(i64{e.upper_x} + ((i64{y} - e.upper_y) * e.dx >> 16));
  }
  e.y = y;
}

class Sweep {
 public:
  explicit Sweep(std::vector<Edge>& edges) : e_(edges) {}

  void unlink(std::size_t i) {
    e_[e_[i].prev].next = e_[i].next;
    e_[e_[i].next].prev = e_[i].prev;
  }
  void link_after(std::size_t i, std::size_t after) {
    std::size_t nx = e_[after].next;
    e_[i].prev = after;
    e_[i].next = nx;
    e_[after].next = i;
    e_[nx].prev = i;
  }
  // True when the edge's predecessor would cross it within the next row.
  bool crosses_prev(std::size_t i) const {
    std::size_t p = e_[i].prev;
    return p != HEAD && wadd(e_[p].x, e_[p].dx) > wadd(e_[i].x, e_[i].dx);
  }
  bool too_close_next(std::size_t i, i32 lower_y) const {
    std::size_t nx = e_[i].next;
    if (nx == NONE) return false;
    return e_[nx].upper_y < lower_y && sat_add(e_[i].x, ONE) >= sat_sub(e_[nx].x, sat_abs(e_[nx].dx));
  }
  bool too_close_prev(std::size_t i, i32 lower_y) const {
    std::size_t p = e_[i].prev;
    if (p == NONE) return false;
    return e_[i].upper_y < lower_y && sat_add(e_[p].x, ONE) >= sat_sub(e_[i].x, sat_abs(e_[i].dx));
  }

  std::vector<Edge>& e_;
};

}  // namespace

void fill(const path_geometry::Path& path, bool even_odd, std::uint32_t width, std::uint32_t height,
          std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  const i32 L = floor_bound(path.bounds.left), T = floor_bound(path.bounds.top);
  const i32 R = ceil_bound(path.bounds.right), B = ceil_bound(path.bounds.bottom);
  const i64 x0 = std::max<i64>(L, 0), x1 = std::min<i64>(R, width);
  const i64 y0 = std::max<i64>(T, 0), y1 = std::min<i64>(B, height);
  if (x1 <= x0 || y1 <= y0) return;

  std::vector<Edge> edges = edge::build_edges(path);
  if (edges.size() < 3) return;
  const i64 w = i64{R} - L, h = i64{B} - T;
  if (w > 2048 || h > 2048 || B <= T || w * h > 1048576) return;

  const bool small = x1 - x0 < 33 && ((x1 - x0 + 3) & ~i64{3}) * (y1 - y0) <= 1024;
  blit::Mask mask;
  mask.stride = static_cast<std::size_t>(w);
  mask.left = L;
  mask.top = T;
  mask.bytes.assign(static_cast<std::size_t>(w * h + 2), 0);

  sort_and_link(edges);
  const bool skip_intersect = static_cast<i64>(path.points.size()) > 2 * (y1 - y0);
  Sweep s(edges);
  auto& E = edges;

  const i32 left_clip = wshl(L, 16), right_clip = wshl(R, 16);
  E[HEAD].x = E[HEAD].upper_x = left_clip;
  E[TAIL].x = E[TAIL].upper_x = right_clip;

  i32 y = std::max(E[E[HEAD].next].upper_y, wshl(T, 16));
  i32 next_next_y = I32_MAX;
  std::size_t i = E[HEAD].next;
  for (; E[i].upper_y <= y; i = E[i].next) {
    advance_to(E[i], y);
    if (E[i].lower_y > y) next_next_y = std::min(next_next_y, E[i].lower_y);
  }
  next_next_y = std::min(next_next_y, E[i].upper_y);

  const i32 winding_mask = even_odd ? 1 : -1;
  const i64 max_steps = h * 64 + 128;
  const i32 bottom = wshl(B, 16);
  for (i64 step = 0; step < max_steps; ++step) {
    i32 next_y = std::min(next_next_y, wadd(floor_fixed(y), ONE));
    i32 dh = wsub(next_y, y);
    int shift = 0;
    if (dh & 16384) {
      next_y = wadd(y, 16384);
      shift = 2;
    } else if (dh & 32768) {
      shift = 1;
    }
    const std::uint8_t full_alpha = static_cast<std::uint8_t>((i64{wsub(next_y, y)} * 255 + 32768) >> 16);
    next_next_y = I32_MAX;
    i32 wind = 0;
    bool inside = false;
    i32 left = left_clip;
    i32 left_y_per_x = 0;
    std::size_t left_edge = HEAD;
    i32 prev_x = E[HEAD].x;
    i32 prev_rite = L;

    std::size_t e = E[HEAD].next;
    while (E[e].upper_y <= y) {
      const std::size_t following = E[e].next;
      Edge& edge = E[e];
      wind = wadd(wind, edge.winding);
      const bool inside_now = (wind & winding_mask) != 0;
      auto step_edge = [&] {
        edge.y = next_y;
        edge.x = sat_add(edge.x, edge.dx >> shift);
      };
      if (inside_now && !inside) {
        left = std::max(edge.x, left_clip);
        left_y_per_x = edge.y_per_x;
        left_edge = e;
        step_edge();
      } else if (inside && !inside_now) {
        i32 rite = std::min(right_clip, edge.x);
        step_edge();
        i32 next_left = std::max(left_clip, E[left_edge].x);
        i32 next_rite = std::min(right_clip, edge.x);
        bool too_close = full_alpha == 255 && (prev_rite > floor_int(left) || prev_rite > floor_int(E[left_edge].x) ||
                                               s.too_close_next(e, next_y));
        blit::blit_trapezoid_row(mask, y >> 16, left, rite, next_left, next_rite, left_y_per_x, edge.y_per_x,
                                 full_alpha, too_close);
        prev_rite = ceil_int(std::max(rite, edge.x));
      } else {
        step_edge();
      }
      inside = inside_now;

      while (edge.lower_y <= next_y && edge.kind != EdgeKind::Line) {
        bool more;
        if (edge.kind == EdgeKind::Quad) {
          edge.snapped_x = edge.x;
          edge.snapped_y = edge.y;
          more = edge.update_quad();
        } else {
          edge.cx = edge.x;
          edge.snapped_y = edge.y;
          more = edge.update_cubic();
        }
        if (!more) break;
      }
      if (edge.lower_y <= next_y) {
        s.unlink(e);
      } else {
        next_next_y = std::min(next_next_y, edge.lower_y);
        if (edge.x < prev_x) {
          std::size_t walk = edge.prev;
          while (E[walk].prev != NONE && E[walk].x > edge.x) walk = E[walk].prev;
          if (walk != edge.prev) {
            s.unlink(e);
            s.link_after(e, walk);
          }
        } else {
          prev_x = edge.x;
        }
        if (!skip_intersect && s.crosses_prev(e)) next_next_y = wadd(next_y, 16384);
      }
      e = following;
    }

    if (inside) {
      bool too_close = full_alpha == 255 && s.too_close_prev(left_edge, next_y);
      blit::blit_trapezoid_row(mask, y >> 16, left, right_clip, std::max(left_clip, E[left_edge].x), right_clip,
                               left_y_per_x, 0, full_alpha, too_close);
    }

    y = next_y;
    if (y >= bottom) break;

    // Bring in the edges that start now.
    std::size_t n = e;
    if (E[n].upper_y > y) {
      next_next_y = std::min(next_next_y, E[n].upper_y);
    } else if (E[E[n].prev].x <= E[n].x) {
      std::size_t k = n;
      for (; E[k].upper_y <= y; k = E[k].next) {
        advance_to(E[k], y);
        if (s.crosses_prev(k)) next_next_y = wadd(y, 16384);
        if (E[k].lower_y > y) next_next_y = std::min(next_next_y, E[k].lower_y);
      }
      next_next_y = std::min(next_next_y, E[k].upper_y);
    } else {
      std::size_t start = E[n].prev;
      while (E[start].prev != NONE && E[start].x > E[n].x) start = E[start].prev;
      std::size_t k = n;
      while (E[k].upper_y <= y) {
        const std::size_t following = E[k].next;
        advance_to(E[k], y);
        std::size_t walk = start;
        while (E[walk].next != k && E[E[walk].next].x < E[k].x) walk = E[walk].next;
        if (E[walk].next != k) {
          s.unlink(k);
          s.link_after(k, walk);
        }
        if (s.crosses_prev(k)) next_next_y = wadd(y, 16384);
        std::size_t nx = E[k].next;
        if (nx != NONE && nx != TAIL && wadd(E[k].x, E[k].dx) > wadd(E[nx].x, E[nx].dx)) {
          next_next_y = wadd(y, 16384);
        }
        next_next_y = std::min(next_next_y, E[k].lower_y);
        start = k;
        k = following;
      }
      next_next_y = std::min(next_next_y, E[k].upper_y);
    }
  }

  for (i64 r = y0; r < y1; ++r) {
    const std::uint8_t* src = &mask.bytes[static_cast<std::size_t>((r - T) * w + (x0 - L) + 1)];
    std::uint8_t* dst = &out[static_cast<std::size_t>(r * width + x0)];
    if (small) {
      std::memcpy(dst, src, static_cast<std::size_t>(x1 - x0));
    } else {
      for (i64 c = 0; c < x1 - x0; ++c) {
        std::uint8_t v = src[c];
        dst[c] = v < 8 ? 0 : v > 247 ? 255 : v;
      }
    }
  }
}

}  // namespace rivi_rodu::icon::aaa
