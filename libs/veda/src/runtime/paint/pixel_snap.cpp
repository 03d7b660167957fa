#include <veda/runtime/paint/pixel_snap.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace veda::runtime::paint::pixel_snap {

namespace {

constexpr float NEAR_EDGE = 1.0f / 64;
constexpr float LAYER_STILL = 1.0f / 256;
constexpr float SETTLE_SECONDS = 0.1f;
constexpr std::uint32_t GLIDE_LIFE = 119;

float q64(float x) { return round_away(x * 64) / 64; }
float whole(float x) { return std::floor(x + 0.5f); }

float agreement_of(const Edges& painted, const Edges& reference) {
  float d = 0;
  for (int e = 0; e < 4; ++e) d = std::max(d, std::fabs(painted[e] - reference[e]));
  return std::clamp((1 - d) / 0.9375f, 0.0f, 1.0f);
}

Edges less_origin(const Edges& r, Point o) { return {r[0] - o[0], r[1] - o[1], r[2] - o[0], r[3] - o[1]}; }

// One axis of the rule: lo and hi of the rest position relative to the origin.
struct AxisSnap {
  float drawn_lo, drawn_hi, raw_lo, raw_hi, snapped_lo, snapped_hi;
  bool narrow;
};

AxisSnap axis_rule(float lo, float hi, float off_lo, float off_hi, float origin, const Payload* parent, int axis,
                   bool centring) {
  AxisSnap out{};
  out.raw_lo = q64(lo);
  out.raw_hi = q64(hi);
  if (out.raw_hi - out.raw_lo < 0.5f) {
    out.narrow = true;
    out.snapped_lo = out.raw_lo;
    out.snapped_hi = out.raw_hi;
    out.drawn_lo = lo + off_lo + origin;
    out.drawn_hi = hi + off_hi + origin;
    return out;
  }
  std::optional<std::array<float, 2>> centred;
  if (centring && parent) centred = resting(*parent, axis, out.raw_lo, out.raw_hi);
  if (centred) {
    out.snapped_lo = (*centred)[0];
    out.snapped_hi = (*centred)[1];
  } else {
    out.snapped_lo = whole(out.raw_lo);
    out.snapped_hi = std::max(whole(out.raw_hi), out.snapped_lo + 1);
  }
  const float o = whole(origin);
  out.drawn_lo = off_lo + o + out.snapped_lo;
  out.drawn_hi = off_hi + o + out.snapped_hi;
  return out;
}

Snapped snap_with(const Edges& rect, const Edges& offset, Point origin, const Payload* parent, bool centring) {
  Snapped s;
  for (int axis = 0; axis < 2; ++axis) {
    const int lo = axis, hi = axis + 2;
    const auto a = axis_rule(rect[lo] - offset[lo] - origin[axis], rect[hi] - offset[hi] - origin[axis], offset[lo],
                             offset[hi], origin[axis], parent, axis, centring);
    s.drawn[lo] = a.drawn_lo;
    s.drawn[hi] = a.drawn_hi;
    s.rest_raw[lo] = a.raw_lo;
    s.rest_raw[hi] = a.raw_hi;
    s.rest_snapped[lo] = a.snapped_lo;
    s.rest_snapped[hi] = a.snapped_hi;
  }
  return s;
}

}  // namespace

std::uint64_t mix(std::uint64_t h, std::uint64_t word) { return (std::rotl(h, 5) ^ word) * 0x517cc1b727220a95ull; }

void Inherit::hash_bits(std::uint64_t& h) const {
  h = mix(h, flags_1);
  h = mix(h, flags_2);
  for (float v : values) h = mix(h, std::bit_cast<std::uint32_t>(v));
  h = mix(h, layer);
  h = mix(h, payload ? 1 : 0);
  if (!payload) return;
  for (const Edges* group : {&payload->rest_raw, &payload->rest_snapped, &payload->moving_raw, &payload->drawn,
                             &payload->progress})
    for (float v : *group) h = mix(h, std::bit_cast<std::uint32_t>(v));
}

