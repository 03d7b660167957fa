#include <veda/runtime/paint/border.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::paint::border {

render::instance::Instance fill_under(const render::instance::Instance& bordered, bool allow_shrink) {
  using render::instance::Kind;
  const bool gradient = bordered.kind() == Kind::Gradient;
  const bool may_shrink = gradient ? allow_shrink : allow_shrink && bordered.uv == std::array<float, 4>{};
  const float opacity = std::clamp(bordered.params[3], 1e-6f, 1.0f);
  bool round = false;
  for (float r : bordered.radii) round = round || r != 0;
  const bool opaque = bordered.border[3] / opacity > 0.999f && (!gradient || bordered.uv[3] / opacity > 0.999f);
  render::instance::Instance out = bordered;
  if (may_shrink && opaque && round) {
    const float h = bordered.params[0] * 0.5f;
    out.rect = {bordered.rect[0] + h, bordered.rect[1] + h, std::max(bordered.rect[2] - 2 * h, 0.0f),
                std::max(bordered.rect[3] - 2 * h, 0.0f)};
    for (float& r : out.radii) r = std::copysign(std::max(std::fabs(r) - h, 0.0f), r);
  }
  out.border = {};
  out.params = {0, 0, bordered.params[2], bordered.params[3]};
  out.uv = {};
  return out;
}

}  // namespace veda::runtime::paint::border
