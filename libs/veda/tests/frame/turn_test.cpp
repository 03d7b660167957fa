#include <veda/runtime/turn.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace turn_tests {

using namespace veda::runtime::turn;
using veda::render::instance::Instance;
using veda::render::instance::UNBOUNDED;

constexpr float QUARTER = std::numbers::pi_v<float> / 4;

void expect_near4(const Rect4& got, const Rect4& want, float eps = 1e-3f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

TEST(Turn, AngleZeroIsTheIdentityAndOppositeTurnsCancel) {
  std::vector<Turn> turns;
  const TurnSpec spec{{0, 0, 100, 50}, UNBOUNDED, {30, 20}};
  const auto [zero, zi] = compose_turn(turns, 0, true, spec, 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zi, 1u);
  EXPECT_EQ(zero->matrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));

  const auto [plus, pi] = compose_turn(turns, 0, true, spec, 0.7f);
  const auto [both, bi] = compose_turn(turns, pi, true, spec, -0.7f);
  ASSERT_TRUE(both);
  EXPECT_EQ(bi, 3u);
  const std::array<float, 6> identity{1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(both->matrix[i], identity[i], 1e-5f);
  // The pivot itself never moves.
  const auto p = plus->map(30, 20);
  EXPECT_NEAR(p[0], 30, 1e-4f);
  EXPECT_NEAR(p[1], 20, 1e-4f);
}

TEST(Turn, ANodeThatIsNotTurnedTakesItsAncestorsTurn) {
  std::vector<Turn> turns;
  const auto none = compose_turn(turns, 0, false, {}, 1.0f);
  EXPECT_FALSE(none.first);
  EXPECT_EQ(none.second, 0u);
  const auto [t, i] = compose_turn(turns, 0, true, {}, 1.0f);
  const auto inherited = compose_turn(turns, i, false, {}, 0.3f);
  EXPECT_EQ(inherited.first, t);
  EXPECT_EQ(inherited.second, i);
  EXPECT_EQ(turns.size(), 1u);
}

TEST(Turn, ClipsThroughATurn) {
  const float r2 = std::sqrt(2.0f);
  Turn outer;
  std::vector<Turn> scratch;
  outer = *compose_turn(scratch, 0, true, {{}, UNBOUNDED, {50, 50}}, QUARTER).first;

  Turn inner;
  inner.clip = {40, 40, 60, 60};  // a 20-point square about the pivot
  const Turn grown = Turn::after(outer, inner);
  expect_near4(grown.clip, {50 - 10 * r2, 50 - 10 * r2, 50 + 10 * r2, 50 + 10 * r2});

  inner.clip = UNBOUNDED;
  EXPECT_EQ(Turn::after(outer, inner).clip, UNBOUNDED);

  // A bounded outer clip bounds the result; a NaN component yields to the other side.
  EXPECT_EQ(intersect({0, std::nanf(""), 9, 10}, {1, 1, 5, std::nanf("")}), (Rect4{1, 1, 5, 10}));
  outer.clip = {45, 0, 1000, 55};
  inner.clip = {40, 40, 60, 60};
  expect_near4(Turn::after(outer, inner).clip, {45, 50 - 10 * r2, 50 + 10 * r2, 55});
}

TEST(Turn, ANodeInsideTwoTurnsUsesBothMatricesAndBothClips) {
  std::vector<Turn> turns;
  const auto [a, ai] = compose_turn(turns, 0, true, {{}, {0, 0, 100, 100}, {0, 0}}, QUARTER);
  const auto [b, bi] = compose_turn(turns, ai, true, {{}, {10, 10, 20, 20}, {0, 0}}, QUARTER);
  ASSERT_TRUE(b);
  // Two eighth turns about the origin make a quarter turn: (1, 0) goes to (0, 1).
  const auto p = b->map(1, 0);
  EXPECT_NEAR(p[0], 0, 1e-5f);
  EXPECT_NEAR(p[1], 1, 1e-5f);
  // The inner square [10, 20]² turned 45° about the origin, cut by the outer clip.
  const float r2 = std::sqrt(2.0f);
  expect_near4(b->clip, {0, 10 * r2, 5 * r2, 20 * r2});
}

TEST(Turn, ScreenClipOf) {
  std::vector<Turn> turns;
  compose_turn(turns, 0, true, {{}, {0, 0, 15, 1000}, {10, 10}}, std::numbers::pi_v<float> / 2);
  const std::vector<ClipRecord> records{
      {{0, 0, 10, 20}, 0}, {{0, 0, 10, 20}, 1}, {{0, 0, 10, 20}, 7}, {UNBOUNDED, 1}};
  struct Case {
    const char* what;
    std::optional<std::size_t> node;
    Rect4 want;
  };
  const Case cases[] = {
      {"no node", std::nullopt, UNBOUNDED},
      {"past the records", 9, UNBOUNDED},
      {"not turned: its own clip", 0, {0, 0, 10, 20}},
      {"turned a quarter: rotated, then cut by the turn's clip", 1, {0, 0, 15, 10}},
      {"turn index out of range: its own clip", 2, {0, 0, 10, 20}},
      {"unbounded stays unbounded, then the turn's clip", 3, {0, 0, 15, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_near4(screen_clip_of(c.node, records, turns), c.want);
  }
}

TEST(Turn, OpensAPlainLayerFirstOnlyWhenTheClipInForceDiffers) {
  struct Case {
    const char* what;
    Rect4 in_force;
    std::size_t records;
  };
  const Case cases[] = {
      {"clip in force wider than the subtree's", UNBOUNDED, 1},
      {"clip in force equal to the subtree's", {10, 10, 50, 50}, 1},
      {"clip in force inside the subtree's", {20, 20, 30, 30}, 2},
      {"clip in force across the subtree's", {0, 30, 100, 100}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Instance> instances(3);
    std::vector<LayerRecord> layers;
    LayerPaint paint;
    paint.clip = c.in_force;
    paint.fade = {1, 2, 3, 0};
    paint.subtree_clip = Rect4{10, 10, 50, 50};
    paint.clip_radii = {4, 4, 4, 4};
    paint.clipped = true;
    open_turned_layer(instances, layers, 7, 8, {0, 0, 60, 60}, {0.5f, 30, 30}, paint);
    ASSERT_EQ(instances.size(), 3 + c.records);
    ASSERT_EQ(layers.size(), c.records);
    const Instance& turned = instances.back();
    EXPECT_EQ(turned.kind(), veda::render::instance::Kind::Layer);
    EXPECT_EQ(turned.fill, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(turned.border, (std::array<float, 4>{0, 0.5f, 30, 30}));
    EXPECT_NE(turned.fade[3], 0u);  // the subtree's clip radii
    EXPECT_EQ(layers.back(), (LayerRecord{7, static_cast<std::uint32_t>(instances.size() - 1), 8}));
    if (c.records == 2) {
      // The plain layer carries the old clip and fade; the turned one starts from neither.
      EXPECT_EQ(instances[3].clip, c.in_force);
      EXPECT_EQ(instances[3].fade, (std::array<std::uint32_t, 4>{1, 2, 3, 0}));
      EXPECT_EQ(turned.fade[0], 0u);
    } else {
      EXPECT_EQ(turned.fade[0], 1u);
    }
    EXPECT_EQ(turned.clip, (Rect4{10, 10, 50, 50}));
    EXPECT_EQ(paint.clip, UNBOUNDED);
    EXPECT_EQ(paint.fade, (std::array<std::uint32_t, 4>{}));
    EXPECT_FALSE(paint.clipped);
  }
}

TEST(Turn, AnUnclippedSubtreeOpensOneLayerWithoutRadii) {
  std::vector<Instance> instances;
  std::vector<LayerRecord> layers;
  LayerPaint paint;
  paint.clip = {0, 0, 5, 5};
  open_turned_layer(instances, layers, 1, 2, {0, 0, 60, 60}, {1, 2, 3}, paint);
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].clip, (Rect4{0, 0, 5, 5}));
  EXPECT_EQ(instances[0].fade[3], 0u);
}

}  // namespace turn_tests