std::optional<std::array<float, 2>> resting(const Payload& parent, int axis, float lo, float hi) {
  const float s_lo = parent.rest_snapped[axis], s_hi = parent.rest_snapped[axis + 2];
  if (s_lo != std::floor(s_lo) || s_hi != std::floor(s_hi)) return std::nullopt;
  const float inset_lo = lo - parent.rest_raw[axis], inset_hi = parent.rest_raw[axis + 2] - hi;
  if (!(std::fabs(inset_lo - inset_hi) < 1.0f / 16)) return std::nullopt;
  const float v = std::floor(((s_hi - s_lo) - (hi - lo)) * 0.5f + 0.5f);
  if ((s_hi - s_lo) - 2 * v < 1) return std::nullopt;
  return std::array<float, 2>{s_lo + v, s_hi - v};
}

Snapped snap(const Edges& rect, const Edges& offset, Point origin, const Payload* inherit) {
  return snap_with(rect, offset, origin, inherit, true);
}

void Glides::begin_frame(Point extent, double now) {
  ++frame_;
  now_ = now;
  extent_ = extent;
  snaps_.clear();
  settling_ = false;
  std::erase_if(glides_, [&](const auto& e) { return frame_ - e.second.stamp > GLIDE_LIFE; });
  std::erase_if(layers_, [&](const auto& e) { return frame_ - e.second.stamp > GLIDE_LIFE; });
}

Result Glides::at_rest(types::NodeId node, const Edges& rect, Point origin, const Payload* inherit) {
  if (inherit && inherit->progress != Edges{}) {
    const Edges rel = less_origin(rect, origin);
    bool centred = false;
    for (int axis = 0; axis < 2 && !centred; ++axis)
      centred = resting(*inherit, axis, q64(rel[axis]), q64(rel[axis + 2])).has_value();
    if (centred) return glide(node, Motion{{}, rect, 1.0f}, rect, origin, inherit);
  }
  if (!glides_.empty()) glides_.erase(node);
  const Snapped s = snap_with(rect, {}, origin, inherit, true);
  Result r;
  r.drawn = s.drawn;
  r.payload = Payload{s.rest_raw, s.rest_snapped, s.rest_raw, s.rest_snapped, {}};
  return r;
}

