#include <rivi_rodu/layout/case.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using rivi_rodu::layout::case_::Source;
using CasePairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(CaseSource, FullMappings) {
  struct Case {
    const char* name;
    bool lower;
    std::string source;
    std::string shown;
    CasePairs map;
  };
  const Case cases[] = {
      {"sharp s upper-cases to two letters", false, "stra\xC3\x9F" "e", "STRASSE",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 7}}},
      {"ascii lower-cases in place", true, "AbC", "abc", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"ligature fi upper-cases to FI", false, "\xEF\xAC\x81x", "FIX", {{0, 0}, {3, 2}, {4, 3}}},
      {"dotted capital I lower-cases with a combining dot", true, "\xC4\xB0" "a", "i\xCC\x87" "a", {{0, 0}, {2, 3}, {3, 4}}},
      // Context decides the final sigma; the lengths agree with the map either way.
      {"final sigma", true, "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", {{0, 0}, {2, 2}, {4, 4}}},
      {"empty", false, "", "", {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Source s = Source::make(c.lower, c.source);
    EXPECT_EQ(s.shown(), c.shown);
    EXPECT_EQ(s.source(), c.source);
    EXPECT_EQ(s.map(), c.map);
  }
}

TEST(CaseSource, OffsetsRoundBothWays) {
  const Source s = Source::make(false, "stra\xC3\x9F" "e");
  struct Case {
    std::uint32_t offset;
    bool up;
    std::uint32_t shown, source;
  };
  const Case cases[] = {
      {5, false, 4, 4},  // inside ß / between the two S
      {5, true, 6, 6},
      {4, false, 4, 4},
      {7, true, 7, 7},
      {0, false, 0, 0},
      {99, true, 7, 7},  // past the end
      {99, false, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.up ? " up" : " down"));
    EXPECT_EQ(s.shown(c.offset, c.up), c.shown);
    EXPECT_EQ(s.source(c.offset, c.up), c.source);
  }
}

}  // namespace
