// The record's clip on lavapipe: packed fade words and clip radii as the shader unpacks them.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using veda::render::instance::pack_clip_radii;
using veda::render::instance::pack_fade;
using veda_gpu_probe::Frame;
using veda_gpu_probe::Instance;
using veda_gpu_probe::Pixel;
using veda_gpu_probe::Probe;

class ClipProbe : public veda_gpu_probe::ProbeSuite {};

float smooth_ramp(float d, float w) {
  const float x = std::clamp(d / w, 0.f, 1.f);
  return x * x * (3 - 2 * x);
}

TEST_F(ClipProbe, LeftEdgeFadesAsPacked) {
  const std::array<float, 4> clip{8, -1'000'000, 1'000'000, 1'000'000};
  // Stops at t = 0.25, 0.5, 0.75 reaching 0.1, 0.3, 0.7, packed as the frame's two integers.
  const float stops_lo = 50 + (20 << 8) + (100 << 16);
  const float stops_hi = 60 + (150 << 8) + (140 << 16);
  auto stops_ramp = [](float d) {
    const float ts[] = {0, 0.25f, 0.5f, 0.75f, 1};
    const float ys[] = {0, 0.1f, 0.3f, 0.7f, 1};
    if (d >= 8) return 1.f;
    if (d <= 0) return 0.f;
    const float x = d / 8;
    int k = 1;
    while (x > ts[k]) ++k;
    return ys[k - 1] + (ys[k] - ys[k - 1]) * ((x - ts[k - 1]) / (ts[k] - ts[k - 1]));
  };
  struct Case {
    const char* name;
    float width;
    float origin_left;
    std::function<float(float)> alpha;  // of the distance inside the clip edge
  };
  const float offset = 64.f / 127 * 8;  // a ramp starting 4 px outside: 64 of 127
  const Case cases[] = {
      {"hard", 0, 8, [](float d) { return std::clamp(d + 0.5f, 0.f, 1.f); }},
      {"smooth", 8, 8, [](float d) { return smooth_ramp(d, 8); }},
      {"linear", -8, 8, [](float d) { return std::clamp(d / 8, 0.f, 1.f); }},
      {"starting outside the clip", 8, 4,
       [&](float d) { return std::min(std::clamp(d + 0.5f, 0.f, 1.f), smooth_ramp(d + offset, 8)); }},
      {"following the stops", 131'072 + 8, 8, stops_ramp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance fill;
    fill.rect = {0, 0, 32, 4};
    fill.fill = {1, 1, 1, 1};
    fill.clip = clip;
    fill.fade = pack_fade({c.width, 0, 0, 0}, {c.origin_left, clip[1], clip[2], clip[3]}, clip);
    const auto px = probe->draw(std::vector<Instance>{fill},
                                {.width = 32, .height = 4, .flags = {0, 0, stops_lo, stops_hi}});
    for (int x = 0; x < 32; ++x) ASSERT_NEAR(px[32 + x][3], c.alpha(x + 0.5f - 8), 1e-5) << x;
  }
}

// A box reaching past its clip on every side: each pixel is the product of the four hard edges,
// at whole and at fractional clip positions, so no pixel the clip lets through is cut off.
TEST_F(ClipProbe, BoxesPastTheirClipKeepEveryPixelTheClipLetsThrough) {
  struct Case {
    const char* name;
    std::array<float, 4> clip;
  };
  const Case cases[] = {
      {"whole pixels", {4, 3, 27, 15}},
      {"fractions", {4.3f, 2.6f, 26.7f, 15.4f}},
      {"half pixels", {4.5f, 3.5f, 27.5f, 14.5f}},
      {"wider than the box", {-5, -5, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance fill;
    fill.rect = {1, 1, 30, 16};
    fill.fill = {1, 1, 1, 1};
    fill.clip = c.clip;
    const auto px = probe->draw(std::vector<Instance>{fill}, {.width = 32, .height = 18});
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 32; ++x) {
        const float cx = x + 0.5f;
        const float cy = y + 0.5f;
        float alpha = 1;
        for (const float d : {cx - std::max(c.clip[0], 1.f), cy - std::max(c.clip[1], 1.f), std::min(c.clip[2], 31.f) - cx,
                              std::min(c.clip[3], 17.f) - cy})
          alpha *= std::clamp(d + 0.5f, 0.f, 1.f);
        ASSERT_NEAR(px[y * 32 + x][3], alpha, 1e-5) << x << "," << y;
      }
    }
  }
}

TEST_F(ClipProbe, RoundedClipCutsItsCorners) {
  const std::array<float, 4> clip{4, 4, 28, 14};
  struct Case {
    const char* name;
    std::array<float, 4> radii;
  };
  const Case cases[] = {{"one radius", {4, 4, 4, 4}}, {"four radii", {5, 0, 2.5f, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance fill;
    fill.rect = {0, 0, 32, 18};
    fill.fill = {1, 1, 1, 1};
    fill.clip = clip;
    fill.fade[3] = pack_clip_radii(clip, c.radii);
    const auto px = probe->draw(std::vector<Instance>{fill}, {.width = 32, .height = 18});
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 32; ++x) {
        // The rectangle's own hard edges times the rounded box's coverage.
        const float cx = x + 0.5f;
        const float cy = y + 0.5f;
        float hard = 1;
        for (const float d : {cx - clip[0], cy - clip[1], clip[2] - cx, clip[3] - cy}) hard *= std::clamp(d + 0.5f, 0.f, 1.f);
        const float px0 = cx - 16;
        const float py0 = cy - 9;
        const float r = px0 <= 0 ? (py0 <= 0 ? c.radii[0] : c.radii[3]) : (py0 <= 0 ? c.radii[1] : c.radii[2]);
        const float qx = std::fabs(px0) - 12 + r;
        const float qy = std::fabs(py0) - 5 + r;
        const float d = std::min(std::max(qx, qy), 0.f) + std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) - r;
        ASSERT_NEAR(px[y * 32 + x][3], hard * std::clamp(0.5f - d, 0.f, 1.f), 1e-5) << x << "," << y;
      }
    }
  }
}

}  // namespace
