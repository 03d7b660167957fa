#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/paint.hpp>

#include "scan.hpp"

namespace rivi_rodu::icon::anim {

namespace scan = parse::scan;

namespace {

constexpr float EPS = 0.000001f;

IconTransform compose(const IconTransform& m, const IconTransform& s) {
  return {m.a * s.a + m.c * s.b, m.b * s.a + m.d * s.b, m.a * s.c + m.c * s.d,
          m.b * s.c + m.d * s.d, m.a * s.e + m.c * s.f + m.e, m.b * s.e + m.d * s.f + m.f};
}

// A combined transform the painters can take.
bool drawable(const IconTransform& m) {
  for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v)) return false;
  }
  return std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)}) <= 4096 &&
         std::max(std::fabs(m.e), std::fabs(m.f)) <= 65536;
}

float with_override(float v, const Override& o) {
  switch (o.mode) {
    case OverrideMode::Replace:
      return o.value;
    case OverrideMode::Add:
      return v + o.value;
    case OverrideMode::Unset:
      break;
  }
  return v;
}

std::optional<float> with_override(std::optional<float> v, const Override& o) {
  switch (o.mode) {
    case OverrideMode::Replace:
      return o.value;
    case OverrideMode::Add:
      return v.value_or(0.0f) + o.value;
    case OverrideMode::Unset:
      break;
  }
  return v;
}

float opacity_of(float own, const NodeOverrides& o) {
  return scan::clampf(with_override(own, o.at(AnimAttr::Opacity)), 0, 1);
}

// The segment of a continuous track that holds progress p.
std::size_t segment_at(const parse::Track& t, float p) {
  std::size_t i = 0;
  while (i + 2 < t.values.size() && t.key_times[i + 1] <= p) ++i;
  return i;
}

std::size_t discrete_at(const parse::Track& t, float p) {
  std::size_t i = 0;
  while (i + 1 < t.values.size() && t.key_times[i + 1] <= p) ++i;
  return i;
}

KeyVal value_at_progress(const parse::Track& t, float p) {
  if (t.calc_mode == parse::CalcMode::Discrete) return t.values[discrete_at(t, p)];
  const std::size_t i = segment_at(t, p);
  const float t0 = t.key_times[i], t1 = t.key_times[i + 1];
  float u = t1 - t0 <= EPS ? 1.0f : scan::clampf((p - t0) / (t1 - t0), 0, 1);
  if (t.calc_mode == parse::CalcMode::Spline) {
    const auto& s = t.key_splines[i];
    u = cubic_bezier(s[0], s[1], s[2], s[3], u);
  }
  return lerp_key_val(t.values[i], t.values[i + 1], u);
}

}  // namespace

std::optional<IconTransform> NodeOverrides::resolve_transform(IconTransform m) const {
  for (const TransformStep& s : transforms) {
    m = s.additive ? compose(m, s.m) : s.m;
    if (!local_ctm_is_safe(m)) return std::nullopt;
  }
  return m;
}

void NodeOverrides::reset() {
  transforms.clear();
  for (Override& o : scalars) o = Override{};
  touched = false;
}

ResolvedPaint ResolvedPaint::inherit(const ResolvedPaint& parent, const parse::PaintProps& own, const NodeOverrides& o) {
  ResolvedPaint r = parent;
  if (own.fill != parse::PaintSwitch::Inherit) r.fill = own.fill;
  if (own.stroke != parse::PaintSwitch::Inherit) r.stroke = own.stroke;
  if (own.fill_rule) r.fill_rule = *own.fill_rule;
  if (own.line_cap) r.line_cap = *own.line_cap;
  if (own.line_join) r.line_join = *own.line_join;
  r.stroke_width = scan::clampf(with_override(own.stroke_width.value_or(parent.stroke_width), o.at(AnimAttr::StrokeWidth)), 0, 256);
  r.miter_limit = own.miter_limit.value_or(parent.miter_limit);
  r.fill_opacity = scan::clampf(with_override(own.fill_opacity.value_or(parent.fill_opacity), o.at(AnimAttr::FillOpacity)), 0, 1);
  r.stroke_opacity =
      scan::clampf(with_override(own.stroke_opacity.value_or(parent.stroke_opacity), o.at(AnimAttr::StrokeOpacity)), 0, 1);
  return r;
}

