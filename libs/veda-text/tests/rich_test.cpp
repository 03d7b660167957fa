#include <rivi_rodu/layout/rich.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using rivi_rodu::layout::rich::RichLayoutOptions;
using rivi_rodu::paragraphs::LayoutInput;

struct RichLayouts : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  LayoutInput input(std::string_view text, std::uint8_t direction, bool rtl) {
    LayoutInput in;
    in.text = text;
    in.style.size = 10;
    in.direction = direction;
    in.rtl = rtl;
    return in;
  }
};

TEST_F(RichLayouts, DirectionFromTheInput) {
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t direction;
    bool rtl;
    bool want_rtl;
  };
  const Case cases[] = {
      {"from the first strong letter, Hebrew", "\xD7\x90 abc", 2, false, true},
      {"from the first strong letter, Latin", "abc \xD7\x90", 2, true, false},
      {"digits and punctuation use rtl", "12, 34.", 2, true, true},
      {"digits and punctuation use rtl, off", "12, 34.", 2, false, false},
      {"explicit", "abc", 1, true, true},
      // A separator ends the search: the Hebrew after it does not count.
      {"not past a paragraph separator", "12\n\xD7\x90", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutInput in = input(c.text, c.direction, c.rtl);
    EXPECT_EQ(ts.layout_for_spec(in, 0, 0, 1, 1000)->is_rtl(), c.want_rtl);
    // A cut piece takes its direction from the whole text, not its own.
    EXPECT_EQ(ts.layout_cut(in, "x", {}, 0, 0, 1, 1000, true)->is_rtl(), c.want_rtl);
  }
}

TEST_F(RichLayouts, CacheModes) {
  LayoutInput in = input("cut me", 0, false);
  ts.layout_cut(in, "cut", {}, 0, 0, 1, 1000, false);
  EXPECT_TRUE(ts.layouts.empty());
  ts.layout_cut(in, "cut", {}, 0, 0, 1, 1000, true);
  EXPECT_EQ(ts.layouts.size(), 1u);
  in.uncached = true;
  ts.layout_for_spec(in, 0, 0, 1, 1000);
  EXPECT_EQ(ts.layouts.size(), 1u);
  in.uncached = false;
  ts.layout_for_spec(in, 0, 0, 1, 1000);
  EXPECT_EQ(ts.layouts.size(), 2u);
}

TEST_F(RichLayouts, OptionsPackAndReachTheLayout) {
  const RichLayoutOptions o = RichLayoutOptions::make(true, 2, 3);
  EXPECT_EQ(o.bits, 0x00030201u);
  EXPECT_EQ(o.flow(std::nullopt), RichLayoutOptions::make(true, 0, 3));  // clears an explicit direction
  EXPECT_EQ(o.flow(rivi_rodu::direction::Direction::LeftToRight).direction(), 1);
  EXPECT_EQ(RichLayoutOptions{}.flow(rivi_rodu::direction::Direction::RightToLeft).direction(), 2);

  rivi_rodu::layout::span::LayoutStyle style;
  style.size = 10;
  const auto wrapped = ts.layout_rich("aaa bbb", {}, style, 1, 1, 20);
  EXPECT_EQ(wrapped->lines().size(), 2u);
  const auto kept = ts.layout_rich_with("aaa bbb", {}, style, 1, RichLayoutOptions::make(true, 2, 0), 1, 20);
  EXPECT_EQ(kept->lines().size(), 1u);
  EXPECT_TRUE(kept->is_rtl());
}

TEST(RunLayoutEnd, WidthRoundsUpToASixtyFourthAfterATolerance) {
  struct Case {
    float width, want;
  };
  const Case cases[] = {{10.0005f, 10.0f}, {10.005f, 10.015625f}, {10.0f, 10.0f}, {0.0f, 0.0f}, {-3.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(rivi_rodu::layout::run::end_x(c.width), c.want);
  }
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  rivi_rodu::layout::span::LayoutStyle style;
  style.size = 10;
  const auto rl = ts.run_layout(rivi_rodu::layout::run::Run::make("ab"), style, 1);
  EXPECT_EQ(rl->graphemes.back().x, 10.0f);
}

}  // namespace
