// Radial and angled gradients: one kind-11 record per pair of neighbouring stops, interior
// boundaries marked open so that neighbours never both cover a pixel.
#include "walk.hpp"

#include <veda/runtime/paint/blend.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::paint::walk {

namespace {

constexpr float OPEN_MARK = 2.0f;

zevo_zovi::Color gradient_stop_color(const Tracks& tracks, std::size_t i, zevo_zovi::Color c) {
  if (i >= 8) return c;
  return tracks.color(static_cast<std::uint16_t>(prop::RADIAL_COLOR + i), c);
}

}  // namespace

void paint_stop_gradient(RuntimeCore& core, const Visit& v) {
  const auto& g = *v.node->visual.cold->stop_gradient;
  const std::size_t n = g.stops.size();
  if (n < 2) return;
  const float W = v.placed[2], H = v.placed[3];
  if (!(W > 0 && H > 0)) return;
  const float opacity = v.alpha * v.node->visual.cold->opacity_factor * v.hairline;
  const float softness = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    zevo_zovi::Color c0 = gradient_stop_color(v.tracks, i, g.stops[i].second);
    zevo_zovi::Color c1 = gradient_stop_color(v.tracks, i + 1, g.stops[i + 1].second);
    if (!(c0.a * opacity > NOTHING_ALPHA) && !(c1.a * opacity > NOTHING_ALPHA)) continue;
    const float t0 = g.stops[i].first + (i == 0 ? 0.0f : OPEN_MARK);
    const float t1_raw = g.stops[i + 1].first;
    const float t1 = t1_raw + (i + 2 == n ? 0.0f : OPEN_MARK);
    render::instance::Instance inst;
    inst.fill = blend::premul(c0, v.srgb, opacity);
    inst.border = blend::premul(c1, v.srgb, opacity);
    inst.params = {t0, 11, softness, t1};
    inst.clip = v.clip;
    if (g.kind != 0) {
      const float s = std::sin(g.angle), c = std::cos(g.angle);
      const float L = std::max(W * std::fabs(s) + H * std::fabs(c), 0.001f);
      inst.rect = v.placed;
      inst.radii = v.radii;
      inst.uv = {s / L, -c / L, 0, 0};
      core.instances.push_back(inst);
      continue;
    }
    const float k = v.pixel_scale;
    const float cx = W * g.center_x, cy = H * g.center_y;
    const float rx = std::max(g.radius_x * k, 0.001f), ry = std::max(g.radius_y * k, 0.001f);
    float x0 = 0, y0 = 0, x1 = W, y1 = H;
    if (i + 2 != n) {
      const float m = 2 * softness + 1;
      x0 = std::max(std::floor(cx - t1_raw * rx - m), 0.0f);
      y0 = std::max(std::floor(cy - t1_raw * ry - m), 0.0f);
      x1 = std::min(std::ceil(cx + t1_raw * rx + m), W);
      y1 = std::min(std::ceil(cy + t1_raw * ry + m), H);
      float largest = 0;
      for (float r : v.radii) largest = std::max(largest, std::fabs(r));
      const float r = std::min({largest, W / 2, H / 2});
      if (r > 0) {
        if (y0 < r || y1 > H - r) {
          if (x0 < r) x0 = 0;
          if (x1 > W - r) x1 = W;
        }
        if (x0 <= r || x1 >= W - r) {
          if (y0 < r) y0 = 0;
          if (y1 > H - r) y1 = H;
        }
        const bool left = x0 == 0, right = x1 == W, top = y0 == 0, bottom = y1 == H;
        if (left && (top || bottom)) x1 = std::max(x1, std::min(2 * r, W));
        if (right && (top || bottom)) x0 = std::min(x0, std::max(W - 2 * r, 0.0f));
        if (top && (left || right)) y1 = std::max(y1, std::min(2 * r, H));
        if (bottom && (left || right)) y0 = std::min(y0, std::max(H - 2 * r, 0.0f));
      }
      if (x1 <= x0 || y1 <= y0) continue;
    }
    inst.rect = {v.placed[0] + x0, v.placed[1] + y0, x1 - x0, y1 - y0};
    inst.radii = {x0 == 0 && y0 == 0 ? v.radii[0] : 0.0f, x1 == W && y0 == 0 ? v.radii[1] : 0.0f,
                  x1 == W && y1 == H ? v.radii[2] : 0.0f, x0 == 0 && y1 == H ? v.radii[3] : 0.0f};
    inst.uv = {cx - x0, cy - y0, rx, ry};
    core.instances.push_back(inst);
  }
}

}  // namespace veda::runtime::paint::walk
