// The instance shader's values on lavapipe, drawn unblended into a float target.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using veda_gpu_probe::Frame;
using veda_gpu_probe::Instance;
using veda_gpu_probe::Pixel;
using veda_gpu_probe::Probe;

class UberProbe : public veda_gpu_probe::ProbeSuite {
 protected:
  static std::vector<Pixel> draw(std::vector<Instance> list, const Frame& frame = {}) {
    return probe->draw(list, frame);
  }
};

Instance record(float kind, std::array<float, 4> rect, Pixel fill) {
  Instance i;
  i.rect = rect;
  i.fill = fill;
  i.params[1] = kind;
  return i;
}

Pixel scaled(const Pixel& c, float by) { return {c[0] * by, c[1] * by, c[2] * by, c[3] * by}; }

TEST_F(UberProbe, ShadowSixSigmaInsideIsTheInteriorConstant) {
  const Pixel colour{0.3f, 0.5f, 0.7f, 0.9f};
  Instance s = record(1, {8, 8, 48, 48}, colour);
  s.params[2] = 2;  // sigma: 6 sigma = 12 px
  s.radii[0] = 4;
  const auto px = draw({s}, {.width = 64, .height = 64});
  // |p| <= 24 - 12 across, and <= 24 - 4 - 12 down.
  for (const auto& [x, y] : {std::pair{32, 32}, std::pair{21, 25}, std::pair{43, 39}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(px[y * 64 + x], scaled(colour, 0.99863125f));
  }
  // Outside the box the integral runs, and falls off.
  EXPECT_LT(px[32 * 64 + 5][3], 0.5f * colour[3]);
  EXPECT_GT(px[32 * 64 + 5][3], 0.f);
  EXPECT_NE(px[32 * 64 + 19][3], 0.99863125f * colour[3]);
}

TEST_F(UberProbe, HardBoxEdgesAreExact) {
  const Pixel colour{0.25f, 0.5f, 0.75f, 1};
  struct Case {
    const char* name;
    std::array<float, 4> rect;
  };
  const Case cases[] = {{"integer edges", {4, 4, 8, 8}}, {"edges through pixel centres", {4.5f, 4.5f, 8, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = draw({record(0, c.rect, colour)});
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Per axis: a centre inside counts 1, on the edge 0.5, outside 0; the box takes the least.
        auto axis = [](float centre, float lo, float hi) {
          return centre > lo && centre < hi ? 1.f : (centre == lo || centre == hi ? 0.5f : 0.f);
        };
        const float want = std::min(axis(x + 0.5f, c.rect[0], c.rect[0] + c.rect[2]),
                                    axis(y + 0.5f, c.rect[1], c.rect[1] + c.rect[3]));
        ASSERT_EQ(px[y * 16 + x], scaled(colour, want)) << x << "," << y;
      }
    }
  }
}

TEST_F(UberProbe, TranslucentFlatFillsLandOnByteSteps) {
  const Pixel colour{0.1234f, 0.2021f, 0.0517f, 0.3f};
  Instance flat = record(0, {0, 0, 8, 8}, colour);
  Instance bordered = flat;
  bordered.params[0] = 1;
  bordered.border = {0.1f, 0.1f, 0.1f, 0.2f};
  bordered.params[3] = 1;
  struct Case {
    const char* name;
    Instance inst;
    std::array<float, 4> projection;
    float flag;
    bool stepped;
  };
  const Case cases[] = {
      {"flat fill in the window", flat, {}, 1, true},
      {"flag off", flat, {}, 0, false},
      {"layer target", flat, {0, 0, 8, 8}, 1, false},
      {"with a border", bordered, {}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = draw({c.inst}, {.width = 8, .height = 8, .flags = {0, c.flag, 0, 0}, .projection = c.projection});
    const Pixel& centre = px[4 * 8 + 4];
    for (int ch = 0; ch < 4; ++ch) {
      const float bytes = centre[ch] * 255;
      if (c.stepped) {
        EXPECT_NEAR(bytes, std::nearbyint(colour[ch] * 255), 1e-3) << ch;
      } else if (c.inst.params[0] == 0) {
        EXPECT_EQ(centre[ch], colour[ch]) << ch;
      } else {
        EXPECT_GT(std::fabs(bytes - std::nearbyint(bytes)), 1e-3) << ch;
      }
    }
  }
}

// The dash pattern on a straight ring, as the shader measures it.
float dash_reference(float s, float total, float dash, float gap) {
  const float nominal = dash + gap;
  const float k = total / (std::max(std::floor(total / nominal + 0.5f), 1.f) * nominal);
  const float period = nominal * k;
  const float d = dash * k;
  const float a = s - d / 2;
  const float m = a - period * std::floor(a / period + 0.5f);
  return std::clamp(d / 2 - std::fabs(m) + 0.5f, 0.f, 1.f);
}

TEST_F(UberProbe, DashedRingShowsWholePeriodsMeetingAtTheTopLeft) {
  struct Case {
    float width, height;
  };
  const Case cases[] = {{41, 30}, {44, 27}};  // 13.4 and 13.1 nominal periods
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Instance ring = record(10, {2, 2, c.width, c.height}, {1, 1, 1, 1});
    ring.border = {1, 1, 1, 1};
    ring.params[0] = 2;
    ring.uv = {6, 4, 0, 0};
    const auto px = draw({ring}, {.width = 64, .height = 48});
    const float total = 2 * (c.width - 2) + 2 * (c.height - 2);
    float lo = 1;
    float hi = 0;
    for (int j = 2; j <= 20; ++j) {
      SCOPED_TRACE(j);
      // Along the top, j - 0.5 px past the seam; up the left, as far before it: the pattern
      // runs on across the seam as if the line went on.
      const float top = px[2 * 64 + 2 + j][3];
      const float left = px[(2 + j) * 64 + 2][3];
      EXPECT_NEAR(top, dash_reference(j - 0.5f, total, 6, 4), 1e-4);
      EXPECT_NEAR(left, dash_reference(0.5f - j, total, 6, 4), 1e-3);
      lo = std::min(lo, top);
      hi = std::max(hi, top);
    }
    EXPECT_EQ(lo, 0.f);
    EXPECT_EQ(hi, 1.f);
  }
}

TEST_F(UberProbe, GradientSegmentsCoverEachPixelOnce) {
  struct Case {
    const char* name;
    std::array<float, 4> uv;
  };
  const Case cases[] = {{"linear", {1.f / 32, 0, 0, 0}}, {"radial", {16, 4, 16, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance first = record(11, {0, 0, 32, 8}, {1, 0, 0, 1});
    first.border = {0, 1, 0, 1};
    first.uv = c.uv;
    first.params[0] = 0;
    first.params[3] = 0.5f + 2;  // open at the interior stop
    Instance second = first;
    second.params[0] = 0.5f + 2;
    second.params[3] = 1;
    const auto a = draw({first}, {.width = 32, .height = 8});
    const auto b = draw({second}, {.width = 32, .height = 8});
    int from_second = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i][3] + b[i][3], 1.f) << i;
      ASSERT_TRUE(a[i][3] == 0 || b[i][3] == 0) << i;
      from_second += b[i][3] > 0;
    }
    EXPECT_GT(from_second, 0);
    EXPECT_LT(from_second, 256);
  }
}