IconTransform key_val_to_transform(AnimAttr attr, const KeyVal& v) {
  using scan::clampf;
  switch (attr) {
    case AnimAttr::Translate:
      return {1, 0, 0, 1, clampf(v.x, -4096, 4096), clampf(v.y, -4096, 4096)};
    case AnimAttr::Scale: {
      const float sx = clampf(v.x, -64, 64);
      const float sy = clampf(v.count >= 2 ? v.y : v.x, -64, 64);
      return {sx, 0, 0, sy, 0, 0};
    }
    case AnimAttr::Rotate: {
      const double rad = static_cast<double>(clampf(v.x, -36000, 36000)) * 0.017453292519943295;
      const double cx = clampf(v.y, -4096, 4096), cy = clampf(v.z, -4096, 4096);
      const double s = std::sin(rad), c = std::cos(rad);
      return {static_cast<float>(c),  static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c),
              static_cast<float>(cx - c * cx + s * cy), static_cast<float>(cy - s * cx - c * cy)};
    }
    case AnimAttr::SkewX:
      return {1, 0, std::tan(clampf(v.x, -85, 85) * 0.017453292f), 1, 0, 0};
    case AnimAttr::SkewY:
      return {1, std::tan(clampf(v.x, -85, 85) * 0.017453292f), 0, 1, 0, 0};
    default:
      break;
  }
  return {};
}

KeyVal lerp_key_val(const KeyVal& a, const KeyVal& b, float p) {
  KeyVal out;
  out.count = std::max(a.count, b.count);
  const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  float r[3] = {0, 0, 0};
  for (std::size_t j = 0; j < out.count && j < 3; ++j) {
    const float v = av[j] + p * (bv[j] - av[j]);
    r[j] = std::isfinite(v) ? v : bv[j];
  }
  out.x = r[0];
  out.y = r[1];
  out.z = r[2];
  return out;
}

float cubic_bezier(float x1, float y1, float x2, float y2, float t) {
  if (std::fabs(x1 - y1) < 1e-5f && std::fabs(x2 - y2) < 1e-5f) return t;
  x1 = scan::clampf(x1, 0, 1);
  x2 = scan::clampf(x2, 0, 1);
  auto curve = [](float s, float p1, float p2) {
    const float m = 1 - s;
    return s * s * s + 3 * s * m * m * p1 + 3 * s * s * m * p2;
  };
  auto X = [&](float s) { return curve(s, x1, x2); };
  auto Y = [&](float s) { return curve(s, y1, y2); };
  float s = t;
  if (std::fabs(X(s) - t) < 1e-6f) return Y(s);
  // Newton steps, then bisection when they stall or do not converge.
  for (int k = 0; k < 7; ++k) {
    const float m = 1 - s;
    const float d = 3 * m * m * x1 + 6 * s * m * (x2 - x1) + 3 * s * s * (1 - x2);
    if (std::fabs(d) < 1e-6f) break;
    s = scan::clampf(s - (X(s) - t) / d, 0, 1);
    if (std::fabs(X(s) - t) < 1e-6f) return Y(s);
  }
  s = t;
  float lo = 0, hi = 1;
  for (int k = 0; k < 20; ++k) {
    const float x = X(s);
    if (std::fabs(x - t) < 1e-6f) return Y(s);
    if (x < t) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2;
  }
  return Y(s);
}

