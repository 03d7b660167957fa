// Simple paragraphs get their bidi levels from a quick resolver; whatever resolves them, the
// levels must be ICU's exactly.
#include "../src/bidi_levels.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> levels_quick(const std::vector<std::uint32_t>& cps, std::uint8_t base) {
  std::vector<std::uint8_t> out(cps.size(), 99);
  typeset::detail::bidi_levels(cps.data(), cps.size(), base, out.data());
  return out;
}

std::vector<std::uint8_t> levels_icu(const std::vector<std::uint32_t>& cps, std::uint8_t base) {
  std::vector<std::uint8_t> out(cps.size(), 99);
  typeset::detail::rule_bidi_levels(cps.data(), cps.size(), base, out.data());
  return out;
}

std::string levels_trace(const std::vector<std::uint32_t>& cps, std::uint8_t base) {
  std::string s = "base " + std::to_string(base) + ":";
  for (const std::uint32_t c : cps) s += " " + std::to_string(c);
  return s;
}

TEST(BidiLevels, HandPickedParagraphsMatchIcu) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> cps;
  };
  const Case cases[] = {
      {"empty", {}},
      {"latin", {'a', ' ', 'b'}},
      {"hebrew in latin", {'a', ' ', 0x05D0, 0x05D1, ' ', 'b', ' '}},
      {"digits after hebrew", {0x05D0, ' ', '1', '2', ',', '3', ' ', 'a'}},
      {"digits after arabic", {0x0627, ' ', '1', '.', '5', '%', ' ', 0x0628}},
      {"arabic digits", {'a', ' ', 0x0661, ',', 0x0662, ' ', 'b'}},
      {"terminators", {0x05D0, ' ', '$', '$', '1', '+', '2', '#', ' '}},
      {"marks", {0x0301, 0x05D0, 0x05B4, 'a', 0x0301, '1', 0x0301}},
      {"tab and trailing space", {0x05D0, ' ', '\t', 'a', ' ', ' '}},
      {"ending in a line feed", {'a', ' ', 0x05D0, ' ', '\n'}},
      // The resolver declines these; ICU answers.
      {"brackets", {0x05D0, '(', 'a', ')', 0x05D1}},
      {"isolate", {'a', 0x2067, 0x05D0, 0x2069, 'b'}},
      {"embedding", {'a', 0x202B, 'b', 0x202C, 'c'}},
      {"zero-width joiner", {0x05D0, 0x200D, 'a'}},
      {"inner separator", {0x05D0, '\n', 'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::uint8_t base : {0, 1}) {
      EXPECT_EQ(levels_quick(c.cps, base), levels_icu(c.cps, base)) << levels_trace(c.cps, base);
    }
  }
}

TEST(BidiLevels, RandomParagraphsMatchIcu) {
  // Every class the resolver handles, weighted to make numbers and separators meet, and a
  // few it declines.
  const std::uint32_t pool[] = {'a', 'Z', 0x00E9, 0x05D0, 0x05EA, 0x0627, 0x0645, '1', '9', 0x06F1, '+', '-', '$', '%', 0x00B0,
                                0x0661, 0x0669, ',', '.', ':', '/', 0x0301, 0x064B, 0x05B4, '\t', ' ', ' ', 0x2028, '!', '"',
                                '&', '*', 0x1F600, '\n', '(', ')', 0x202B, 0x202C, 0x2066, 0x2069, 0x200D, 0x001C};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> all(0, std::size(pool) - 1), handled(0, std::size(pool) - 10), length(1, 16);
  std::uniform_int_distribution<int> coin(0, 4);
  for (int n = 0; n < 20000; ++n) {
    std::vector<std::uint32_t> cps;
    const bool declined = coin(rng) == 0;
    for (std::size_t k = length(rng); k > 0; --k) cps.push_back(pool[declined ? all(rng) : handled(rng)]);
    if (coin(rng) == 0) cps.push_back('\n');
    for (const std::uint8_t base : {0, 1}) {
      ASSERT_EQ(levels_quick(cps, base), levels_icu(cps, base)) << levels_trace(cps, base);
    }
  }
}

}  // namespace