TEST_F(UberProbe, TrianglesSharingAnEdgeSplitItsPixels) {
  // A quad cut along a diagonal that runs through pixel centres, no edge antialiased.
  const std::array<float, 2> a{2.5f, 2.5f}, b{22.5f, 2.5f}, c{22.5f, 12.5f}, d{2.5f, 12.5f};
  auto triangle = [](std::array<float, 2> p, std::array<float, 2> q, std::array<float, 2> r) {
    Instance t = record(6, {2.5f, 2.5f, 20, 10}, {1, 1, 1, 1});
    t.radii = {p[0], p[1], q[0], q[1]};
    t.uv = {r[0], r[1], 0, 0};
    return t;
  };
  const auto upper = draw({triangle(a, b, c)}, {.width = 32, .height = 16});
  const auto lower = draw({triangle(a, c, d)}, {.width = 32, .height = 16});
  int on_diagonal = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const float cx = x + 0.5f;
      const float cy = y + 0.5f;
      const float sum = upper[y * 32 + x][3] + lower[y * 32 + x][3];
      const bool inside = cx > 2.5f && cx < 22.5f && cy > 2.5f && cy < 12.5f;
      if (inside) {
        ASSERT_EQ(sum, 1.f) << x << "," << y;
      }
      ASSERT_LE(sum, 1.f) << x << "," << y;
      on_diagonal += inside && (cx - 2.5f) == 2 * (cy - 2.5f);
    }
  }
  EXPECT_GT(on_diagonal, 5);
}

