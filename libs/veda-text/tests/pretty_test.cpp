#include <rivi_rodu/layout/inline_fit.hpp>
#include <rivi_rodu/layout/pretty.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using rivi_rodu::layout::line_break::Cap;
using rivi_rodu::layout::pretty::TabStop;
using rivi_rodu::layout::span::Span;
namespace pretty = rivi_rodu::layout::pretty;


Span mono_span(std::uint32_t a, std::uint32_t b) {
  Span s;
  s.range = {a, b};
  s.mono = true;
  return s;
}

TEST(TabStops, ColumnsToTheNextMultipleOfFour) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
    bool mono;
    std::vector<TabStop> want;
  };
  const Case cases[] = {
      {"a tab after one letter is worth 3", "a\tb", {}, true, {{1, 3}}},
      {"a tab after a line feed is worth 4", "abc\n\tb", {}, true, {{4, 4}}},
      {"tabs in a row", "ab\t\tx", {}, true, {{2, 2}, {3, 4}}},
      {"a wide character is one column", "\xC3\xA9\t", {}, true, {{2, 3}}},
      {"touching monospace spans continue the columns", "ab\tc", {mono_span(2, 4), mono_span(0, 2)}, false, {{2, 2}}},
      {"a span's end is held to the text", "a\t", {mono_span(0, 99)}, false, {{1, 3}}},
      {"a span off a character boundary has no stops", "\xC3\xA9\t", {mono_span(1, 3)}, false, {}},
      {"proportional text has no stops", "a\tb", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pretty::mono_tab_stops(c.text, c.spans, c.mono), c.want);
  }
}

// Size 10 in the fixed face: 5 pixels a grapheme.
struct Balanced : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  rivi_rodu::SharedLayout lay(std::string_view text, float width) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 10;
    r.wrap = 1;
    r.width = width;
    return ts.layout_keyed(r);
  }
  std::vector<Cap> caps(std::string_view text, float width) {
    return pretty::caps(*lay(text, width), text, 10, 1, width);
  }
};

TEST_F(Balanced, ALoneShortLastWordRebalancesTheLinesBeforeIt) {
  // Greedily "aaa bbb " / "ccc ddd e " / "f"; balanced "aaa bbb" / "ccc ddd" / "e f".
  const std::string text = "aaa bbb ccc ddd e f";
  ASSERT_EQ(lay(text, 45)->lines().size(), 3u);
  const std::vector<Cap> got = caps(text, 45);
  // Each cap holds its line's ink plus the half pixel of slack the greedy breaker needs.
  EXPECT_EQ(got, (std::vector<Cap>{{{0, 0}, 35.5f}, {{0, 1}, 35.5f}}));
  const auto rebroken = lay(text, 45);
  std::vector<Cap> widths;
  rivi_rodu::layout::line_break::break_lines_capped(*rebroken, {}, true, got, widths, 10, 1, 45, 0);
  ASSERT_EQ(rebroken->lines().size(), 3u);
  EXPECT_EQ(rebroken->lines()[2].text.start, 16u);

  // A second paragraph is numbered on; the first, one line long, gets nothing.
  const std::vector<Cap> second = caps("x\n" + text, 45);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].key.first, 1u);
}

TEST_F(Balanced, ParagraphsLeftAlone) {
  struct Case {
    const char* name;
    std::string text;
    float width;
  };
  const Case cases[] = {
      {"a last line of two words", "aaaa bbbb cccc dddd e f", 50},
      {"a last line a third of the width or longer", "aaa bbb ccc ddd eee", 40},
      {"one line", "aaa bbb", 100},
      {"right-to-left text", "\xD7\x90\xD7\x90\xD7\x90 \xD7\x91\xD7\x91\xD7\x91 \xD7\x92\xD7\x92\xD7\x92 \xD7\x93\xD7\x93\xD7\x93 \xD7\x94", 45},
      {"an emergency break", "aaaaaaaaaaaa b", 45},
      {"too few breaks in the window", "aaaaaaa bbbbbbb c", 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(caps(c.text, c.width).empty());
  }
  EXPECT_FALSE(pretty::pretty_wrap());
}

TEST(MonoFits, NothingWithoutAMonospaceSpan) {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  rivi_rodu::layout::shape::Request r;
  r.text = "ab  cd";
  r.style.size = 20;
  const rivi_rodu::SharedLayout l = ts.layout_keyed(r);
  Span small;
  small.range = {2, 4};
  small.size = 5;
  const std::vector<Span> spans{small};
  EXPECT_TRUE(rivi_rodu::layout::inline_fit::mono_fits(*l, r.text, spans, r.style, 1, {0.8f, 0.2f}).empty());
  // Runs of the fixed face keep its proportions, so they already fit the base line box.
  const std::vector<Span> with_mono{mono_span(0, 2), small};
  EXPECT_TRUE(rivi_rodu::layout::inline_fit::mono_fits(*l, r.text, with_mono, r.style, 1, {0.8f, 0.2f}).empty());
}

}  // namespace
