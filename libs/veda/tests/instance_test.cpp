#include <veda/render/instance.hpp>
#include <veda/host/window/host.hpp>
#include <veda_media/native_surface.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using veda::render::instance::Instance;
using veda::render::instance::Kind;

TEST(Instance, KindReadsTheLaneExactly) {
  struct Case {
    float lane;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {0, Kind::Rect},         {-0.0f, Kind::Rect}, {8, Kind::Layer},     {13, Kind::BackdropBlur},
      {14, std::nullopt},      {0.5f, std::nullopt}, {-1, std::nullopt},  {NAN, std::nullopt},
      {13.5f, std::nullopt},   {12, Kind::Effect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lane);
    Instance i;
    i.params[1] = c.lane;
    EXPECT_EQ(i.kind(), c.kind);
  }
  EXPECT_EQ(Instance{}.clip, veda::render::instance::UNBOUNDED);
}

TEST(Instance, LayoutIsEightAttributesOfSixteenBytes) {
  Instance i;
  i.rect = {1, 2, 3, 4};
  i.params = {5, 6, 7, 8};
  i.fade = {0x11223344u, 2, 3, 4};
  std::array<std::uint8_t, 128> bytes{};
  std::memcpy(bytes.data(), &i, sizeof i);
  float f;
  std::memcpy(&f, bytes.data() + 4, 4);
  EXPECT_EQ(f, 2.f);
  std::memcpy(&f, bytes.data() + 64 + 4, 4);
  EXPECT_EQ(f, 6.f);
  std::memcpy(&f, bytes.data() + 96, 4);
  EXPECT_EQ(f, -1'000'000.f);
  EXPECT_EQ(bytes[112], 0x44);
  EXPECT_EQ(bytes[115], 0x11);
  const std::array<std::uint32_t, 8> offsets{offsetof(Instance, rect),   offsetof(Instance, radii),
                                             offsetof(Instance, fill),   offsetof(Instance, border),
                                             offsetof(Instance, params), offsetof(Instance, uv),
                                             offsetof(Instance, clip),   offsetof(Instance, fade)};
  EXPECT_EQ(offsets, veda::render::instance::ATTRIBUTE_OFFSETS);
}

TEST(Instance, HalfFloatsRoundToNearestEven) {
  using veda::render::instance::half_bits;
  struct Case {
    float value;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {0, 0},
      {-0.0f, 0x8000},
      {10, 0x4900},
      {-8, 0xC800},
      {65504, 0x7BFF},
      {65519, 0x7BFF},                   // below the tie with infinity
      {65520, 0x7C00},                   // the tie rounds up to infinity (odd mantissa)
      {1.0f + 1.0f / 2048, 0x3C00},      // tie between 1 and the next half: even stays
      {1.0f + 3.0f / 2048, 0x3C02},      // tie rounds up to the even neighbour
      {std::ldexp(1.0f, -24), 0x0001},   // the smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},   // its half ties to zero
      {std::ldexp(3.0f, -25), 0x0002},   // 1.5 units ties to 2
      {std::ldexp(1.0f, -14), 0x0400},   // the smallest normal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(half_bits(c.value), c.bits);
  }
  EXPECT_EQ(half_bits(NAN) & 0x7E00, 0x7E00);
}

