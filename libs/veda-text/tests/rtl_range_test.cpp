#include "fake_finder.hpp"

#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Hebrew from DejaVu Sans through a private fontconfig configuration.
struct RtlRanges : testing::Test {
  platform::fonts::FontconfigFinder finder{platform::fonts::FontconfigFinder::Settings{
      "Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS}}};
  fake_finder::Installed installed{finder};
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});

  // Alef, "xy", bet in a right-to-left line shows as bet, x, y, alef from the left: the
  // range of y and bet is two segments with the x between them. The x is sized to stand
  // `gap` pixels wide.
  static constexpr std::string_view TEXT = "\u05D0xy\u05D1";
  rivi_rodu::SharedLayout lay(std::optional<float> x_size) {
    rivi_rodu::layout::span::Span x;
    x.range = {2, 3};
    x.size = x_size;
    rivi_rodu::layout::shape::Request r;
    r.text = TEXT;
    r.style.size = 20;
    r.direction = 2;
    r.width = 1000;
    if (x_size) r.spans = std::span(&x, 1);
    return ts.layout_keyed(r);
  }
  // Clusters are read by value: a copy, not a pointer into the layout.
  static std::optional<typeset::Cluster> cluster_at(const typeset::Layout& l, std::uint32_t start) {
    for (const typeset::Cluster c : l.clusters()) {
      if (c.text.start == start) return c;
    }
    return std::nullopt;
  }
};

TEST_F(RtlRanges, SegmentsCloserThanHalfAPixelMerge) {
  const rivi_rodu::SharedLayout plain = lay(std::nullopt);
  ASSERT_TRUE(plain->is_rtl());
  const std::optional<typeset::Cluster> x20 = cluster_at(*plain, 2);
  ASSERT_TRUE(x20 && x20->effective_advance() > 1);
  struct Case {
    float gap;
    std::size_t boxes;
  };
  const Case cases[] = {{0.4f, 1}, {0.6f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    const rivi_rodu::SharedLayout l = lay(20 * c.gap / x20->effective_advance());
    const std::optional<typeset::Cluster> alef = cluster_at(*l, 0);
    const std::optional<typeset::Cluster> x = cluster_at(*l, 2);
    const std::optional<typeset::Cluster> y = cluster_at(*l, 3);
    const std::optional<typeset::Cluster> bet = cluster_at(*l, 4);
    ASSERT_TRUE(alef && x && y && bet);
    ASSERT_GT(bet->effective_advance(), 1);  // found its font
    // The visual order this relies on, and the gap it makes.
    EXPECT_LT(bet->x, x->x);
    EXPECT_LT(x->x, y->x);
    EXPECT_LT(y->x, alef->x);
    ASSERT_NEAR(y->x - (bet->x + bet->effective_advance()), c.gap, 0.02);

    const auto boxes = rivi_rodu::layout::cursor::range_boxes(*l, 3, 6, false);
    ASSERT_EQ(boxes.size(), c.boxes);
    EXPECT_FLOAT_EQ(static_cast<float>(boxes.front().first.x0), bet->x);
    EXPECT_FLOAT_EQ(static_cast<float>(boxes.back().first.x1), y->x + y->effective_advance());
  }
}

}  // namespace