Result Glides::glide(types::NodeId node, const Motion& motion, const Edges& rect, Point origin,
                     const Payload* inherit) {
  const Edges moving = less_origin(rect, origin);
  const Edges& offset = motion.offsets;
  // The rest position, snapped every frame.
  Edges rest_raw{}, rest_snapped{}, rest_corr{};
  std::array<bool, 2> narrow{};
  for (int axis = 0; axis < 2; ++axis) {
    const int lo = axis, hi = axis + 2;
    const auto a = axis_rule(moving[lo] - offset[lo], moving[hi] - offset[hi], 0, 0, 0, inherit, axis, true);
    rest_raw[lo] = a.raw_lo;
    rest_raw[hi] = a.raw_hi;
    rest_snapped[lo] = a.snapped_lo;
    rest_snapped[hi] = a.snapped_hi;
    narrow[axis] = a.narrow;
  }
  for (int e = 0; e < 4; ++e) rest_corr[e] = rest_snapped[e] - rest_raw[e];

  Edges start_corr{}, start_off = offset;
  const auto found = glides_.find(node);
  if (found != glides_.end() && found->second.target == motion.target && found->second.tag == motion.tag) {
    const Glide& g = found->second;
    start_corr = g.start_correction;
    start_off = g.start_offset;
    if (inherit && inherit->rest_raw != g.parent_rest)
      for (int e = 0; e < 4; ++e)
        if (std::fabs(g.start_offset[e]) <= NEAR_EDGE)
          start_corr[e] = g.rest_correction[e] + g.progress[e] * (g.start_correction[e] - g.rest_correction[e]);
  } else if (found != glides_.end()) {
    // Retargeted mid-flight: restart from the correction in force now.
    const Glide& g = found->second;
    for (int e = 0; e < 4; ++e) {
      const float p = std::fabs(g.start_offset[e]) > NEAR_EDGE
                          ? std::clamp((moving[e] - g.rest_raw[e]) / g.start_offset[e], -1.0f, 1.0f)
                          : g.progress[e];
      start_corr[e] = g.rest_correction[e] + (g.start_correction[e] - g.rest_correction[e]) * p;
    }
  } else {
    for (int axis = 0; axis < 2; ++axis) {
      const int lo = axis, hi = axis + 2;
      const float raw_lo = q64(moving[lo]), raw_hi = q64(moving[hi]);
      if (raw_hi - raw_lo < 0.5f) continue;
      const float s_lo = whole(raw_lo);
      start_corr[lo] = s_lo - raw_lo;
      start_corr[hi] = std::max(whole(raw_hi), s_lo + 1) - raw_hi;
      if (!inherit) continue;
      const float w = std::fabs((moving[lo] - inherit->moving_raw[lo]) - (inherit->moving_raw[hi] - moving[hi]));
      const float p_lo = inherit->drawn[lo], p_hi = inherit->drawn[hi];
      const float v = std::floor(((p_hi - p_lo) - (raw_hi - raw_lo)) * 0.5f + 0.5f);
      if (w < 1 && (p_hi - p_lo) - 2 * v >= 1) {
        start_corr[lo] += (p_lo + v - raw_lo - start_corr[lo]) * (1 - w);
        start_corr[hi] += (p_hi - v - raw_hi - start_corr[hi]) * (1 - w);
      }
    }
  }

  Edges progress{}, drawn{};
  const float ox = whole(origin[0]), oy = whole(origin[1]);
  for (int e = 0; e < 4; ++e) {
    progress[e] = std::fabs(start_off[e]) > NEAR_EDGE ? std::clamp(offset[e] / start_off[e], -1.0f, 1.0f)
                                                      : (inherit ? inherit->progress[e] : 0.0f);
    const float corr = rest_corr[e] + (start_corr[e] - rest_corr[e]) * progress[e];
    drawn[e] = narrow[e % 2] ? rect[e] : offset[e] + (e % 2 == 0 ? ox : oy) + rest_raw[e] + corr;
  }
  Glide& g = glides_[node];
  g = Glide{motion.target, rest_raw, start_corr, rest_corr, start_off, progress,
            inherit ? inherit->rest_raw : Edges{}, motion.tag, frame_};
  Result r;
  r.drawn = drawn;
  r.payload = Payload{rest_raw, rest_snapped, moving, {drawn[0] - ox, drawn[1] - oy, drawn[2] - ox, drawn[3] - oy},
                      progress};
  return r;
}

std::uint32_t Glides::layer(types::NodeId node, const std::pair<Edges, Edges>& rects, Point origin, bool instant) {
  const Edges r = less_origin(rects.first, origin);
  auto [it, fresh] = layers_.try_emplace(node);
  Layer& l = it->second;
  if (fresh) {
    l.last = r;
    l.moved_at = -std::numeric_limits<double>::infinity();
  }
  float m = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const float last_w = l.last[axis + 2] - l.last[axis];
    const float scale = std::fabs(last_w) > 0.001f ? (r[axis + 2] - r[axis]) / last_w : 1.0f;
    const float off = r[axis] - l.last[axis] * scale;
    m = std::max({m, std::fabs(off), std::fabs(off + (scale - 1) * extent_[axis])});
  }
  const auto settle_weight = [&] {
    const float t = instant ? 1.0f
                            : std::clamp(static_cast<float>((now_ - l.moved_at) / SETTLE_SECONDS), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
  };
  float w = 0;
  if (m <= LAYER_STILL) {
    l.settling = 1;
    w = settle_weight();
    if (w == 1) l.a = l.b = Snapshot{r, 0};
  } else {
    if (l.settling != 0) {
      const float old = settle_weight();
      Snapshot snaps[3] = {{l.last, old}, {l.a.rect, l.a.weight * (1 - old)}, {l.b.rect, l.b.weight * (1 - old)}};
      std::sort(std::begin(snaps), std::end(snaps), [](const Snapshot& x, const Snapshot& y) {
        return std::bit_cast<std::int32_t>(x.weight) > std::bit_cast<std::int32_t>(y.weight);
      });
      l.a = snaps[0];
      l.b = snaps[1];
    }
    l.last = r;
    l.settling = 0;
    l.moved_at = now_;
  }
  l.stamp = frame_;
  const auto mapping = [&](const Snapshot& s) -> Mapping {
    if (!(s.weight > 0)) return IDENTITY;
    Mapping out{};
    for (int axis = 0; axis < 2; ++axis) {
      const float cur = r[axis + 2] - r[axis];
      const float scale = std::fabs(cur) <= 0.001f ? 1.0f : (s.rect[axis + 2] - s.rect[axis]) / cur;
      out[axis * 2] = scale;
      out[axis * 2 + 1] = s.rect[axis] - r[axis] * scale;
    }
    out[4] = s.weight * (1 - w);
    return out;
  };
  snaps_.push_back(LayerSnap{mapping(l.a), mapping(l.b), origin, w, agreement_of(rects.first, rects.second)});
  return static_cast<std::uint32_t>(snaps_.size());
}

