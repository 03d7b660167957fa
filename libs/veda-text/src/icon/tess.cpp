#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/tess.hpp>

#include "painter_common.hpp"

namespace rivi_rodu::icon::convex::geom {

namespace {

constexpr float FLAT_SQD = 0.2f * 0.2f;
constexpr std::uint32_t MAX_BUDGET_LOG2 = 10;

std::uint32_t budget_of(float h) {
  if (!(h > 1)) return 1;
  if (!std::isfinite(h)) return 1u << MAX_BUDGET_LOG2;
  int e = 0;
  float m = std::frexp(h, &e);  // h = m·2^e, m in [0.5, 1)
  if (m == 0.5f) --e;           // exactly a power of two
  const auto k = std::min<std::uint32_t>(static_cast<std::uint32_t>(e + 3) / 4, MAX_BUDGET_LOG2);
  return 1u << k;
}

}  // namespace

float segment_distance_sqd(V p, V a, V b) {
  V u = b - a, v = p - a;
  float uv = u.dot(v);
  if (uv <= 0) return v.length_sqd();
  float uu = u.length_sqd();
  if (uv > uu) return (p - b).length_sqd();
  float c = u.cross(v);
  float q = c * c / uu;
  return std::isfinite(q) ? q : v.length_sqd();
}

std::uint32_t quadratic_budget(V p0, V p1, V p2) {
  return budget_of((p0 - p1 * 2 + p2).length_sqd() * 1.5625f);
}

std::uint32_t cubic_budget(V p0, V p1, V p2, V p3) {
  float a = (p0 - p1 * 2 + p2).length_sqd(), b = (p1 - p2 * 2 + p3).length_sqd();
  return budget_of(std::max(a, b) * 14.0625f);
}

void quadratic_points(std::vector<V>& out, std::uint32_t budget, V p0, V p1, V p2) {
  if (budget < 2 || segment_distance_sqd(p1, p0, p2) < FLAT_SQD) {
    out.push_back(p2);
    return;
  }
  V q0 = detail::midpoint(p0, p1), q1 = detail::midpoint(p1, p2), r = detail::midpoint(q0, q1);
  quadratic_points(out, budget / 2, p0, q0, r);
  quadratic_points(out, budget / 2, r, q1, p2);
}

void cubic_points(std::vector<V>& out, std::uint32_t budget, V p0, V p1, V p2, V p3) {
  if (budget < 2 || (segment_distance_sqd(p1, p0, p3) < FLAT_SQD && segment_distance_sqd(p2, p0, p3) < FLAT_SQD)) {
    out.push_back(p3);
    return;
  }
  V a = detail::midpoint(p0, p1), b = detail::midpoint(p1, p2), c = detail::midpoint(p2, p3);
  V ab = detail::midpoint(a, b), bc = detail::midpoint(b, c), m = detail::midpoint(ab, bc);
  cubic_points(out, budget / 2, p0, a, ab, m);
  cubic_points(out, budget / 2, m, bc, c, p3);
}

}  // namespace rivi_rodu::icon::convex::geom

namespace rivi_rodu::icon::convex::tess {

namespace {

using geom::V;
using detail::CLOSE_SQD;

constexpr float COLLINEAR_LIMIT = 1.0f / 16.0f;
constexpr float SMOOTH_DOT = 0.8f;
constexpr int MOST_INSET_RINGS = 8;

enum class Curve : std::uint8_t { Corner = 0, Unsettled = 1, Smooth = 2 };

struct RingPt {
  V norm;
  V bisector;
  std::uint32_t index = 0;
  std::uint32_t edge = 0;
};
using Ring = std::vector<RingPt>;

bool close_to(V a, V b) { return a.distance_to_sqd(b) < CLOSE_SQD; }

V scaled_to(V v, float length) {
  v.set_length(length);
  return v;
}

class Tess {
 public:
  Tess(LineJoin join, float miter_limit) : miter_limit_(miter_limit), join_(join) {}

  std::optional<Mesh> run(std::span<const El> els, const IconTransform& ts, float width);