void draw_compiled_shape(const parse::Geom& geom, const NodeOverrides& o, const IconTransform& ts, std::uint32_t n,
                         const ResolvedPaint& paint, std::span<std::uint8_t> scratch, std::span<std::uint8_t> target,
                         float dx, float dy, float opacity) {
  using scan::clampf;
  auto coord = [&](float v, AnimAttr a) { return clampf(with_override(v, o.at(a)), -4096, 4096); };
  auto extent = [&](float v, AnimAttr a) { return clampf(with_override(v, o.at(a)), 0, 4096); };
  ElementShape shape;
  convex::Elements rounded;
  convex::El line[2];
  if (const auto* c = std::get_if<parse::Geom::Circle>(&geom.shape)) {
    const float r = extent(c->r, AnimAttr::R);
    if (!(r > 0)) return;
    shape.shape = ElementShape::Ellipse{coord(c->cx, AnimAttr::Cx), coord(c->cy, AnimAttr::Cy), r, r};
  } else if (const auto* e = std::get_if<parse::Geom::Ellipse>(&geom.shape)) {
    const float rx = extent(e->rx, AnimAttr::Rx), ry = extent(e->ry, AnimAttr::Ry);
    if (!(rx > 0) || !(ry > 0)) return;
    shape.shape = ElementShape::Ellipse{coord(e->cx, AnimAttr::Cx), coord(e->cy, AnimAttr::Cy), rx, ry};
  } else if (const auto* r = std::get_if<parse::Geom::Rect>(&geom.shape)) {
    const float w = extent(r->width, AnimAttr::Width), h = extent(r->height, AnimAttr::Height);
    if (!(w > 0) || !(h > 0)) return;
    const float x = coord(r->x, AnimAttr::X), y = coord(r->y, AnimAttr::Y);
    std::optional<float> orx = with_override(r->rx, o.at(AnimAttr::Rx));
    std::optional<float> ory = with_override(r->ry, o.at(AnimAttr::Ry));
    if (!orx) orx = ory;
    if (!ory) ory = orx;
    const float rx = std::min(std::max(orx.value_or(0.0f), 0.0f), w / 2);
    const float ry = std::min(std::max(ory.value_or(0.0f), 0.0f), h / 2);
    const float right = x + w, bottom = y + h;
    if (rx == 0 || std::fabs(rx - ry) <= 1e-4f) {
      shape.shape = ElementShape::Rect{rx, x, y, right, bottom};
    } else {
      constexpr float W = 0.70710677f;
      using convex::El;
      rounded = {El::move({x + rx, y}),
                 El::line({right - rx, y}),
                 El::conic(W, {right, y}, {right, y + ry}),
                 El::line({right, bottom - ry}),
                 El::conic(W, {right, bottom}, {right - rx, bottom}),
                 El::line({x + rx, bottom}),
                 El::conic(W, {x, bottom}, {x, bottom - ry}),
                 El::line({x, y + ry}),
                 El::conic(W, {x, y}, {x + rx, y}),
                 El::close()};
      shape.shape = ElementShape::Path{rounded};
    }
  } else if (const auto* l = std::get_if<parse::Geom::Line>(&geom.shape)) {
    line[0] = convex::El::move({coord(l->x1, AnimAttr::X1), coord(l->y1, AnimAttr::Y1)});
    line[1] = convex::El::line({coord(l->x2, AnimAttr::X2), coord(l->y2, AnimAttr::Y2)});
    shape.shape = ElementShape::Path{line};
  } else {
    shape.shape = ElementShape::Path{std::get<parse::Geom::Path>(geom.shape).els};
  }
  using parse::PaintSwitch;
  if (paint.fill == PaintSwitch::On || (paint.fill == PaintSwitch::Inherit && paint.stroke != PaintSwitch::On)) {
    paint_shape(shape, ts, n, std::nullopt, paint.fill_rule == parse::FillRule::EvenOdd, scratch, target, dx, dy,
                opacity * paint.fill_opacity);
  }
  if (paint.stroke == PaintSwitch::On && paint.stroke_width > 0) {
    paint_shape(shape, ts, n, IconStroke{paint.stroke_width, paint.miter_limit, paint.line_cap, paint.line_join}, false,
                scratch, target, dx, dy, opacity * paint.stroke_opacity);
  }
}

}  // namespace rivi_rodu::icon::anim

