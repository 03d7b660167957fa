#include <veda/runtime/turn.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::turn {

using render::instance::UNBOUNDED;

bool unbounded(const Rect4& clip) { return clip == UNBOUNDED; }

Rect4 intersect(const Rect4& a, const Rect4& b) {
  return {std::fmax(a[0], b[0]), std::fmax(a[1], b[1]), std::fmin(a[2], b[2]), std::fmin(a[3], b[3])};
}

std::array<float, 2> Turn::map(float x, float y) const {
  const auto& m = matrix;
  return {m[0] * x + m[1] * y + m[4], m[2] * x + m[3] * y + m[5]};
}

Rect4 Turn::bbox(const Rect4& r) const {
  constexpr float inf = std::numeric_limits<float>::infinity();
  Rect4 out{inf, inf, -inf, -inf};
  for (const auto& [x, y] : {std::pair{r[0], r[1]}, std::pair{r[2], r[1]}, std::pair{r[0], r[3]}, std::pair{r[2], r[3]}}) {
    const auto p = map(x, y);
    out[0] = std::fmin(out[0], p[0]);
    out[1] = std::fmin(out[1], p[1]);
    out[2] = std::fmax(out[2], p[0]);
    out[3] = std::fmax(out[3], p[1]);
  }
  return out;
}

Turn Turn::after(const Turn& outer, const Turn& inner) {
  Turn t = inner;
  t.clip = intersect(unbounded(inner.clip) ? inner.clip : outer.bbox(inner.clip), outer.clip);
  const auto& o = outer.matrix;
  const auto& i = inner.matrix;
  t.matrix = {o[0] * i[0] + o[1] * i[2],        o[0] * i[1] + o[1] * i[3],
              o[2] * i[0] + o[3] * i[2],        o[2] * i[1] + o[3] * i[3],
              o[0] * i[4] + o[1] * i[5] + o[4], o[2] * i[4] + o[3] * i[5] + o[5]};
  return t;
}

std::pair<std::optional<Turn>, std::uint32_t> compose_turn(std::vector<Turn>& turns, std::uint32_t parent,
                                                            bool turned, const TurnSpec& spec, float angle) {
  std::optional<Turn> outer;
  if (parent > 0 && parent <= turns.size()) outer = turns[parent - 1];
  if (!turned) return {outer, outer ? parent : 0};
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float px = spec.pivot[0];
  const float py = spec.pivot[1];
  Turn t;
  t.box = spec.box;
  t.clip = spec.clip;
  t.matrix = {c, -s, s, c, px - c * px + s * py, py - s * px - c * py};
  t.pivot = spec.pivot;
  t.angle = angle;
  if (outer) t = Turn::after(*outer, t);
  turns.push_back(t);
  return {t, static_cast<std::uint32_t>(turns.size())};
}

Rect4 screen_clip_of(std::optional<std::size_t> node, std::span<const ClipRecord> records,
                     std::span<const Turn> turns) {
  if (!node || *node >= records.size()) return UNBOUNDED;
  const ClipRecord& r = records[*node];
  if (r.turn == 0 || r.turn > turns.size()) return r.clip;
  const Turn& t = turns[r.turn - 1];
  return intersect(unbounded(r.clip) ? r.clip : t.bbox(r.clip), t.clip);
}

namespace {

render::instance::Instance turn_layer_instance(const std::array<float, 4>& rect, const Rect4& clip,
                                        const std::array<std::uint32_t, 4>& fade) {
  render::instance::Instance in;
  in.rect = rect;
  in.fill = {0, 0, 0, 1};
  in.params = {0, static_cast<float>(render::instance::Kind::Layer), 0, 0};
  in.clip = clip;
  in.fade = fade;
  return in;
}

}  // namespace

void open_turned_layer(std::vector<render::instance::Instance>& instances, std::vector<LayerRecord>& layers,
                       std::uint64_t key, std::uint64_t second, const std::array<float, 4>& rect,
                       const std::array<float, 3>& params, LayerPaint& paint) {
  if (paint.subtree_clip) {
    const Rect4& sub = *paint.subtree_clip;
    if (intersect(paint.clip, sub) != sub) {
      layers.push_back({key, static_cast<std::uint32_t>(instances.size()), second});
      instances.push_back(turn_layer_instance(rect, paint.clip, paint.fade));
      paint.clip = UNBOUNDED;
      paint.fade = {};
    }
    paint.clip = intersect(paint.clip, sub);
  }
  auto in = turn_layer_instance(rect, paint.clip, paint.fade);
  in.border = {0, params[0], params[1], params[2]};
  if (paint.clipped && paint.subtree_clip)
    in.fade[3] = render::instance::pack_clip_radii(*paint.subtree_clip, paint.clip_radii);
  layers.push_back({key, static_cast<std::uint32_t>(instances.size()), second});
  instances.push_back(in);
  paint.clip = UNBOUNDED;
  paint.fade = {};
  paint.clipped = false;
}

}  // namespace veda::runtime::turn