 private:
  std::uint32_t add_pt(bool movable, Curve c, V p, float coverage) {
    pts_.push_back(p);
    coverage_.push_back(coverage);
    movable_.push_back(movable);
    curve_.push_back(c);
    return static_cast<std::uint32_t>(pts_.size() - 1);
  }
  void pop_pt() {
    pts_.pop_back();
    coverage_.pop_back();
    movable_.pop_back();
    curve_.pop_back();
  }
  void add_tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a == b || b == c || a == c) return;
    indices_.insert(indices_.end(), {a, b, c});
  }
  V orth(V v, int side) const { return side == 1 ? V{-v.y, v.x} : V{v.y, -v.x}; }
  V outward(V d) const { return detail::normalized(orth(d, side_)); }

  // Whether b lies within the remaining collinear allowance of the line a–p, between them.
  bool nearly_between(V a, V b, V p) {
    V ac = p - a;
    V n = detail::normalized(V{ac.y, -ac.x});
    float d = std::fabs(n.dot(b) - n.dot(a));
    if (linear_error_ + d < COLLINEAR_LIMIT && ac.dot(b - a) > 0 && ac.dot(p - b) > 0) {
      linear_error_ += d;
      return true;
    }
    return false;
  }

  void line_to(Curve c, V p);
  void quad_to(V p0, V p1, V p2);
  void cubic_to(V p0, V p1, V p2, V p3);
  void flattened_to(const std::vector<V>& pts);
  void compute_normals();
  V bisector_of(V cur, V prev) const;
  void init_ring(Ring& ring) const;
  void outer_ring(const Ring& ring, float outset, float coverage, Ring& out);
  std::optional<Ring> inset_rings(const Ring& ring, float d0, float dt, float ct);

  std::vector<V> pts_;
  std::vector<float> coverage_;
  std::vector<bool> movable_;
  std::vector<Curve> curve_;
  std::vector<V> norms_;
  std::vector<V> bisectors_;
  std::vector<std::uint32_t> indices_;
  int side_ = 0;
  float miter_limit_;
  float linear_error_ = 0;
  LineJoin join_;
};

void Tess::line_to(Curve c, V p) {
  if (!pts_.empty() && close_to(p, pts_.back())) return;
  if (pts_.size() >= 2) {
    if (nearly_between(pts_[pts_.size() - 2], pts_.back(), p)) {
      pop_pt();
      if (close_to(p, pts_.back())) return;
    } else {
      linear_error_ = 0;
    }
  } else {
    linear_error_ = 0;
  }
  add_pt(false, c, p, 1);
}

void Tess::flattened_to(const std::vector<V>& pts) {
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) line_to(Curve::Smooth, pts[i]);
  if (!pts.empty()) line_to(pts.size() == 1 ? Curve::Corner : Curve::Unsettled, pts.back());
}

void Tess::quad_to(V p0, V p1, V p2) {
  std::vector<V> flat;
  geom::quadratic_points(flat, geom::quadratic_budget(p0, p1, p2), p0, p1, p2);
  flattened_to(flat);
}

void Tess::cubic_to(V p0, V p1, V p2, V p3) {
  std::vector<V> flat;
  geom::cubic_points(flat, geom::cubic_budget(p0, p1, p2, p3), p0, p1, p2, p3);
  flattened_to(flat);
}

V Tess::bisector_of(V cur, V prev) const {
  V b = cur + prev;
  if (b.normalize()) return -b;
  return detail::normalized(orth(cur, -side_) + orth(prev, side_));
}

void Tess::compute_normals() {
  const std::size_t n = pts_.size();
  norms_.assign(n, V{});
  bisectors_.assign(n, V{});
  if (n == 2) {
    side_ = -1;
    V d = pts_[1] - pts_[0];
    V nn = detail::normalized(V{d.y, -d.x});
    norms_ = {nn, -nn};
    return;
  }
  V d0 = pts_[1] - pts_[0], dl = pts_[0] - pts_[n - 1];
  side_ = d0.x * dl.y > d0.y * dl.x ? 1 : -1;
  for (std::size_t i = 0; i + 1 < n; ++i) norms_[i] = outward(pts_[i + 1] - pts_[i]);
  norms_[n - 1] = outward(dl);
  for (std::size_t cur = 0; cur < n; ++cur) {
    const std::size_t prev = cur == 0 ? n - 1 : cur - 1;
    bisectors_[cur] = bisector_of(norms_[cur], norms_[prev]);
    if (curve_[prev] == Curve::Unsettled) {
      if (curve_[cur] == Curve::Corner) {
        curve_[prev] = Curve::Corner;
      } else {
        Curve settled = std::fabs(norms_[cur].dot(norms_[prev])) > SMOOTH_DOT ? Curve::Smooth : Curve::Corner;
        curve_[prev] = curve_[cur] = settled;
      }
    }
  }
}

