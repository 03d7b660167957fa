// Pixel snapping: the axis rule, centring in the parent, glides and layer settling.
#include <veda/runtime/paint/pixel_snap.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

namespace ps = veda::runtime::paint::pixel_snap;
using ps::Edges;

TEST(PixelSnap, AxisRuleKeepsThinBoxesAndNeverSnapsToNothing) {
  struct Case {
    const char* name;
    Edges rect;
    Edges drawn;
  };
  const Case cases[] = {
      {"0.4 px wide: unsnapped", {10.3f, 0, 10.7f, 5}, {10.3f, 0, 10.7f, 5}},
      {"0.6 px wide: at least a pixel", {10.2f, 0, 10.8f, 5}, {10, 0, 11, 5}},
      {"plain rounding", {1.4f, 2.6f, 20.5f, 9.49f}, {1, 3, 21, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ps::snap(c.rect, {}, {0, 0}, nullptr).drawn, c.drawn);
  }
  // The origin is rounded on its own and the motion offset added back unsnapped.
  const auto moved = ps::snap({10.6f, 0, 20.6f, 5}, {0.25f, 0, 0.25f, 0}, {0.4f, 0}, nullptr);
  EXPECT_EQ(moved.drawn, (Edges{10.25f, 0, 20.25f, 5}));
}

TEST(PixelSnap, ABoxCentredInItsParentStaysCentred) {
  ps::Payload parent;
  parent.rest_raw = {0.4f, 0, 21.4f, 10};
  parent.rest_snapped = {0, 0, 21, 10};
  auto centred = ps::resting(parent, 0, 5.75f, 16.05f);
  ASSERT_TRUE(centred);
  EXPECT_EQ(*centred, (std::array<float, 2>{5, 16}));
  EXPECT_EQ(ps::snap({5.75f, 0, 16.05f, 10}, {}, {0, 0}, &parent).drawn[0], 5);
  EXPECT_EQ(ps::snap({5.75f, 0, 16.05f, 10}, {}, {0, 0}, nullptr).drawn[0], 6);  // edge by edge
  ps::Payload off = parent;
  off.rest_snapped = {0.5f, 0, 21, 10};
  EXPECT_FALSE(ps::resting(off, 0, 5.75f, 16.05f));  // parent edges not whole
  EXPECT_FALSE(ps::resting(parent, 0, 5.75f, 16.05f - 1.0f / 16));  // insets differ by 1/16
}

TEST(PixelSnap, AGlideStartsSnappedEndsAtRestAndRetargetsWithoutAJump) {
  ps::Glides g;
  g.begin_frame({800, 600}, 0);
  const Edges target{100.3f, 0, 150.3f, 20};
  auto frame = [&](float offset, const Edges& tgt) {
    ps::Motion m{{offset, 0, offset, 0}, tgt, 1};
    const Edges rect{tgt[0] + offset, 0, tgt[2] + offset, 20};
    return g.glide(7, m, rect, {0, 0}, nullptr).drawn;
  };
  // Start 20.5 px from rest: the start is drawn on whole pixels.
  const Edges start = frame(20.5f, target);
  EXPECT_EQ(start[0], std::floor(start[0]));
  EXPECT_EQ(start[0], 121);
  // Half way: no whole-pixel step, the correction slides.
  const Edges mid = frame(10.25f, target);
  EXPECT_NE(mid[0], std::floor(mid[0]));
  // At rest: the rest snapped edge.
  EXPECT_EQ(frame(0, target)[0], 100);
  // Retarget mid-flight: the drawn box does not jump.
  const Edges before = frame(10.25f, target);
  const Edges retarget{90.3f, 0, 140.3f, 20};
  // The same place (110.55) is 20.25 from the new target.
  const Edges after = frame(20.25f, retarget);
  EXPECT_NEAR(after[0], before[0], 0.01f);
}

TEST(PixelSnap, EntriesLive119UnusedFramesNot120) {
  ps::Glides g;
  g.begin_frame({800, 600}, 0);
  g.glide(1, {{5, 0, 5, 0}, {0, 0, 10, 10}, 1}, {5, 0, 15, 10}, {0, 0}, nullptr);
  for (int f = 0; f < 119; ++f) g.begin_frame({800, 600}, 0);
  EXPECT_TRUE(g.glides().contains(1));
  g.begin_frame({800, 600}, 0);
  EXPECT_FALSE(g.glides().contains(1));
}

TEST(PixelSnap, ALayerSettlesAlongASmoothstepOfATenthOfASecond) {
  ps::Glides g;
  auto layer_at = [&](double now, float x, bool instant) {
    g.begin_frame({800, 600}, now);
    g.layer(3, {{x, 0, x + 50, 20}, {x, 0, x + 50, 20}}, {0, 0}, instant);
    return g.snaps().back().settle;
  };
  layer_at(0, 0, false);
  layer_at(0.016, 10, false);  // moving
  EXPECT_FLOAT_EQ(g.snaps().back().settle, 0);
  EXPECT_NEAR(layer_at(0.066, 10, false), 0.5f, 1e-5f);  // t = 0.5
  EXPECT_FLOAT_EQ(layer_at(0.116, 10, false), 1.0f);
  layer_at(0.2, 30, false);
  EXPECT_FLOAT_EQ(layer_at(0.21, 30, true), 1.0f);  // instant settles at once
}

TEST(PixelSnap, RectanglesAPixelApartAreNotSnappedAndHandNothingOn) {
  ps::Glides g;
  g.begin_frame({800, 600}, 0);
  const Edges painted{10.3f, 0, 20.3f, 10};
  const Edges reference{11.3f, 0, 21.3f, 10};
  const auto r = g.snapped(5, nullptr, {painted, reference}, {0, 0}, 0, nullptr, 1);
  EXPECT_EQ(r.drawn, painted);
  EXPECT_FALSE(r.payload);
  const auto same = g.snapped(5, nullptr, {painted, painted}, {0, 0}, 0, nullptr, 1);
  EXPECT_EQ(same.drawn, (Edges{10, 0, 20, 10}));
  EXPECT_TRUE(same.payload);
}

TEST(PixelSnap, RoundingAwayFromZeroMatchesTheLibraryBitForBit) {
  const float values[] = {0.0f, -0.0f, 0.3f, -0.3f, 0.49999997f, -0.49999997f, 0.5f, -0.5f, 1.5f, -2.5f, 2.4999998f,
                          8388607.5f, -8388607.5f, 8388608.0f, 1e20f, -1e-30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (const float v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(bits(ps::round_away(v)), bits(std::round(v)));
  }
  EXPECT_TRUE(std::isnan(ps::round_away(std::numeric_limits<float>::quiet_NaN())));
  // Every sixty-fourth of a pixel across a wide range, as paint rounds them.
  for (int k = -200000; k <= 200000; ++k) {
    const float v = static_cast<float>(k) * 0.37f / 64;
    ASSERT_EQ(bits(ps::round_away(v * 64)), bits(std::round(v * 64))) << v;
  }
}

}  // namespace
