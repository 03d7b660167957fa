#include <veda/runtime/paint/helpers.hpp>

#include <veda/el/text_spec.hpp>
#include <veda/runtime/paint/bands.hpp>
#include <veda/runtime/types.hpp>

#include <cmath>

namespace veda::runtime::paint::helpers {

render::instance::Instance zoom_glyph(const render::instance::Instance& instance, std::array<float, 2> origin,
                                      std::array<float, 2> pivot, float k) {
  if (k == 1 && origin == pivot) return instance;
  render::instance::Instance out = instance;
  if (out.kind() == render::instance::Kind::Glyph) {
    if (out.radii[3] > 0) {
      out.radii[0] = (out.radii[0] - pivot[0]) * k + origin[0];
      out.radii[1] = (out.radii[1] - pivot[1]) * k + origin[1];
      out.radii[3] *= k;
    } else if (out.uv[2] == 0) {
      out.uv[2] = out.radii[0] > 0.5f ? out.rect[2] * 3 : out.rect[2];
      out.uv[3] = out.rect[3];
    }
  }
  out.rect[0] = (out.rect[0] - pivot[0]) * k + origin[0];
  out.rect[1] = (out.rect[1] - pivot[1]) * k + origin[1];
  out.rect[2] *= k;
  out.rect[3] *= k;
  return out;
}

std::uint32_t own_paints(const types::Node& node) {
  const auto& v = node.visual;
  const auto& box = v.box();
  const auto* cold = v.cold.present() ? &*v.cold : nullptr;
  std::uint32_t n = 0;
  if ((box.border_width > 0 && box.border_color.a > 0) || (cold && cold->border_bottom_color)) ++n;
  if (cold && cold->pixels) ++n;
  if (cold && cold->grid) ++n;
  if (cold && cold->shape) ++n;
  if (v.background.a > 0) ++n;
  if (cold && (cold->two_stop_gradient || cold->stop_gradient || cold->video)) ++n;
  if (cold && (!cold->shadows.empty() || !cold->sticky_shadows.empty())) ++n;
  if (node.text && !node.text->text.empty()) ++n;
  return n;
}

bool inside_rounded(const std::array<float, 4>& rect, const std::array<Corner, 4>& corners,
                    const std::array<float, 4>& radii) {
  for (int i = 0; i < 4; ++i) {
    const Corner& c = corners[i];
    const float r = radii[i];
    const float u = bands::corner_extent(r);
    const float o = (rect[0] - c.x) * c.sx, p = (rect[1] - c.y) * c.sy;
    const float o2 = (rect[2] - c.x) * c.sx, p2 = (rect[3] - c.y) * c.sy;
    const std::array<std::array<float, 2>, 4> points{{{o, p}, {o2, p}, {o2, p2}, {o, p2}}};
    for (const auto& q : points) {
      if (!(q[0] < u && q[1] < u)) continue;
      if (r <= 0) return false;
      if (!(std::hypot(q[0] - r, q[1] - r) <= r - 1)) return false;
    }
  }
  return true;
}

}  // namespace veda::runtime::paint::helpers
