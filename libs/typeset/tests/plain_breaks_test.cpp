// Plain text takes a quick path to its line-break opportunities; whatever the path, they
// must be the rule-based iterator's exactly.
#include "../src/segment_into.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using typeset::BreakOpportunity;
using typeset::Dictionaries;

std::vector<BreakOpportunity> plain_quick(std::string_view text, Dictionaries d) {
  std::vector<BreakOpportunity> out;
  typeset::detail::line_breaks_into(text, d, out);
  return out;
}

std::vector<BreakOpportunity> plain_rules(std::string_view text, Dictionaries d) {
  std::vector<BreakOpportunity> out;
  typeset::detail::rule_line_breaks_into(text, d, out);
  return out;
}

void plain_append(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

TEST(PlainBreaks, HandPickedTextsMatchTheRules) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"prose", "The quick brown fox, then: the dog; done!"},
      {"leading and doubled spaces", "  two  spaces "},
      {"line feeds", "one\ntwo\n\nthree\n"},
      {"carriage returns", "a\r\nb\rc\r"},
      {"space before line feed", "a \nb"},
      {"numbers", "1.5 and 2,000.25; v1.2 x.5 .5 a.b 3!4 a!b ok?yes"},
      {"separators in a row", "a..b 1..2 ,,5 a,;1"},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xD7\x96\xD7\x94."},
      {"arabic with its digits", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD9\xA3\xD9\xA4.\xD9\xA5"},
      {"greek and cyrillic", "\xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB4\xD0\xB0"},
      // Outside the plain classes: the rules decide.
      {"hyphen", "well-known"},
      {"quotes and brackets", "say \"hi\" (now)"},
      {"tab", "a\tb"},
      {"no-break space", "a\xC2\xA0" "b"},
      {"ideographs", "\xE4\xB8\xAD\xE6\x96\x87 text"},
      {"thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 ok"},
      {"malformed", "ab\xFF" "cd ef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Dictionaries d : {Dictionaries::On, Dictionaries::Off}) {
      EXPECT_EQ(plain_quick(c.text, d), plain_rules(c.text, d));
    }
  }
}

TEST(PlainBreaks, RandomMixesMatchTheRules) {
  // Mostly the quick path's own classes, with a few others that send a text to the rules.
  const char32_t pool[] = {U'a', U'Z', U'q', U'0', U'7', U' ', U' ', U' ', U',', U'.', U':', U';', U'!', U'?', U'\n',
                           U'\r', 0x05D0, 0x05E9, 0x0628, 0x0661, 0x03B1, 0x0434, 0x00E9, 0x06F5,
                           U'-', U'(', U')', U'\'', U'"', U'/', U'%', U'$', U'\t', 0x00A0, 0x0301, 0x200D, 0x4E2D, 0x1F600};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1), length(1, 14);
  std::uniform_int_distribution<int> quick_only(0, 3);
  for (int n = 0; n < 4000; ++n) {
    std::string text;
    const bool plain = quick_only(rng) != 0;
    for (std::size_t k = length(rng); k > 0; --k) {
      // Plain texts draw only from the first 24 entries.
      plain_append(text, pool[plain ? pick(rng) % 24 : pick(rng)]);
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(plain_quick(text, Dictionaries::On), plain_rules(text, Dictionaries::On));
  }
}

TEST(PlainBreaks, EveryBasicPlaneCharacterInContext) {
  // Each character between letters, after a digit and a separator, and after a space: the
  // quick path must class it as the rules do, or leave it to them.
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text = "a";
    plain_append(text, cp);
    text += "b1.";
    plain_append(text, cp);
    text += " ";
    plain_append(text, cp);
    text += "5";
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    ASSERT_EQ(plain_quick(text, Dictionaries::On), plain_rules(text, Dictionaries::On));
  }
}

}  // namespace