// The coverage of a continuous corner box with the shader's formulas, on the CPU.
float continuous_reference(float px, float py, float half, float r) {
  const float e = 1.52866483f * r;
  const float qx = half - std::fabs(px);
  const float qy = half - std::fabs(py);
  const float vx = e - qx;
  const float vy = e - qy;
  float d;
  if (vx <= 0 || vy <= 0) {
    d = std::max(-qx, -qy);
  } else {
    const float u = std::atan2(vy, vx) * 4 / 3.14159265f - 1;
    const float u2 = u * u;
    d = std::hypot(vx, vy) - e * (1.14602295f + u2 * (-0.37573161f + u2 * (0.30796609f - 0.07724354f * u2)));
  }
  return std::clamp(0.5f - d, 0.f, 1.f);
}

TEST_F(UberProbe, ContinuousCornerBeyondHalfTheSideKeepsEachQuadrantsCurve) {
  Instance box = record(0, {0, 0, 40, 40}, {1, 1, 1, 1});
  box.radii = {-16, -16, -16, -16};  // reach 24.5 > 20
  const auto px = draw({box}, {.width = 40, .height = 40});
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const float got = px[y * 40 + x][3];
      ASSERT_NEAR(got, continuous_reference(x + 0.5f - 20, y + 0.5f - 20, 20, 16), 2e-4) << x << "," << y;
      ASSERT_EQ(got, px[y * 40 + (39 - x)][3]) << x << "," << y;
      ASSERT_EQ(got, px[(39 - y) * 40 + x][3]) << x << "," << y;
    }
  }
  // The curve reaches the middle of every side: the edge pixels there are not full.
  EXPECT_LT(px[0 * 40 + 20][3], 1.f);
  EXPECT_LT(px[20 * 40 + 0][3], 1.f);
  EXPECT_EQ(px[20 * 40 + 20][3], 1.f);
}

TEST_F(UberProbe, AdditiveCompositeSaturatesTexelsBeforeFiltering) {
  // A 4 x 4 layer texture: two columns at 3.0, two at 0, drawn at twice its size.
  std::vector<float> texels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int ch = 0; ch < 4; ++ch) texels.push_back(x < 2 ? 3.f : 0.f);
  const auto bytes = veda_gpu_probe::half_texels(texels);
  auto layer = probe->texture(4, 4, gpu::TextureFormat::Rgba16Float, bytes);
  struct Case {
    float additive;
    float want;
  };
  const Case cases[] = {{1, 0.75f}, {0, 2.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.additive);
    Instance composite = record(8, {0, 0, 8, 8}, {0, 0, 0, 1});
    composite.params[0] = c.additive;
    composite.uv = {0, 0, 4, 4};
    const auto px = draw({composite}, {.width = 12, .height = 8, .clear = {0.5, 0.5, 0.5, 0.5}, .images = layer});
    // Pixel 3 samples texel 1.25: a quarter of the way from 3.0 towards 0.
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(px[1 * 12 + 3][ch], c.want, 1e-3);
    EXPECT_EQ(px[1 * 12 + 0], (Pixel{c.additive ? 1.f : 3.f, c.additive ? 1.f : 3.f, c.additive ? 1.f : 3.f,
                                     c.additive ? 1.f : 3.f}));
    EXPECT_EQ(px[1 * 12 + 10], (Pixel{0.5f, 0.5f, 0.5f, 0.5f}));  // outside the layer: discarded
  }
}

