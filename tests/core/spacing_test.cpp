#include <gtest/gtest.h>
#include <velloran/reconcile/settings.hpp>
#include <velloran/spacing.hpp>

namespace {

using velloran::geometry::Rect;
using velloran::spacing::Spacing;
using velloran::spacing::SpacingKey;
namespace sp = velloran::spacing;

TEST(Spacing, Usable) {
  struct Case {
    const char* name;
    Spacing spacing;
    Rect frame;
    Rect usable;
  };
  const Case cases[] = {
      {"outer gaps of 8", {.top = 8, .bottom = 8, .left = 8, .right = 8}, {0, 25, 1440, 875}, {8, 33, 1424, 859}},
      {"gaps scaled to keep 320 wide", {.left = 10, .right = 20}, {0, 0, 330, 500}, {3, 0, 320, 500}},
      {"exactly 320 wide takes no gaps", {.left = 10, .right = 20}, {5, 0, 320, 500}, {5, 0, 320, 500}},
      {"narrower than 320 takes no gaps", {.left = 10, .right = 20}, {5, 0, 200, 500}, {5, 0, 200, 500}},
      {"exactly 240 high takes no gaps", {.top = 10, .bottom = 10}, {0, 7, 500, 240}, {0, 7, 500, 240}},
      {"negative gaps act as 0", {.top = -5, .bottom = 4, .left = -10, .right = 6}, {0, 0, 1000, 800},
       {0, 0, 994, 796}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spacing.usable(c.frame), c.usable);
  }
}

TEST(Spacing, CanvasAndSingle) {
  velloran::reconcile::Settings s{.frame = {0, 25, 1440, 875},
                                  .spacing = {.inner = 10, .top = 8, .bottom = 8, .left = 8, .right = 8}};
  EXPECT_EQ(s.canvas(), (Rect{3, 28, 1434, 869}));
  s.spacing.inner = 7;
  EXPECT_EQ(s.canvas(), (Rect{4, 29, 1431, 866}));
  s.spacing.single_window_max_width = 1000;
  EXPECT_EQ(s.single(), (Rect{220, 33, 1000, 859}));
  s.spacing.single_window_max_width = 1424;  // equal to the usable width: no change
  EXPECT_EQ(s.single(), (Rect{8, 33, 1424, 859}));
  s.spacing.single_window_max_width = 1423;  // odd remainder: extra point on the right
  EXPECT_EQ(s.single(), (Rect{8, 33, 1423, 859}));
}

TEST(Spacing, Place) {
  Spacing s{.inner = 7};
  const Rect usable{8, 33, 1424, 859};
  auto placed = s.place<int>({{1, {4, 29, 717, 866}}, {2, {721, 29, 714, 866}}}, usable);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], std::pair(1, Rect{8, 33, 710, 859}));
  EXPECT_EQ(placed[1].second.x, 725);  // 7 points after the first window's right edge at 718
  Spacing wide{.inner = 10};
  auto thin = wide.place<int>({{1, {0, 0, 5, 100}}, {2, {5, 0, 100, 100}}}, usable);
  EXPECT_EQ(thin[0].second.width, 1);
  Spacing capped{.inner = 10, .single_window_max_width = 1000};
  auto lone = capped.place<int>({{9, {0, 0, 5, 5}}}, usable);
  EXPECT_EQ(lone[0], std::pair(9, Rect{220, 33, 1000, 859}));
}

TEST(SpacingKey, Checks) {
  struct Case {
    SpacingKey key;
    std::int64_t value;
    std::optional<std::string> error;
  };
  const char* size_msg = "settings.single_window_max_width must be 0 (off) or between 320 and 16384 px, got {}";
  const Case cases[] = {
      {SpacingKey::Inner, 48, std::nullopt},
      {SpacingKey::Inner, 60, "settings.gaps.inner must be between 0 and 48 px, got 60"},
      {SpacingKey::Left, -1, "settings.gaps.left must be between 0 and 128 px, got -1"},
      {SpacingKey::Bottom, 128, std::nullopt},
      {SpacingKey::SingleWindowMaxWidth, 0, std::nullopt},
      {SpacingKey::SingleWindowMaxWidth, 320, std::nullopt},
      {SpacingKey::SingleWindowMaxWidth, 16384, std::nullopt},
      {SpacingKey::SingleWindowMaxWidth, 319, fmt::format(fmt::runtime(size_msg), 319)},
      {SpacingKey::SingleWindowMaxWidth, 16385, fmt::format(fmt::runtime(size_msg), 16385)},
      {SpacingKey::SingleWindowMaxWidth, -320, fmt::format(fmt::runtime(size_msg), -320)},
      {SpacingKey::SingleWindowMaxHeight, 5000000000,
       "settings.single_window_max_height must be 0 (off) or between 320 and 16384 px, got 5000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", sp::name(c.key), c.value));
    auto r = sp::check(c.key, c.value);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_EQ(r.value(), c.value);
    }
  }
  EXPECT_EQ(sp::check_outer(129).error(), "settings.gaps.outer must be between 0 and 128 px, got 129");
  EXPECT_EQ(sp::check_outer(128).value(), 128);
}

}  // namespace
