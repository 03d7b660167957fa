#include <veda/runtime/commit/device.hpp>
#include <veda/el/visual.hpp>

#include <cmath>

namespace veda::runtime::commit::device {
namespace {

float nearest(float v) { return std::round(v); }  // halves away from zero

}  // namespace

float snap_border_width(float w, float s) {
  const float v = w * s;
  if (!std::isfinite(v) || v == 0.0f) return w;
  const float px = std::max(std::floor(std::fabs(v) + 1.0f / 64.0f), 1.0f);
  return std::copysign(px, v) / s;
}

void border(veda_layout::style::CompactStyle& style, const el::visual::Visual& visual, float scale) {
  std::array<float, 4> trbl;  // top, right, bottom, left
  if (visual.cold.present() && visual.cold->border_sides) {
    trbl = *visual.cold->border_sides;
  } else {
    const float w = visual.box().border_width;
    trbl = {w, w, w, w};
  }
  for (float& w : trbl) w = snap_border_width(w, scale);
  if (!style.cold && trbl[0] == 0 && trbl[1] == 0 && trbl[2] == 0 && trbl[3] == 0) return;
  style.set_border({trbl[3], trbl[1], trbl[0], trbl[2]});
}

void disc(veda_layout::style::CompactStyle& style, const std::array<float, 3>& d, float s) {
  const float outer = nearest(s * d[0]);
  const float c = std::floor(2.0f * outer / 3.0f);
  const float e = std::floor((c + 1.0f) / 2.0f);
  const float size = e / s;
  if (style.cold) {
    style.set_width(flexgrid::Dim::length(size));
    style.set_height(flexgrid::Dim::length(size));
  } else {
    style.width = size;
    style.height = size;
    style.kinds = static_cast<std::uint16_t>(style.kinds & ~0xFu);
  }
  const float x = (c + 7.0f - e) / s;
  const float y = (std::floor((s * d[2] - outer - nearest(s * d[1])) * 0.5f) + std::floor((outer - c) * 1.5f)) / s;
  style.set_absolute_inset({flexgrid::Dim::length(x), flexgrid::Dim::automatic(), flexgrid::Dim::length(y),
                            flexgrid::Dim::automatic()});
}

}  // namespace veda::runtime::commit::device