void Tess::init_ring(Ring& ring) const {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t next = i + 1 == n ? 0 : i + 1;
    ring[i].norm = outward(pts_[ring[next].index] - pts_[ring[i].index]);
  }
  for (std::size_t cur = 0; cur < n; ++cur) {
    const std::size_t prev = cur == 0 ? n - 1 : cur - 1;
    ring[cur].bisector = bisector_of(ring[cur].norm, ring[prev].norm);
  }
}

void Tess::outer_ring(const Ring& ring, float outset, float coverage, Ring& out) {
  const std::size_t n = ring.size();
  if (n == 0) return;
  std::uint32_t first = 0, last = 0;
  for (std::size_t cur = 0; cur < n; ++cur) {
    const std::size_t prev = cur == 0 ? n - 1 : cur - 1;
    const std::uint32_t o = ring[cur].index;
    const V p = pts_[o];
    const Curve c = curve_[o];
    const V na = ring[prev].norm, nb = ring[cur].norm;
    const std::uint32_t p1 = add_pt(false, c, p + na * outset, coverage);
    out.push_back({{}, {}, p1, o});
    std::uint32_t p2 = p1;
    const V perp2 = p + nb * outset;
    if (!close_to(perp2, pts_[p1])) {
      p2 = add_pt(false, c, perp2, coverage);
      const float dot = na.dot(nb);
      // A join point m between p1 and p2, or a bevel when there is none.
      auto join_through = [&](V m_pos) {
        if (close_to(m_pos, pts_[p1])) return false;
        const std::uint32_t m = add_pt(false, Curve::Corner, m_pos, coverage);
        out.push_back({{}, {}, m, o});
        add_tri(o, p1, m);
        add_tri(o, m, p2);
        return true;
      };
      if (c == Curve::Smooth) {
        if (dot < SMOOTH_DOT) {
          join_through(p + scaled_to(ring[cur].bisector, -outset));
        } else {
          add_tri(o, p1, p2);
        }
      } else if (join_ == LineJoin::Miter) {
        const float q = std::max((1 + dot) * 0.5f, 0.0f);
        const float l2 = outset * outset / q;
        const float limit = outset * miter_limit_;
        if (l2 > limit * limit || !join_through(p + scaled_to(ring[cur].bisector, -std::sqrt(l2)))) {
          add_tri(o, p1, p2);
        }
      } else {
        add_tri(o, p1, p2);
      }
      out.push_back({{}, {}, p2, o});
    }
    if (cur == 0) {
      first = p1;
    } else {
      const std::uint32_t q = ring[prev].index;
      add_tri(q, p1, o);
      add_tri(q, last, p1);
    }
    last = p2;
  }
  add_tri(ring[n - 1].index, first, ring[0].index);
  add_tri(ring[n - 1].index, last, first);
}

