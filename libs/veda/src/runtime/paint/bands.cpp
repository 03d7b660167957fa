#include <veda/runtime/paint/bands.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::paint::bands {

float corner_extent(float r) { return r < 0 ? std::fabs(r) * render::instance::CONTINUOUS_REACH : r; }

void push(std::vector<render::instance::Instance>& instances, const render::instance::Instance& templ,
          const std::array<float, 4>& inner, float reach) {
  const float w = templ.rect[2], h = templ.rect[3];
  const auto [a, b, c, e] = inner;
  const bool banded = c - a >= 96 && e - b >= 96 && templ.uv == std::array<float, 4>{} && c < reach + w &&
                      e < reach + h && b > -reach && a >= 1;
  if (!banded) {
    instances.push_back(templ);
    return;
  }
  const std::array<float, 4> windows[4] = {
      {-reach, -reach, reach + w, b},  // top
      {-reach, b, a, e},               // left
      {c, b, reach + w, e},            // right
      {-reach, e, reach + w, reach + h},  // bottom
  };
  for (const auto& win : windows) {
    render::instance::Instance band = templ;
    band.uv = {win[0], win[1], -win[2], win[3]};
    instances.push_back(band);
  }
}

void push_ring(std::vector<render::instance::Instance>& instances, const render::instance::Instance& ring) {
  float r = 0;
  for (float v : ring.radii) r = std::max(r, corner_extent(v));
  const float softness = ring.params[2];
  const float inset = r + ring.params[0] + std::max(softness, 0.5f) + 1;
  push(instances, ring, {inset, inset, ring.rect[2] - inset, ring.rect[3] - inset}, 2 * softness + 1);
}

}  // namespace veda::runtime::paint::bands
