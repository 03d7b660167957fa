// The tooltip machine: delays, grace, suppression by input and covering, and settings that
// cannot be waited for.
#include <veda/runtime/input/help_step.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace help_tests {

namespace h = veda::runtime::input::help;
using h::HelpState;

h::HelpTarget tip(std::string path) { return h::HelpTarget{std::move(path), h::HelpTarget::Kind::Element, 0}; }

// A scripted event at a time, and the state's phase afterwards.
struct Beat {
  double at;
  h::Event event;
  std::uint8_t phase;  // 0 idle, 1 warm, 2 pending, 3 shown, 4 suppressed
};

struct Script {
  const char* name;
  double delay;
  double grace;
  std::vector<Beat> beats;
};

TEST(Tooltip, TheMachineFollowsThePointerAndInput) {
  const double INF = std::numeric_limits<double>::infinity();
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const Script scripts[] = {
      {"shows after the delay, stays while over, hides on empty space",
       0.5, 0,
       {{0.0, h::Over{tip("/a")}, 2}, {0.3, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3},
        {0.6, h::Nothing{}, 0}, {0.7, h::Over{tip("/b")}, 2}, {1.1, h::Over{tip("/b")}, 2}}},
      {"a grace period shows the next tip at once",
       0.5, 0.3,
       {{0.0, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3}, {0.6, h::Nothing{}, 1},
        {0.8, h::Over{tip("/b")}, 3}}},
      {"after the grace the next tip waits again",
       0.5, 0.3,
       {{0.0, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3}, {0.6, h::Nothing{}, 1},
        {1.0, h::Over{tip("/b")}, 2}}},
      {"input hides it until the pointer leaves and comes back",
       0.5, 0,
       {{0.0, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3}, {0.6, h::Interrupt{}, 4},
        {2.0, h::Over{tip("/a")}, 4}, {2.1, h::Away{}, 4}, {2.2, h::Nothing{}, 0}, {2.3, h::Over{tip("/a")}, 2}}},
      {"a covered tip is suppressed",
       0.5, 0,
       {{0.0, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3}, {0.6, h::Covered{tip("/a")}, 4}}},
      {"the focused element's tip shows at once",
       0.5, 0, {{0.0, h::FocusTip{tip("/f")}, 3}, {0.1, h::FocusTip{tip("/f")}, 3}}},
      {"an endless delay never shows and asks for no wake", INF, 0,
       {{0.0, h::Over{tip("/a")}, 2}, {1e9, h::Over{tip("/a")}, 2}}},
      {"a NaN delay never shows", NaN, 0, {{0.0, h::Over{tip("/a")}, 2}, {1e9, h::Over{tip("/a")}, 2}}},
      {"a NaN grace is no grace", 0.5, NaN,
       {{0.0, h::Over{tip("/a")}, 2}, {0.5, h::Over{tip("/a")}, 3}, {0.6, h::Nothing{}, 0}}},
      {"a huge delay is held to a day", 1e300, 0,
       {{0.0, h::Over{tip("/a")}, 2}, {86'399.0, h::Over{tip("/a")}, 2}, {86'400.0, h::Over{tip("/a")}, 3}}},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    HelpState state;
    for (const Beat& b : s.beats) {
      SCOPED_TRACE(b.at);
      auto effects = h::step(state, b.event, s.delay, s.grace, b.at);
      EXPECT_EQ(state.tag(), b.phase);
      auto it = std::move(effects).into_iter();
      while (auto e = it.next())
        if (const auto* wake = std::get_if<h::Wake>(&*e)) {
          EXPECT_TRUE(std::isfinite(wake->at));
        }
    }
  }
}

TEST(Tooltip, SubtractKeepsThePartsOutsideTheCover) {
  using R = std::array<float, 4>;
  struct Case {
    R a, b;
    std::vector<R> parts;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},
      {{0, 0, 10, 10}, {2, 2, 8, 8}, {{0, 0, 10, 2}, {0, 8, 10, 10}, {0, 2, 2, 8}, {8, 2, 10, 8}}},
      {{0, 0, 10, 10}, {5, -5, 15, 15}, {{0, 0, 5, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(h::subtract(c.a, c.b), c.parts);
}

TEST(Tooltip, BubblesFlipAtTheWindowEdgesAndGrowFromTheSideFacingTheAnchor) {
  struct Case {
    const char* what;
    std::array<float, 4> anchor;
    std::uint8_t placement;
    std::array<float, 4> rect;
    std::array<float, 2> origin;
  };
  // A 100 × 30 bubble in a 400 × 300 window at scale 2.
  const Case cases[] = {
      {"below, centred", {100, 100, 200, 120}, 255, {100, 126, 100, 30}, {150, 126}},
      {"below flips above at the bottom", {100, 260, 200, 280}, 1, {100, 224, 100, 30}, {150, 254}},
      {"above", {100, 100, 200, 120}, 0, {100, 66, 100, 30}, {150, 96}},
      {"above falls back below at the top", {100, 10, 200, 30}, 0, {100, 36, 100, 30}, {150, 36}},
      {"pushed left to keep the margin", {350, 100, 390, 120}, 1, {296, 126, 100, 30}, {370, 126}},
      {"left switches to right", {20, 100, 60, 120}, 2, {64, 95, 100, 30}, {64, 110}},
      {"right switches to left", {300, 100, 340, 120}, 3, {196, 95, 100, 30}, {296, 110}},
      {"an odd centre rounds to device pixels", {100.3f, 100, 200, 120}, 1, {100, 126, 100, 30}, {150.15f, 126}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = h::place_tip(c.anchor, {100, 30}, c.placement, {400, 300}, 2);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.rect[k], c.rect[k], 0.26f) << k;
    EXPECT_NEAR(p.origin[0], c.origin[0], 0.26f);
    EXPECT_NEAR(p.origin[1], c.origin[1], 0.26f);
  }
}

TEST(Tooltip, HelpTextSplitsIntoRowsOfLabelsAndKeyCaps) {
  using Row = h::TipRowText;
  EXPECT_EQ(h::tip_rows("Copy\x1f" "⌘\x1f" "C"), (std::vector<Row>{{"Copy", {"⌘", "C"}}}));
  EXPECT_EQ(h::tip_rows("Save\x1eSave as"), (std::vector<Row>{{"Save", {}}, {"Save as", {}}}));
  EXPECT_EQ(h::tip_rows(""), (std::vector<Row>{{"", {}}}));
}

}  // namespace help_tests