std::optional<Ring> Tess::inset_rings(const Ring& start_ring, float d0, float dt, float ct) {
  if (start_ring.size() < 3) return std::nullopt;
  Ring ring = start_ring;
  struct Candidate {
    std::optional<std::uint32_t> origin;
    V pos;
    std::uint32_t edge = 0;
    bool needs_new = false;
  };
  for (int pass = 0; pass < MOST_INSET_RINGS; ++pass) {
    const std::size_t n = ring.size();
    if (n < 3) return std::nullopt;
    // The nearest crossing of neighbouring bisectors sets how deep this ring may go.
    bool found = false;
    std::size_t best = 0;
    float best_depth = 0, best_t = 0;
    for (std::size_t cur = 0; cur < n; ++cur) {
      const std::size_t next = cur + 1 == n ? 0 : cur + 1;
      const V b0 = ring[cur].bisector, b1 = ring[next].bisector;
      const float denom = b0.cross(b1);
      if (std::fabs(denom) <= detail::NEAR_ZERO) continue;
      const V w = pts_[ring[next].index] - pts_[ring[cur].index];
      const float t = w.cross(b1) / denom;
      if (!std::isfinite(t) || t <= 0) continue;
      const float depth = -t * ring[cur].norm.dot(b0);
      if (!found || depth < best_depth) {
        found = true;
        best = cur;
        best_depth = depth;
        best_t = t;
      }
    }
    if (!found) return std::nullopt;
    const V x = pts_[ring[best].index] + ring[best].bisector * best_t;
    const std::uint32_t be = ring[best].edge;
    float depth = -norms_[be].dot(x - pts_[be]);
    bool done = false;
    if (depth >= dt) {
      depth = dt;
      done = true;
    }

    std::vector<Candidate> cands;
    std::vector<std::size_t> to_cand(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const RingPt& rp = ring[k];
      const V nn = norms_[rp.edge], b = rp.bisector;
      const float bn = b.dot(nn);
      if (std::fabs(bn) <= detail::NEAR_ZERO) return std::nullopt;
      const float u = (pts_[rp.edge] - pts_[rp.index]).dot(nn) / bn;
      if (!std::isfinite(u)) return std::nullopt;
      V foot = pts_[rp.index];
      if (std::fabs(u) > detail::NEAR_ZERO) {
        if (u > 0) return std::nullopt;
        foot = foot + b * u;
      }
      const V pos = foot + b * (-depth / bn);
      const Candidate fresh{rp.index, pos, rp.edge, !movable_[rp.index]};
      auto fuse_last = [&] {
        cands.back().edge = rp.edge;
        cands.back().origin.reset();
        cands.back().needs_new = true;
        to_cand[k] = cands.size() - 1;
      };
      auto fuse_first = [&] {
        cands.front().origin.reset();
        cands.front().needs_new = true;
        to_cand[k] = 0;
      };
      if (k == 0) {
        cands.push_back(fresh);
        to_cand[k] = 0;
      } else if (k + 1 < n) {
        if (close_to(pos, cands.back().pos)) {
          fuse_last();
        } else {
          cands.push_back(fresh);
          to_cand[k] = cands.size() - 1;
        }
      } else {
        const bool near_last = close_to(pos, cands.back().pos), near_first = close_to(pos, cands.front().pos);
        if (!near_last && !near_first) {
          cands.push_back(fresh);
          to_cand[k] = cands.size() - 1;
        } else if (near_last && !near_first) {
          fuse_last();
        } else if (near_first && !near_last) {
          fuse_first();
        } else if (close_to(cands.front().pos, cands.back().pos)) {
          const std::size_t joined = to_cand[n - 2];
          for (std::size_t j = n - 1; j-- > 0 && to_cand[j] == joined;) to_cand[j] = 0;
          if (cands.size() > 1) cands.pop_back();
          fuse_first();
        } else {
          fuse_last();
        }
      }
    }

    float cov = ct;
    if (std::fabs(d0 - dt) > detail::NEAR_ZERO) cov = std::clamp((depth - d0) / (dt - d0) * (ct - 1) + 1, 0.0f, 1.0f);

    Ring next_ring;
    std::vector<std::uint32_t> cand_vertex(cands.size());
    for (std::size_t i = 0; i < cands.size(); ++i) {
      const Candidate& c = cands[i];
      std::uint32_t v;
      if (pass == 0 || !c.origin || c.needs_new) {
        v = add_pt(c.origin.has_value(), Curve::Corner, c.pos, cov);
      } else {
        v = *c.origin;
        pts_[v] = c.pos;
        coverage_[v] = ct;
      }
      cand_vertex[i] = v;
      next_ring.push_back({{}, {}, v, c.edge});
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t next = k + 1 == n ? 0 : k + 1;
      const std::uint32_t mk = cand_vertex[to_cand[k]], mn = cand_vertex[to_cand[next]];
      add_tri(ring[k].index, ring[next].index, mn);
      add_tri(ring[k].index, mn, mk);
    }
    if (done || next_ring.size() < 3) {
      if (next_ring.size() < 3) return std::nullopt;
      init_ring(next_ring);
      return next_ring;
    }
    init_ring(next_ring);
    ring = std::move(next_ring);
  }
  return std::nullopt;
}

