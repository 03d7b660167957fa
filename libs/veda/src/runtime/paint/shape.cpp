#include <veda/runtime/paint/shape.hpp>

#include <veda/runtime/paint/blend.hpp>
#include <zevo_zovi/shape.hpp>

#include <algorithm>
#include <cstddef>

namespace veda::runtime::paint::shape {

namespace {

constexpr float SHAPE_NOTHING_ALPHA = 0.0005f;

}  // namespace

void push_shape(std::vector<render::instance::Instance>& instances, const zevo_zovi::shape::Shape& shape,
                std::array<float, 2> origin, std::array<float, 2> scale, float stroke_scale, float opacity,
                bool srgb, const std::array<float, 4>& clip, const std::array<float, 4>& fade) {
  using render::instance::Instance;
  const auto fade_words = render::instance::pack_fade(fade, clip, clip);
  auto place = [&](const zevo_zovi::shape::Point& p) {
    return std::array<float, 2>{p.first * scale[0] + origin[0], p.second * scale[1] + origin[1]};
  };
  for (const auto& op : shape.ops) {
    if (const auto* f = std::get_if<zevo_zovi::shape::Fill>(&op.v)) {
      if (!(f->color.a * opacity > SHAPE_NOTHING_ALPHA)) continue;
      const auto color = blend::premul(f->color, srgb, opacity);
      for (const auto& t : zevo_zovi::shape::triangulate(f->points)) {
        const auto a = place(f->points[t.a]), b = place(f->points[t.b]), c = place(f->points[t.c]);
        const float x0 = std::min({a[0], b[0], c[0]}), y0 = std::min({a[1], b[1], c[1]});
        const float x1 = std::max({a[0], b[0], c[0]}), y1 = std::max({a[1], b[1], c[1]});
        Instance inst;
        inst.rect = {x0, y0, x1 - x0, y1 - y0};
        inst.radii = {a[0], a[1], b[0], b[1]};
        inst.uv = {c[0], c[1], 0, 0};
        inst.params = {static_cast<float>(t.edges), 6, 0, 1};
        inst.fill = color;
        inst.clip = clip;
        inst.fade = fade_words;
        instances.push_back(inst);
      }
      continue;
    }
    const auto& s = std::get<zevo_zovi::shape::Stroke>(op.v);
    if (!(s.color.a * opacity > SHAPE_NOTHING_ALPHA) || s.points.size() < 2) continue;
    const auto color = blend::premul(s.color, srgb, opacity);
    const float hw = stroke_scale * s.width * 0.5f;
    const float m = std::max(hw, 0.5f) + 1;
    const std::size_t n = s.points.size();
    const std::size_t segments = s.closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k) {
      const auto a = place(s.points[k]), b = place(s.points[(k + 1) % n]);
      const float x0 = std::min(a[0], b[0]) - m, y0 = std::min(a[1], b[1]) - m;
      const float x1 = std::max(a[0], b[0]) + m, y1 = std::max(a[1], b[1]) + m;
      Instance inst;
      inst.rect = {x0, y0, x1 - x0, y1 - y0};
      inst.radii = {a[0], a[1], b[0], b[1]};
      inst.params = {hw, 5, s.round ? 1.0f : 0.0f, 1};
      inst.fill = color;
      inst.clip = clip;
      inst.fade = fade_words;
      instances.push_back(inst);
    }
  }
}

}  // namespace veda::runtime::paint::shape
