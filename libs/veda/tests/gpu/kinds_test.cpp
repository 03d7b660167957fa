// Strokes, inset shadows, vertical gradients, atlas glyphs and images on lavapipe.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using veda_gpu_probe::Frame;
using veda_gpu_probe::Instance;
using veda_gpu_probe::Pixel;
using veda_gpu_probe::Probe;

class KindProbe : public testing::Test {
 protected:
  static void SetUpTestSuite() { probe = Probe::make().release(); }
  static void TearDownTestSuite() {
    delete probe;
    probe = nullptr;
  }
  void SetUp() override {
    if (!probe) GTEST_SKIP() << "no Vulkan device";
  }
  static Probe* probe;
};
Probe* KindProbe::probe = nullptr;

struct Spot {
  int x, y;
  float alpha;
};

Instance stroke(float half_width, bool round_caps) {
  Instance s;
  s.params = {half_width, 5, round_caps ? 1.f : 0.f, 0};
  s.radii = {4, 8, 20, 8};
  s.rect = {2, 6, 20, 4};
  s.fill = {1, 1, 1, 1};
  return s;
}

TEST_F(KindProbe, StrokesCoverTheirWidthAndCaps) {
  struct Case {
    const char* name;
    Instance inst;
    std::vector<Spot> spots;
  };
  const Case cases[] = {
      {"butt caps", stroke(2, false), {{10, 7, 1}, {10, 9, 1}, {10, 5, 0}, {20, 8, 0}, {3, 8, 0}, {4, 8, 1}}},
      {"round caps", stroke(2, true), {{20, 8, 1}, {21, 8, 2.5f - std::hypot(1.5f, 0.5f)}, {22, 8, 0}, {10, 5, 0}}},
      // Thinner than a pixel: drawn a pixel wide at proportionally lower coverage.
      {"hairline", stroke(0.25f, false), {{10, 7, 0.25f}, {10, 8, 0.25f}, {10, 6, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = probe->draw(std::vector<Instance>{c.inst}, {.width = 32, .height = 16});
    for (const Spot& s : c.spots) EXPECT_NEAR(px[s.y * 32 + s.x][3], s.alpha, 1e-5) << s.x << "," << s.y;
  }
}

TEST_F(KindProbe, HardInsetShadowLeavesTheSpreadRing) {
  Instance inset;
  inset.params = {2, 3, 0, 0};  // spread 2, sigma 0: hard
  inset.rect = {0, 0, 16, 16};
  inset.fill = {0, 0, 0, 0.5f};
  const auto px = probe->draw(std::vector<Instance>{inset}, {.width = 16, .height = 16});
  for (int x = 0; x < 16; ++x) {
    const bool ring = x < 2 || x >= 14;
    ASSERT_EQ(px[8 * 16 + x][3], ring ? 0.5f : 0.f) << x;
  }
}

TEST_F(KindProbe, VerticalGradientRunsTopToBottom) {
  Instance g;
  g.params = {0, 4, 0, 1};
  g.rect = {0, 0, 4, 16};
  g.fill = {1, 0, 0, 1};
  g.uv = {0, 0, 1, 1};
  const auto px = probe->draw(std::vector<Instance>{g}, {.width = 4, .height = 16});
  for (int y = 0; y < 16; ++y) {
    const float t = (y + 0.5f) / 16;
    ASSERT_NEAR(px[y * 4 + 1][0], 1 - t, 1e-6) << y;
    ASSERT_NEAR(px[y * 4 + 1][2], t, 1e-6) << y;
    ASSERT_EQ(px[y * 4 + 1][3], 1.f) << y;
  }
}

TEST_F(KindProbe, AtlasGlyphsAndImagesSampleTheirTexels) {
  // A 4 x 4 glyph mask, texel (x, y) = 16 (4y + x).
  std::vector<std::uint8_t> mask(16);
  for (int i = 0; i < 16; ++i) mask[i] = static_cast<std::uint8_t>(16 * i);
  auto atlas = probe->texture(4, 4, gpu::TextureFormat::R8Unorm, mask);
  Instance glyph;
  glyph.params = {0, 2, 0, 1};
  glyph.rect = {2, 2, 4, 4};
  glyph.fill = {0.5f, 0.5f, 0.5f, 0.5f};
  // A 2 x 2 straight-alpha image: red at half alpha, then opaque green, blue and white.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto image = probe->texture(2, 2, gpu::TextureFormat::Rgba8Unorm, rgba);
  Instance picture;
  picture.params = {0, 7, 0, 1};
  picture.rect = {8, 8, 2, 2};
  picture.fill = {0, 0, 0, 0.5f};  // opacity
  picture.uv = {0, 0, 2, 2};
  Instance premultiplied = picture;
  premultiplied.params[2] = 1;
  premultiplied.rect = {12, 8, 2, 2};
  Frame frame{.width = 16, .height = 12, .atlas = atlas, .images = image};
  const auto px = probe->draw(std::vector<Instance>{glyph, picture, premultiplied}, frame);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const float cov = (16.f * (4 * y + x)) / 255;
      ASSERT_NEAR(px[(2 + y) * 16 + 2 + x][3], 0.5f * cov, 1e-6) << x << "," << y;
    }
  }
  const float half = 128.f / 255;
  EXPECT_NEAR(px[8 * 16 + 8][0], half * 0.5f, 1e-6);  // premultiplied by the shader
  EXPECT_NEAR(px[8 * 16 + 8][3], half * 0.5f, 1e-6);
  EXPECT_NEAR(px[8 * 16 + 12][0], 0.5f, 1e-6);  // taken as it is
  EXPECT_NEAR(px[9 * 16 + 9][1], 0.5f, 1e-6);   // white, at half opacity
}

}  // namespace
