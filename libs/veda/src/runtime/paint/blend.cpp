#include <veda/runtime/paint/blend.hpp>

#include <rivi_rodu/atlas/records.hpp>

#include <cmath>

namespace veda::runtime::paint::blend {

float encode(float c) {
  if (c <= 0.0031308f) return 12.92f * c;
  return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

std::array<float, 4> premul(zevo_zovi::Color color, bool srgb, float opacity) {
  const float a = color.a * opacity;
  if (srgb) {
    color.r = encode(color.r);
    color.g = encode(color.g);
    color.b = encode(color.b);
  }
  return {color.r * a, color.g * a, color.b * a, a};
}

render::instance::Instance glyph(const rivi_rodu::atlas::GlyphQuad& quad, const std::array<float, 4>& color,
                                 const std::array<float, 4>& clip, const std::array<float, 4>& fade) {
  render::instance::Instance inst;
  inst.rect = quad.rect;
  inst.fill = color;
  inst.clip = clip;
  inst.fade = render::instance::pack_fade(fade, clip, clip);
  if (quad.kind == 1) {
    inst.radii = {quad.origin[0], quad.origin[1], quad.scale, quad.one};
    inst.border = {static_cast<float>(quad.record), static_cast<float>(quad.hint), quad.dilation,
                   static_cast<float>(quad.coverage)};
    inst.params = {0, 2, 0, 1};
    return inst;
  }
  const float page = std::floor(quad.uv[1] / 2048);
  inst.uv = {quad.uv[0], quad.uv[1] - page * 2048, 0, 0};
  inst.radii = {static_cast<float>(quad.slot_kind), 0, 0, 0};
  inst.params = {0, 2, page, 1};
  return inst;
}

}  // namespace veda::runtime::paint::blend