TEST_F(UberProbe, EffectSlotsAndBackdropRecordsCoverNothing) {
  Instance effect = record(12, {0, 0, 16, 16}, {0, 0, 0, 1});
  effect.params[2] = 4;
  Instance backdrop = record(13, {0, 0, 16, 16}, {0, 0, 0, 1});
  backdrop.params[0] = 8;
  const auto px = draw({effect, backdrop}, {.clear = {0.25, 0.5, 0.75, 1}});
  for (const Pixel& p : px) ASSERT_EQ(p, (Pixel{0.25f, 0.5f, 0.75f, 1}));
}

}  // namespace

// The renderer draws runs of plain records with texts pinned to their kind: each must give the
// uber text's values exactly, edges, fades and byte steps included.
TEST_F(UberProbe, PinnedTextsDrawTheirKindAsTheUberTextDoes) {
  namespace inst = veda::render::instance;
  std::vector<std::uint8_t> mask(64);
  for (int i = 0; i < 64; ++i) mask[i] = static_cast<std::uint8_t>(4 * i);
  const std::vector<std::uint8_t> rgba{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
  const Frame base{.width = 24, .height = 20, .atlas = probe->texture(8, 8, gpu::TextureFormat::R8Unorm, mask),
                   .images = probe->texture(2, 2, gpu::TextureFormat::Rgba8Unorm, rgba)};
  const Pixel fill{0.2f, 0.4f, 0.6f, 0.8f};
  const auto with = [](Instance i, auto&& change) {
    change(i);
    return i;
  };
  const Instance box = with(record(0, {3.25f, 2.5f, 15, 11}, fill), [](Instance& i) { i.radii = {4, 0, 6.5f, 2}; });
  const Instance shadow = with(record(1, {5, 4, 12, 8}, {0, 0, 0, 0.5f}), [](Instance& i) {
    i.params[2] = 2.5f;
    i.radii = {3, 0, 0, 0};
  });
  const Instance glyph = with(record(2, {4, 3, 8, 8}, fill), [](Instance& i) { i.params[3] = 1; });
  const Instance image = with(record(7, {6.5f, 5, 9, 7}, {0, 0, 0, 0.75f}), [](Instance& i) {
    i.uv = {0, 0, 2, 2};
    i.radii = {2, 2, 0, 3};
    i.params[3] = 1;
  });
  const std::array<float, 4> clip{5, 4, 17.5f, 13};
  const auto fades = inst::pack_fade({3, 0, -2, 1.5f}, clip, clip);
  struct Case {
    const char* name;
    int pin;
    Instance record;
    std::array<float, 4> flags;
  };
  const Case cases[] = {
      {"box", 0, box, {}},
      {"soft box", 0, with(box, [](Instance& i) { i.params[2] = 3; }), {}},
      {"box on byte steps", 0, box, {0, 1, 0, 0}},
      {"box in a fading clip", 0, with(box, [&](Instance& i) {
         i.clip = clip;
         i.fade = fades;
       }), {}},
      {"box in a band window", 0, with(box, [](Instance& i) { i.uv = {2, 1, -9, 7}; }), {}},
      {"shadow", 1, shadow, {}},
      {"shadow with a hole", 1, with(shadow, [](Instance& i) {
         i.uv = {2, 2, 8, 4};
         i.radii[3] = 2;
       }), {}},
      {"shadow in a band window", 1, with(shadow, [](Instance& i) { i.uv = {-4, -3, -10, 9}; }), {}},
      {"glyph", 2, glyph, {}},
      {"glyph on byte steps", 2, glyph, {0, 1, 0, 0}},
      {"scaled glyph", 2, with(glyph, [](Instance& i) { i.uv = {0, 0, 6, 5}; }), {}},
      {"turned glyph", 2, with(glyph, [](Instance& i) { i.params[0] = 0.4f; }), {}},
      {"glyph with a coverage exponent", 2, with(glyph, [](Instance& i) { i.params[3] = 1.4f; }), {}},
      {"image", 3, image, {}},
      {"image in sRGB", 3, image, {1, 0, 0, 0}},
      {"premultiplied image in a fading clip", 3, with(image, [&](Instance& i) {
         i.params[2] = 1;
         i.clip = clip;
         i.fade = fades;
       }), {}},
      // The texts for any record of the kind.
      {"bordered box", 4, with(box, [](Instance& i) {
         i.params[0] = 1.5f;
         i.border = {0.9f, 0.1f, 0.1f, 1};
         i.params[3] = 1;
       }), {}},
      {"box with per-side borders", 4, with(box, [](Instance& i) {
         i.params[0] = 1;
         i.uv = {1, 2, 3, 0};
         i.border = {0.1f, 0.1f, 0.9f, 0.5f};
         i.params[3] = 1;
       }), {}},
      {"continuous box in a rounded clip", 4, with(box, [&](Instance& i) {
         i.radii = {-5, -5, -3, -5};
         i.clip = clip;
         i.fade = {0, 0, 0, inst::pack_clip_radii(clip, {4, 4, 0, 2})};
       }), {0, 1, 0, 0}},
      {"shadow in a rounded clip", 5, with(shadow, [&](Instance& i) {
         i.clip = clip;
         i.fade = {0, 0, 0, inst::pack_clip_radii(clip, {-6, -6, -6, -6})};
       }), {}},
      {"glyph fading from an offset edge", 6, with(glyph, [&](Instance& i) {
         i.clip = clip;
         i.fade = inst::pack_fade({4, 0, 0, 0}, {3, 4, 17.5f, 13}, clip);
       }), {}},
      {"continuous image", 7, with(image, [](Instance& i) { i.radii = {-3, -3, -3, -3}; }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame = base;
    frame.flags = c.flags;
    const auto uber = draw({c.record}, frame);
    frame.pinned = c.pin;
    const auto pinned = draw({c.record}, frame);
    ASSERT_EQ(uber.size(), pinned.size());
    int drawn = 0;
    for (std::size_t i = 0; i < uber.size(); ++i) {
      ASSERT_EQ(uber[i], pinned[i]) << i % frame.width << "," << i / frame.width;
      if (uber[i][3] > 0) ++drawn;
    }
    EXPECT_GT(drawn, 0);
  }
}

// A box's quad reaches as far as its soft edge covers anything, and no farther.
TEST_F(UberProbe, SoftBoxesKeepTheirOutermostCoveredPixels) {
  Instance soft = record(0, {6, 6, 4, 4}, {1, 1, 1, 1});
  soft.params[2] = 3;  // coverage 0.5 - d / 6: still above 0 at 2.5 pixels out
  const Frame frame{.width = 16, .height = 16, .clear = {1, 0, 0, 1}};
  const auto px = draw({soft}, frame);
  EXPECT_NEAR(px[8 * 16 + 3][3], 0.5f - 2.5f / 6, 1e-6);  // centre 2.5 left of the box
  EXPECT_EQ(px[8 * 16 + 2], (Pixel{1, 0, 0, 1}));          // 3.5 out: covers nothing, left as cleared
}