Result Glides::snapped(types::NodeId node, const Motion* motion, const std::pair<Edges, Edges>& rects,
                       Point origin, std::uint32_t layer, const Payload* inherit, float factor) {
  const Edges& painted = rects.first;
  const Edges& reference = rects.second;
  Result out;
  if (layer == 0 || layer > snaps_.size()) {
    const float a = agreement_of(painted, reference);
    if (a <= 0) {
      out.drawn = painted;
      return out;
    }
    const Payload* parent = a >= 1 ? inherit : nullptr;
    Result s = motion ? glide(node, *motion, reference, origin, parent) : at_rest(node, reference, origin, parent);
    for (int e = 0; e < 4; ++e) out.drawn[e] = painted[e] + (s.drawn[e] - painted[e]) * a;
    if (a >= 1) out.payload = s.payload;
    return out;
  }
  const LayerSnap l = snaps_[layer - 1];
  const float agree = l.agreement, w = l.settle;
  Edges box = painted;
  if (agree > 0 && w < 1) {
    Edges s{};
    if (!motion) s = at_rest(node, reference, origin, nullptr).drawn;
    else if (w == 0) s = glide(node, *motion, reference, origin, nullptr).drawn;
    else s = snap(reference, motion->offsets, origin, nullptr).drawn;
    for (int e = 0; e < 4; ++e) box[e] = painted[e] + (s[e] - painted[e]) * agree * (1 - w);
  }
  const Point at{l.origin[0] + factor * (origin[0] - l.origin[0]), l.origin[1] + factor * (origin[1] - l.origin[1])};
  float moved = 0;
  if (agree < 1)
    for (const Mapping* map : {&l.a, &l.b}) {
      if (!((*map)[4] > 0)) continue;
      Edges mapped{};
      for (int e = 0; e < 4; ++e) {
        const int axis = e % 2;
        mapped[e] = (painted[e] - l.origin[axis]) * (*map)[axis * 2] + (*map)[axis * 2 + 1] + l.origin[axis];
      }
      const Edges s = snap_with(mapped, {}, at, nullptr, false).drawn;
      float d = 0;
      for (int e = 0; e < 4; ++e) d = std::max(d, std::fabs(painted[e] - mapped[e]));
      const float closeness = std::clamp(1 - d, 0.0f, 1.0f);
      for (int e = 0; e < 4; ++e) {
        const float c = (s[e] - mapped[e]) * (1 - agree) * (*map)[4] * closeness;
        box[e] += c;
        moved = std::max(moved, std::fabs(c));
      }
    }
  Edges fresh{};
  if (w > 0 && motion) {
    Motion scaled = *motion;
    for (float& v : scaled.offsets) v *= factor;
    fresh = glide(node, scaled, painted, at, nullptr).drawn;
  } else if (w > 0) {
    fresh = at_rest(node, painted, at, nullptr).drawn;
  } else {
    fresh = snap_with(painted, {}, at, nullptr, false).drawn;
  }
  if (w == 1) {
    out.drawn = fresh;
    return out;
  }
  for (int e = 0; e < 4; ++e) {
    out.drawn[e] = box[e] + (fresh[e] - painted[e]) * w;
    moved = std::max(moved, (1 - w) * std::fabs(fresh[e] - painted[e]));
  }
  if (moved > 1.0f / 128) settling_ = true;
  return out;
}

}  // namespace veda::runtime::paint::pixel_snap
