// Strokes, inset shadows, vertical gradients, atlas glyphs and images on lavapipe.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using veda_gpu_probe::Frame;
using veda_gpu_probe::Instance;
using veda_gpu_probe::Pixel;
using veda_gpu_probe::Probe;

class KindProbe : public veda_gpu_probe::ProbeSuite {};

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

TEST_F(KindProbe, BordersDrawOverTheirBackground) {
  const Pixel back{0.2f, 0.2f, 0.2f, 0.4f};
  struct Case {
    const char* name;
    Pixel edge;
    std::array<float, 4> sides;   // top, right, bottom, left; zeros: the one width
    std::array<int, 4> ring;      // ring pixels from each side: top, right, bottom, left
  };
  const Case cases[] = {
      {"opaque, one width", {1, 0, 0, 1}, {}, {2, 2, 2, 2}},
      {"translucent, one width", {0.5f, 0, 0, 0.5f}, {}, {2, 2, 2, 2}},
      {"per-side widths", {1, 0, 0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance box;
    box.params = {2, 0, 0, 1};
    box.rect = {0, 0, 16, 16};
    box.fill = back;
    box.border = c.edge;
    box.uv = c.sides;
    const auto px = probe->draw(std::vector<Instance>{box}, {.width = 16, .height = 16});
    // Over the ring the border hides the background by its own alpha.
    Pixel over;
    for (int ch = 0; ch < 4; ++ch) over[ch] = c.edge[ch] + back[ch] * (1 - c.edge[3]);
    for (int x = 0; x < 16; ++x) {
      const bool ring = x < c.ring[3] || x >= 16 - c.ring[1];
      for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(px[8 * 16 + x][ch], ring ? over[ch] : back[ch], 1e-6) << x;
    }
    for (int y = 0; y < 16; ++y) {
      const bool ring = y < c.ring[0] || y >= 16 - c.ring[2];
      ASSERT_NEAR(px[y * 16 + 8][3], ring ? over[3] : back[3], 1e-6) << y;
    }
  }
}

// A bordered box with no background draws its ring alone: every pixel is what a background too
// faint to show gives, for one width and per-side widths, circular and continuous corners and a
// soft edge, in the uber text and in the bordered box's pinned text. (The probe stores the
// shader's output unblended on a clear of 0: a pixel left alone reads 0, as one that adds 0.)
TEST_F(KindProbe, BorderRingsWithoutBackgroundLeaveTheirHoleUntouched) {
  struct Case {
    const char* name;
    std::array<float, 4> sides;  // top, right, bottom, left; zeros: the one width
    std::array<float, 4> radii;
    float soft;
  };
  const Case cases[] = {
      {"one width, square", {}, {0, 0, 0, 0}, 0},
      {"per-side widths", {1, 2, 3, 4}, {3, 3, 3, 3}, 0},
      {"circular corners", {}, {6, 6, 6, 6}, 0},
      {"continuous corners", {}, {-6, -6, -6, -6}, 0},
      {"soft edge", {}, {4, 4, 4, 4}, 1.5f},
  };
  for (const int pinned : {-1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pinned < 0 ? ", uber" : ", pinned"));
      Instance ring;
      ring.params = {1.5f, 0, c.soft, 1};
      ring.rect = {2, 2, 28, 20};
      ring.radii = c.radii;
      ring.border = {0.8f, 0.2f, 0.1f, 0.9f};
      ring.uv = c.sides;
      Instance faint = ring;
      faint.fill = {0, 0, 0, 1e-30f};
      const Frame frame{.width = 32, .height = 24, .pinned = pinned};
      const auto empty = probe->draw(std::vector<Instance>{ring}, frame);
      const auto faintly = probe->draw(std::vector<Instance>{faint}, frame);
      ASSERT_EQ(empty.size(), faintly.size());
      for (std::size_t i = 0; i < empty.size(); ++i)
        for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(empty[i][ch], faintly[i][ch], 1e-6) << i % 32 << "," << i / 32;
      // The ring itself is drawn, its hole is not.
      EXPECT_GT(empty[12 * 32 + 3][0], 0.1f);
      EXPECT_EQ(empty[12 * 32 + 16], (Pixel{0, 0, 0, 0}));
    }
  }
}

TEST_F(KindProbe, LayerCompositesTurnAndOpenTheirHole) {
  std::vector<float> texels(8 * 8 * 4, 0.f);
  for (int ch = 0; ch < 4; ++ch) texels[(1 * 8 + 6) * 4 + ch] = 1;  // texel (6, 1)
  auto marked = probe->texture(8, 8, gpu::TextureFormat::Rgba16Float, veda_gpu_probe::half_texels(texels));
  Instance turned;
  turned.params = {0, 8, 0, 0};
  turned.rect = {0, 0, 8, 8};
  turned.fill = {0, 0, 0, 1};
  turned.border = {0, std::acos(0.f), 4, 4};  // a quarter turn about the centre
  const auto t = probe->draw(std::vector<Instance>{turned}, {.width = 8, .height = 8, .images = marked});
  EXPECT_NEAR(t[6 * 8 + 6][3], 1.f, 1e-4);  // (6.5, 1.5) turned a quarter about (4, 4)
  EXPECT_NEAR(t[1 * 8 + 6][3], 0.f, 1e-4);

  std::vector<float> ones(16 * 16 * 4, 1.f);
  auto full = probe->texture(16, 16, gpu::TextureFormat::Rgba16Float, veda_gpu_probe::half_texels(ones));
  Instance holed = turned;
  holed.border = {};
  holed.rect = {0, 0, 16, 16};
  holed.radii = {8, 8, 2, 6};  // centre, clear radius, full radius
  const auto h = probe->draw(std::vector<Instance>{holed}, {.width = 16, .height = 16, .images = full});
  EXPECT_EQ(h[8 * 16 + 8][3], 0.f);
  EXPECT_EQ(h[8 * 16 + 15][3], 1.f);
  const float mid = std::clamp((std::hypot(4.5f, 0.5f) - 4) / 4 + 0.5f, 0.f, 1.f);
  EXPECT_NEAR(h[8 * 16 + 12][3], mid, 1e-5);
}

}  // namespace