TEST(PackFade, WidthsOffsetsAndStops) {
  using veda::render::instance::pack_fade;
  using Words = std::array<std::uint32_t, 4>;
  const std::array<float, 4> clip{10, 20, 110, 220};
  struct Case {
    const char* name;
    std::array<float, 4> widths;
    std::array<float, 4> origin;
    Words words;
  };
  const Case cases[] = {
      {"no fade", {0, 0, 0, 0}, clip, {0, 0, 0, 0}},
      {"stops-tagged left edge", {131082, 0, 0, 0}, clip, {0x00004900, 0, 0x00000080, 0}},
      {"linear top and bottom", {0, -8, 0, 4}, clip, {0xC8000000, 0x44000000, 0, 0}},
      // The left ramp starts 5 px outside the clip: 5 / 10 of the width, 64 of 127.
      {"left origin outside", {10, 0, 0, 0}, {5, 20, 110, 220}, {0x4900, 0, 64, 0}},
      // Right and bottom measure from origin max to clip max; a ramp wholly outside is hard.
      {"right and bottom outside", {0, 0, 4, 2}, {10, 20, 114, 230}, {0, 0x40004400, 0x7F7F0000, 0}},
      // An origin edge inside the clip never starts a ramp inside it.
      {"origin inside", {8, 8, 0, 0}, {20, 30, 110, 220}, {0x48004800, 0, 0, 0}},
      {"width clamped to the half range", {-1e6f, 0, 0, 0}, clip, {0xFBFF, 0, 0, 0}},
      {"a tagged width above the range is clamped too", {1e6f, 0, 0, 0}, clip, {0x7BFF, 0, 0x80, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack_fade(c.widths, c.origin, clip), c.words);
  }
}

TEST(PackClipRadii, OneFloatOrFourCounts) {
  using veda::render::instance::pack_clip_radii;
  const std::array<float, 4> big{0, 0, 400, 300};
  struct Case {
    const char* name;
    std::array<float, 4> clip;
    std::array<float, 4> radii;
    std::uint32_t word;
  };
  const Case cases[] = {
      {"square", big, {0, 0, 0, 0}, 0},
      {"four equal", big, {8, 8, 8, 8}, 0x41000000},
      {"two corners, half-pixel units", big, {8, 8, 0, 0}, 0x60000810},
      {"two-pixel units above 63.5", big, {100, 0, 0, 0}, 0x70000032},
      {"one continuous corner makes all continuous", big, {-8, 8, 8, 8}, 0xE2040810},
      {"equal continuous", big, {-8, -8, -8, -8}, std::bit_cast<std::uint32_t>(-8.f)},
      // A 20 x 10 clip cuts every radius to 5.
      {"cut to half the smaller side", {0, 0, 20, 10}, {8, 8, 8, 8}, std::bit_cast<std::uint32_t>(5.f)},
      {"cut before counting", {0, 0, 20, 10}, {8, 8, 0, 0}, 0x60000000u | 10u | 10u << 7},
      {"counts cap at 127", {0, 0, 1000, 1000}, {300, 0, 0, 0}, 0x70000000u | 127u},
      {"counts round half away", big, {1.25f, 0, 0, 0}, 0x60000000u | 3u},
      {"empty clip", {5, 5, 5, 50}, {8, 8, 8, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack_clip_radii(c.clip, c.radii), c.word);
  }
  // A single huge radius never shows both tag bits.
  const float huge = 1e30f;
  for (const float r : {huge, -huge}) {
    const auto w = pack_clip_radii({-huge, -huge, huge, huge}, {r, r, r, r});
    EXPECT_NE(w & 0x60000000u, 0x60000000u) << r;
  }
}

namespace {

using veda::render::instance::end_layer;
using veda_media::SurfaceDraw;

Instance layer_opener(float opacity) {
  Instance o;
  o.rect = {0, 0, 100, 100};
  o.fill = {0, 0, 0, opacity};
  o.params[1] = 8;
  return o;
}

Instance rounded_rect() {
  Instance r;
  r.rect = {10, 10, 20, 20};
  r.radii = {4, 4, 4, 4};
  r.fill = {0.4f, 0.2f, 0.2f, 0.8f};
  r.border = {0.2f, 0.2f, 0.2f, 0.6f};
  r.params = {1, 0, 0, 0.8f};
  r.uv = {1, 1, 1, 1};
  return r;
}

struct LayerFold {
  std::vector<Instance> instances;
  std::vector<SurfaceDraw> surfaces;
  std::vector<std::uint32_t> springs;

  void open(const Instance& opener) {
    instances.push_back(opener);
    springs.push_back(40 + static_cast<std::uint32_t>(springs.size()));
  }
  void add(const Instance& inner) {
    instances.push_back(inner);
    springs.push_back(40 + static_cast<std::uint32_t>(springs.size()));
  }
  void close() { end_layer(instances, surfaces, springs, 0, 0); }
};

}  // namespace

TEST(EndLayer, EmptyLayerFoldsUnlessItsClipIsRounded) {
  Instance o = layer_opener(0.3f);
  o.radii = {50, 50, 10, 20};  // a hole
  o.border[1] = 0.5f;          // a turn
  o.clip = {5, 5, 50, 50};
  LayerFold f;
  f.open(o);
  f.close();
  EXPECT_TRUE(f.instances.empty());
  EXPECT_TRUE(f.springs.empty());

  o.fade[3] = 0x41000000;
  LayerFold kept;
  kept.open(o);
  kept.close();
  ASSERT_EQ(kept.instances.size(), 2u);
  EXPECT_EQ(kept.instances[1].params, (std::array<float, 4>{0, 9, 0, 0}));
  EXPECT_EQ(kept.instances[1].clip, (std::array<float, 4>{}));
  EXPECT_EQ(kept.springs, (std::vector<std::uint32_t>{40, 40}));
}

TEST(EndLayer, PlainLayerAroundOneRectFoldsItsOpacityAndClip) {
  Instance o = layer_opener(0.5f);
  o.clip = {0, 0, 60, 60};
  o.fade = {0x4900, 0, 0, 0};
  LayerFold f;
  f.instances.push_back(rounded_rect());  // before the layer
  f.springs.push_back(7);
  f.instances.push_back(o);
  f.springs.push_back(8);
  f.instances.push_back(rounded_rect());
  f.springs.push_back(9);
  end_layer(f.instances, f.surfaces, f.springs, 1, 0);
  ASSERT_EQ(f.instances.size(), 2u);
  const Instance& r = f.instances[1];
  EXPECT_EQ(r.clip, o.clip);
  EXPECT_EQ(r.fade, o.fade);
  EXPECT_EQ(r.fill, (std::array<float, 4>{0.2f, 0.1f, 0.1f, 0.4f}));
  EXPECT_EQ(r.border, (std::array<float, 4>{0.1f, 0.1f, 0.1f, 0.3f}));
  EXPECT_EQ(r.params[3], 0.4f);
  EXPECT_EQ(r.uv, rounded_rect().uv);  // only gradients carry colour in uv
  EXPECT_EQ(f.springs, (std::vector<std::uint32_t>{7, 9}));
}

TEST(EndLayer, FoldsOnlyWhatDrawsTheSameWithoutTheLayer) {
  struct Case {
    const char* name;
    Instance opener;
    Instance inner;
    bool folds;
  };
  Instance effect;
  effect.params[1] = 12;
  effect.fill = {0, 0, 0, 1};
  Instance clipped = rounded_rect();
  clipped.clip = {0, 0, 30, 30};
  Instance bounded = layer_opener(1);
  bounded.clip = {0, 0, 50, 50};
  Instance additive = layer_opener(1);
  additive.params[0] = 1;
  Instance blurred = layer_opener(1);
  blurred.params[2] = 4;
  Instance cached = layer_opener(1);
  cached.params[3] = 1;
  Instance holed = layer_opener(1);
  holed.radii = {50, 50, 0, 10};
  Instance turned = layer_opener(1);
  turned.border[1] = 0.25f;
  const Case cases[] = {
      {"effect slot at half opacity", layer_opener(0.5f), effect, false},
      {"effect slot at full opacity", layer_opener(1), effect, true},
      {"clipped child inside a bounded layer", bounded, clipped, false},
      {"clipped child inside an unbounded layer", layer_opener(0.5f), clipped, true},
      {"additive", additive, rounded_rect(), false},
      {"blurred", blurred, rounded_rect(), false},
      {"cache marker", cached, rounded_rect(), false},
      {"round hole", holed, rounded_rect(), false},
      {"turned", turned, rounded_rect(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerFold f;
    f.open(c.opener);
    f.add(c.inner);
    f.close();
    EXPECT_EQ(f.instances.size(), c.folds ? 1u : 3u);
    EXPECT_EQ(f.springs.size(), f.instances.size());
    if (!c.folds) {
      EXPECT_EQ(f.springs.back(), 40u);
    }
  }
}

TEST(EndLayer, OpacityFoldsByKind) {
  struct Case {
    float kind;
    bool border, params_w, uv;
  };
  const Case cases[] = {
      {0, true, true, false}, {2, false, false, false}, {4, true, true, true}, {5, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Instance inner = rounded_rect();
    inner.params[1] = c.kind;
    LayerFold f;
    f.open(layer_opener(0.5f));
    f.add(inner);
    f.close();
    ASSERT_EQ(f.instances.size(), 1u);
    const Instance& r = f.instances[0];
    EXPECT_EQ(r.fill[3], 0.4f);
    EXPECT_EQ(r.border[3], c.border ? 0.3f : 0.6f);
    EXPECT_EQ(r.params[3], c.params_w ? 0.4f : 0.8f);
    EXPECT_EQ(r.uv[0], c.uv ? 0.5f : 1.f);
  }
}

TEST(EndLayer, SurfaceTakesTheLayersClipOpacityAndPlace) {
  Instance o = layer_opener(0.5f);
  o.clip = {0, 0, 40, 40};
  LayerFold f;
  f.instances.push_back(rounded_rect());
  f.instances.push_back(o);
  SurfaceDraw s;
  s.clip = veda::render::instance::UNBOUNDED;
  s.position = 2;
  s.opacity = 0.8f;
  f.surfaces.push_back(s);
  end_layer(f.instances, f.surfaces, f.springs, 1, 0);
  ASSERT_EQ(f.instances.size(), 1u);
  EXPECT_EQ(f.surfaces[0].clip, o.clip);
  EXPECT_EQ(f.surfaces[0].opacity, 0.4f);
  EXPECT_EQ(f.surfaces[0].position, 1u);
  EXPECT_TRUE(f.springs.empty());  // not tracked: left alone
}

TEST(TurnedBounds, CornersAndGlyphQuads) {
  using veda::render::instance::turned_bounds;
  using veda::render::instance::turned_glyph_bounds;
  const float quarter = std::acos(0.f);
  const auto b = turned_bounds({0, 0, 20, 10}, {0, 0}, quarter);
  EXPECT_NEAR(b[0], -10, 1e-4);
  EXPECT_NEAR(b[1], 0, 1e-4);
  EXPECT_NEAR(b[2], 0, 1e-4);
  EXPECT_NEAR(b[3], 20, 1e-4);
  const auto g = turned_glyph_bounds({10, 10, 20, 10}, quarter);
  EXPECT_NEAR(g[0], 15, 1e-4);
  EXPECT_NEAR(g[1], 5, 1e-4);
  EXPECT_NEAR(g[2], 25, 1e-4);
  EXPECT_NEAR(g[3], 25, 1e-4);
  EXPECT_EQ(turned_glyph_bounds({1, 2, 3, 4}, 0), (std::array<float, 4>{1, 2, 4, 6}));
}

TEST(WakeEvent, NamesItsHostExceptReopenAndQuit) {
  using veda::window::WakeEvent;
  EXPECT_EQ(WakeEvent::app(3).host(), 3u);
  EXPECT_EQ(WakeEvent::a11y(4).tag(), 11);
  EXPECT_EQ((WakeEvent{WakeEvent::SetPosition{5, -1, 2}}).host(), 5u);
  EXPECT_FALSE((WakeEvent{WakeEvent::Reopen{}}).host().has_value());
  EXPECT_FALSE((WakeEvent{WakeEvent::Quit{1}}).host().has_value());
}

}  // namespace
