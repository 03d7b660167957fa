#pragma once
// Colours as instances carry them: sRGB-encoded when the target is not an sRGB format, then
// premultiplied.
#include <veda/render/instance.hpp>
#include <zevo_zovi/color.hpp>

#include <array>

namespace rivi_rodu::atlas {
struct GlyphQuad;
}

namespace veda::runtime::paint::blend {

// The sRGB transfer function of one linear channel.
float encode(float c);
// (r·a, g·a, b·a, a) with a = alpha × opacity; r, g and b encoded first when `srgb` is set.
std::array<float, 4> premul(zevo_zovi::Color color, bool srgb, float opacity);
// A kind-2 record of one emitted glyph in the premultiplied `color`, coverage exponent 1.
render::instance::Instance glyph(const rivi_rodu::atlas::GlyphQuad& quad, const std::array<float, 4>& color,
                                 const std::array<float, 4>& clip, const std::array<float, 4>& fade);

}  // namespace veda::runtime::paint::blend
