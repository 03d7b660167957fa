#include <veda/runtime/paint/shadow.hpp>

#include <veda/runtime/paint/bands.hpp>
#include <veda/runtime/paint/blend.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::paint::shadow {

void push_shadow(std::vector<render::instance::Instance>& instances, const el::visuals::Shadow& shadow,
                 zevo_zovi::Color color, const ShadowBox& b) {
  using render::instance::Instance;
  const float s = shadow.spread * b.position_factor;
  const float w = b.box[2] + 2 * s, h = b.box[3] + 2 * s;
  if (w <= 0 || h <= 0) return;
  const float x = b.box[0] + shadow.x * b.position_factor - s;
  const float y = b.box[1] + shadow.y * b.position_factor - s;
  std::array<float, 4> radii{};
  for (int i = 0; i < 4; ++i) radii[i] = b.radii[i] > 0 ? std::max(b.radii[i] + s, 0.0f) : 0.0f;
  Instance inst;
  inst.rect = {x, y, w, h};
  inst.radii = radii;
  inst.clip = b.clip;
  inst.fade = render::instance::pack_fade(b.fade, b.clip, b.clip);
  const auto premul = blend::premul(color, b.srgb, b.opacity);
  const bool centred = shadow.x == 0 && shadow.y == 0;
  if (shadow.blur <= 0 && (!b.hole || centred)) {
    if (centred && s <= 0) return;  // wholly under the element
    if (centred) {
      inst.border = premul;
      inst.params = {s, 0, 0, 1};
    } else {
      inst.fill = premul;
      inst.params = {0, 0, 0, 1};
    }
    instances.push_back(inst);
    return;
  }
  const float sigma = std::max(shadow.blur * b.blur_factor * 0.5f, 0.5f);
  if (b.hole) {
    inst.radii[3] = b.hole_radius;
    inst.uv = {b.box[0] - x, b.box[1] - y, b.box[2], b.box[3]};
  }
  inst.fill = premul;
  inst.params = {0, 1, sigma, 1};
  if (!b.bands) {
    instances.push_back(inst);
    return;
  }
  float r = 0;
  for (float v : b.signed_radii) r = std::max(r, bands::corner_extent(v));
  r += 1;
  const float ox = b.box[0] - x, oy = b.box[1] - y;
  bands::push(instances, inst, {ox + r, oy + r, ox + b.box[2] - r, oy + b.box[3] - r}, 3 * sigma + 1);
}

}  // namespace veda::runtime::paint::shadow
