// Glyphs from outlines in the outline program, and the subpixel program's pipeline, on lavapipe.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using veda_gpu_probe::Frame;
using veda_gpu_probe::Instance;
using veda_gpu_probe::Pixel;
using veda_gpu_probe::Probe;
using veda_gpu_probe::Program;

class OutlineProbe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    probe = Probe::make().release();
    if (probe) outline_keep = probe->texture(1024, 1, gpu::TextureFormat::Rgba32Uint, square_record());
  }
  static void TearDownTestSuite() {
    outline_keep.reset();
    delete probe;
    probe = nullptr;
  }
  void SetUp() override {
    if (!probe) GTEST_SKIP() << "no Vulkan device";
  }

  // One record of a 10 x 10 font-unit square in one band: head, band entry, four straight pieces.
  static std::vector<std::uint8_t> square_record() {
    std::vector<std::uint32_t> texels(1024 * 4, 0);
    auto put = [&](std::size_t texel, std::array<std::uint32_t, 4> v) {
      std::memcpy(&texels[texel * 4], v.data(), 16);
    };
    auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    put(0, {1, 1, f(0), f(0)});  // first band entry 1, one band
    put(1, {2, 4, 0, 0});        // pieces from texel 2, four of them
    const float corners[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const std::uint32_t still = 0x5 | 0x5 << 4;  // no move at either end
    for (int k = 0; k < 4; ++k) {
      const float* a = corners[k];
      const float* b = corners[k + 1];
      put(2 + 2 * k, {f(a[0]), f(a[1]), f((a[0] + b[0]) / 2), f((a[1] + b[1]) / 2)});
      put(3 + 2 * k, {f(b[0]), f(b[1]), still, f(std::max(a[0], b[0]))});
    }
    std::vector<std::uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    return bytes;
  }

  static Instance glyph(float pen_x, float mode, float exponent = 1) {
    Instance g;
    g.rect = {0, 0, 48, 16};
    g.fill = {1, 1, 1, 1};
    g.params = {0, 2, 0, exponent};
    g.radii = {pen_x, 12, 1, 1};  // pen, scale, zoom
    g.border = {0, 0, 0, mode};
    return g;
  }
  static std::vector<Pixel> draw(const Instance& g) {
    Frame frame{.width = 48, .height = 16, .program = Program::Voduvoze};
    frame.outlines = outline_keep;
    return probe->draw(std::vector<Instance>{g}, frame);
  }

  static Probe* probe;
  static std::shared_ptr<gpu::Texture> outline_keep;
};
Probe* OutlineProbe::probe = nullptr;
std::shared_ptr<gpu::Texture> OutlineProbe::outline_keep;

TEST_F(OutlineProbe, SquareCoversItsPixelsInEveryMode) {
  struct Case {
    float mode;
    int across;  // font units drawn three texels a pixel in mode 3
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto px = draw(glyph(2, c.mode));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 48; ++x) {
        // A box one font unit wide about the texel centre, over the square's 0..10 across.
        const float centre = (x + 0.5f - 2) / c.across;
        const float across = std::clamp(std::min(centre + 0.5f, 10.f) - std::max(centre - 0.5f, 0.f), 0.f, 1.f);
        const float want = y >= 2 && y < 12 ? across : 0.f;
        ASSERT_NEAR(px[y * 48 + x][3], want, 1e-4) << x << "," << y;
      }
    }
  }
}

TEST_F(OutlineProbe, EdgeThroughPixelCentresIsHalfCoveredAndFillsRoundToBytes) {
  const auto px = draw(glyph(2.5f, 0));
  EXPECT_NEAR(px[6 * 48 + 2][3], 0.5f, 1e-4);   // left edge through the centre
  EXPECT_NEAR(px[6 * 48 + 7][3], 1.f, 1e-4);
  EXPECT_NEAR(px[6 * 48 + 12][3], 0.5f, 1e-4);  // right edge likewise
  // An atlas fill writes the coverage as bytes, in every channel.
  const auto fill = draw(glyph(2.5f, 0, -1));
  for (const int x : {2, 7, 12, 20}) {
    SCOPED_TRACE(x);
    const Pixel& p = fill[6 * 48 + x];
    EXPECT_NEAR(p[0] * 255, std::nearbyint(p[0] * 255), 1e-3);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[0], p[2]);
    EXPECT_EQ(p[0], p[3]);
    EXPECT_NEAR(p[0], px[6 * 48 + x][3], 1.f / 255);
  }
}

TEST_F(OutlineProbe, SubpixelProgramMakesADualSourcePipeline) {
  if (!probe->device().features().contains(gpu::Feature::DualSourceBlending)) GTEST_SKIP() << "no dual-source blending";
  EXPECT_TRUE(probe->subpixel_pipeline(gpu::TextureFormat::Bgra8Unorm)->is_valid());
}

}  // namespace
