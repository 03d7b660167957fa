#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/area.hpp>
#include <rivi_rodu/icon/hair.hpp>
#include <rivi_rodu/icon/paint.hpp>
#include <rivi_rodu/icon/raster.hpp>
#include <rivi_rodu/icon/tess.hpp>

#include "painter_common.hpp"

namespace rivi_rodu::icon {

void composite(std::span<const std::uint8_t> source, std::span<std::uint8_t> target, float alpha) {
  const std::size_t len = std::min(source.size(), target.size());
  // One rounding per source level instead of one per pixel.
  std::uint8_t scaled[256];
  for (unsigned v = 0; v < 256; ++v) scaled[v] = static_cast<std::uint8_t>(std::round(alpha * static_cast<float>(v)));
  for (std::size_t i = 0; i < len; ++i) {
    unsigned s = scaled[source[i]];
    unsigned t = target[i];
    target[i] = static_cast<std::uint8_t>(std::min(t + s - t * s / 255, 255u));
  }
}

void paint_shape(const ElementShape& shape, const IconTransform& ts, std::uint32_t n,
                 const std::optional<IconStroke>& stroke, bool even_odd, std::span<std::uint8_t> scratch,
                 std::span<std::uint8_t> target, float dx, float dy, float alpha) {
  if (!(alpha > 0)) return;
  for (float v : {ts.a, ts.b, ts.c, ts.d, ts.e, ts.f}) {
    if (!std::isfinite(v)) return;
  }
  if (std::max({std::fabs(ts.a), std::fabs(ts.b), std::fabs(ts.c), std::fabs(ts.d)}) > 4096 ||
      std::max(std::fabs(ts.e), std::fabs(ts.f)) > 65536) {
    return;
  }
  area::Op op = area::op(shape, ts, stroke);
  if (std::holds_alternative<area::FillRect>(op.v) || std::holds_alternative<area::Frame>(op.v) ||
      std::holds_alternative<area::FillQuad>(op.v) || std::holds_alternative<area::RoundRect>(op.v)) {
    op.render(n, scratch);
  } else if (const auto* hair = std::get_if<area::Hairline>(&op.v)) {
    const convex::Elements els = area::elements(shape);
    convex::hair::render(convex::hair::gather(els, convex::detail::shifted(ts, dx, dy)),
                         convex::hair::coverage_of_width(hair->width), {dx, dy}, n, scratch);
  } else if (std::holds_alternative<area::ConvexStroke>(op.v) && stroke) {
    const convex::Elements els = area::elements(shape);
    auto mesh = convex::tess::stroke(els, convex::detail::shifted(ts, dx, dy), stroke->join, stroke->width,
                                     stroke->miter_limit);
    if (mesh) {
      convex::raster::fill_triangles(*mesh, {dx, dy}, n, scratch);
    } else {
      area::render_aaa(shape, stroke, even_odd, ts, n, scratch, dx, dy);
    }
  } else {
    area::render_aaa(shape, stroke, even_odd, ts, n, scratch, dx, dy);
  }
  const std::size_t len = std::min<std::size_t>(std::size_t{n} * n, scratch.size());
  composite(scratch.first(len), target, alpha);
}

}  // namespace rivi_rodu::icon