namespace rivi_rodu::icon::anim::parse {

Sample Track::sample(double t, double now) const {
  auto on_clock = [&](double event) { return now + (event - t); };
  if (t < begin) return {std::nullopt, SampleState::Holding, on_clock(begin)};
  const double local = t - begin;
  if (is_set) {
    if (dur) {
      if (local < *dur) return {values[0], SampleState::Holding, on_clock(begin + static_cast<double>(*dur))};
      return {freeze ? std::optional<KeyVal>(values[0]) : std::nullopt, SampleState::Settled, 0};
    }
    return {values[0], SampleState::Settled, 0};
  }
  const double d = *dur;
  if (repeat && local >= d * *repeat) {
    if (!freeze) return {std::nullopt, SampleState::Settled, 0};
    float p_end = *repeat - std::floor(*repeat);
    if (p_end <= 0.000001f) p_end = 1;
    return {anim::value_at_progress(*this, p_end), SampleState::Settled, 0};
  }
  const double cycle = std::floor(local / d);
  const double phase = std::clamp(local - d * cycle, 0.0, d);
  const float p = static_cast<float>(phase / d);
  const double start = begin + d * cycle;
  auto settle_by = [&](double event) {
    if (repeat) event = std::min(event, begin + d * static_cast<double>(*repeat));
    return event;
  };
  auto hold = [&](const KeyVal& v, double event) -> Sample {
    event = settle_by(event);
    if (event - t > 0.000001) return {v, SampleState::Holding, on_clock(event)};
    return {v, SampleState::Changing, 0};
  };
  const std::size_t n = values.size();
  if (calc_mode == CalcMode::Discrete) {
    std::size_t i = 0;
    while (i + 1 < n && key_times[i + 1] <= p) ++i;
    const double next = i + 1 < n ? start + d * key_times[i + 1] : begin + d * (cycle + 1);
    return hold(values[i], next);
  }
  std::size_t i = 0;
  while (i + 2 < n && key_times[i + 1] <= p) ++i;
  const KeyVal& a = values[i];
  const KeyVal& b = values[i + 1];
  const float t0 = key_times[i], t1 = key_times[i + 1];
  const std::size_t k = std::max(a.count, b.count);
  const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  bool equal = true;
  for (std::size_t j = 0; j < k && j < 3; ++j) {
    if (std::fabs(av[j] - bv[j]) > 0.000001f) equal = false;
  }
  if (t1 - t0 <= 0.000001f || equal) return hold(a, start + d * t1);
  float u = scan::clampf((p - t0) / (t1 - t0), 0, 1);
  if (calc_mode == CalcMode::Spline) {
    const auto& s = key_splines[i];
    u = anim::cubic_bezier(s[0], s[1], s[2], s[3], u);
  }
  KeyVal out;
  out.count = static_cast<std::uint8_t>(k);
  float r[3] = {0, 0, 0};
  for (std::size_t j = 0; j < k && j < 3; ++j) {
    const float v = av[j] + (bv[j] - av[j]) * u;
    r[j] = std::isfinite(v) ? v : bv[j];
  }
  out.x = r[0];
  out.y = r[1];
  out.z = r[2];
  return {out, SampleState::Changing, 0};
}

FrameState CompiledAnim::render_into(std::uint32_t side, std::span<std::uint8_t> frame, std::span<std::uint8_t> scratch,
                                     std::vector<Layer>& layers, std::vector<NodeOverrides>& overrides,
                                     std::vector<RenderScope>& scopes, float draw_size, float dx, float dy, double t,
                                     double now) const {
  std::fill(frame.begin(), frame.end(), std::uint8_t{0});
  layers.clear();
  scopes.clear();
  if (overrides.size() < node_count) overrides.resize(node_count);
  for (std::size_t i = 0; i < node_count; ++i) {
    if (overrides[i].touched) overrides[i].reset();
  }

  bool changing = false, holding = false;
  double wake = 0;
  for (const Track& track : tracks) {
    const Sample s = track.sample(t, now);
    if (s.state == SampleState::Changing) {
      changing = true;
    } else if (s.state == SampleState::Holding) {
      wake = holding ? std::min(wake, s.wake) : s.wake;
      holding = true;
    }
    if (!s.value || track.node >= overrides.size()) continue;
    NodeOverrides& o = overrides[track.node];
    o.touched = true;
    if (is_transform(track.attr)) {
      o.transforms.push_back({key_val_to_transform(track.attr, *s.value), track.additive});
      continue;
    }
    Override& slot = o.at(track.attr);
    if (slot.mode != OverrideMode::Unset && track.additive) {
      slot.value += s.value->x;
    } else {
      slot.value = s.value->x;
      slot.mode = track.additive ? OverrideMode::Add : OverrideMode::Replace;
    }
  }
  FrameState state;
  if (changing) {
    state = {SampleState::Changing, 0};
  } else if (holding) {
    state = {SampleState::Holding, wake};
  }

  const std::size_t len = std::size_t{side} * side;
  auto composite_top = [&] {
    Layer top = std::move(layers.back());
    layers.pop_back();
    std::span<std::uint8_t> below = layers.empty() ? frame : std::span<std::uint8_t>(layers.back().coverage);
    composite(top.coverage, below, top.opacity);
  };
  const float s = draw_size / size;
  const RenderScope root{{s, 0, 0, s, 0, 0}, ResolvedPaint{}, true, false};
  static const NodeOverrides none;
  for (const Op& op : ops) {
    const RenderScope parent = scopes.empty() ? root : scopes.back();
    const NodeOverrides& o = op.node < overrides.size() ? overrides[op.node] : none;
    switch (op.kind) {
      case Op::Kind::Group: {
        auto own = o.resolve_transform(op.transform);
        if (!own) {
          scopes.push_back({parent.transform, parent.paint, false, false});
          break;
        }
        const IconTransform m = compose(parent.transform, *own);
        const float opacity = opacity_of(op.opacity, o);
        const ResolvedPaint paint = ResolvedPaint::inherit(parent.paint, op.paint, o);
        if (!parent.visible || !drawable(m) || op.hidden) {
          scopes.push_back({m, paint, false, false});
          break;
        }
        RenderScope scope{m, paint, opacity > 0, false};
        if (opacity > 0 && opacity < 1 && layers.size() < MAX_LAYERS) {
          layers.push_back({std::vector<std::uint8_t>(len, 0), opacity});
          scope.layered = true;
        }
        scopes.push_back(scope);
        break;
      }
      case Op::Kind::EndGroup: {
        if (scopes.empty()) break;
        const bool layered = scopes.back().layered;
        scopes.pop_back();
        if (layered && !layers.empty()) composite_top();
        break;
      }
      case Op::Kind::Shape: {
        if (!parent.visible || op.hidden) break;
        const float opacity = opacity_of(op.opacity, o);
        if (!(opacity > 0)) break;
        auto own = o.resolve_transform(op.transform);
        if (!own) break;
        const IconTransform m = compose(parent.transform, *own);
        if (!drawable(m)) break;
        const ResolvedPaint paint = ResolvedPaint::inherit(parent.paint, op.paint, o);
        std::span<std::uint8_t> target = layers.empty() ? frame : std::span<std::uint8_t>(layers.back().coverage);
        draw_compiled_shape(op.geom, o, m, side, paint, scratch, target, dx, dy, opacity);
        break;
      }
    }
  }
  while (!layers.empty()) composite_top();
  return state;
}

}  // namespace rivi_rodu::icon::anim::parse