std::optional<Mesh> Tess::run(std::span<const El> els, const IconTransform& ts, float width) {
  // Collect: every subpath feeds one outline.
  V current{}, start{};
  bool drew = false;
  auto close_subpath = [&] {
    if (drew && current != start) line_to(Curve::Corner, start);
  };
  for (const El& el : els) {
    switch (el.kind) {
      case El::Kind::Move:
        close_subpath();
        start = current = detail::apply(ts, el.p[0]);
        drew = false;
        break;
      case El::Kind::Line: {
        V end = detail::apply(ts, el.p[0]);
        if (end != current) line_to(Curve::Corner, end);
        drew = true;
        current = end;
        break;
      }
      case El::Kind::Quad: {
        V c = detail::apply(ts, el.p[0]), end = detail::apply(ts, el.p[1]);
        if (c != current || end != current) quad_to(current, c, end);
        drew = true;
        current = end;
        break;
      }
      case El::Kind::Cubic: {
        V c1 = detail::apply(ts, el.p[0]), c2 = detail::apply(ts, el.p[1]), end = detail::apply(ts, el.p[2]);
        if (c1 != current || c2 != current || end != current) cubic_to(current, c1, c2, end);
        drew = true;
        current = end;
        break;
      }
      case El::Kind::Conic: {
        V c = detail::apply(ts, el.p[0]), end = detail::apply(ts, el.p[1]);
        if (c != current || end != current) {
          std::vector<V> quads = conic_quads(current, c, end, el.w);
          V from = current;
          for (std::size_t i = 0; i + 1 < quads.size(); i += 2) {
            quad_to(from, quads[i], quads[i + 1]);
            from = quads[i + 1];
          }
        }
        drew = true;
        current = end;
        break;
      }
      case El::Kind::Close:
        close_subpath();
        drew = false;
        current = start;
        break;
    }
  }
  close_subpath();

  // Clean the wrap-around.
  if (pts_.size() < 2) return std::nullopt;
  if (close_to(pts_.back(), pts_.front())) pop_pt();
  linear_error_ = 0;
  while (pts_.size() >= 3) {
    const std::size_t n = pts_.size();
    if (nearly_between(pts_[n - 2], pts_[n - 1], pts_[0])) {
      pop_pt();
    } else if (nearly_between(pts_[n - 1], pts_[0], pts_[1])) {
      pts_[0] = pts_[n - 1];
      coverage_[0] = coverage_[n - 1];
      movable_[0] = movable_[n - 1];
      curve_[0] = curve_[n - 1];
      pop_pt();
    } else {
      break;
    }
  }
  if (pts_.size() < 2) return std::nullopt;

  compute_normals();
  Ring initial;
  for (std::uint32_t i = 0; i < pts_.size(); ++i) initial.push_back({norms_[i], bisectors_[i], i, i});

  const float s = std::max(std::sqrt(ts.a * ts.a + ts.b * ts.b), std::sqrt(ts.c * ts.c + ts.d * ts.d));
  const float h = width * s * 0.5f - 0.5f;
  Ring stroke_ring;
  outer_ring(initial, h, 1, stroke_ring);
  init_ring(stroke_ring);
  Ring outer_aa;
  outer_ring(stroke_ring, 1, 0, outer_aa);
  bisectors_.clear();
  if (initial.size() >= 3) {
    if (auto inner = inset_rings(initial, 0, h, 1)) inset_rings(*inner, h, h + 1, 0);
  }
  return Mesh{std::move(pts_), std::move(coverage_), std::move(indices_)};
}

}  // namespace

std::optional<Mesh> stroke(std::span<const El> els, const IconTransform& ts, LineJoin join, float width,
                           float miter_limit) {
  return Tess(join, miter_limit).run(els, ts, width);
}

}  // namespace rivi_rodu::icon::convex::tess
