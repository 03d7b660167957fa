#include <typeset/segment.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using typeset::Dictionaries;

TEST(Segment, ConjunctsFlagsAndKeycapsStayWhole) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> starts;
  };
  const Case cases[] = {
      // क ् ष: consonant, virama, consonant.
      {"devanagari conjunct", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", {0}},
      // With a nukta (an extender) after the first consonant, and ZWJ after the virama.
      {"conjunct with extenders", "\xE0\xA4\x95\xE0\xA4\xBC\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", {0}},
      // क ् then a Latin letter: the virama joins nothing.
      {"virama then latin", "\xE0\xA4\x95\xE0\xA5\x8D" "a", {0, 6}},
      // Two consonants without a linker stay apart.
      {"plain consonants", "\xE0\xA4\x95\xE0\xA4\xB7", {0, 3}},
      // Bengali ক ্ ষ.
      {"bengali conjunct", "\xE0\xA6\x95\xE0\xA7\x8D\xE0\xA6\xB7", {0}},
      {"flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "x", {0, 8}},
      {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3" "2", {0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeset::grapheme_starts(c.text), c.starts);
  }
}

TEST(Segment, ThaiWithAndWithoutDictionaries) {
  // "สวัสดีครับ" (hello) then " ok".
  const std::string thai = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"
                           "\xE0\xB8\x84\xE0\xB8\xA3\xE0\xB8\xB1\xE0\xB8\x9A ok";
  const auto with = typeset::line_breaks(thai, Dictionaries::On);
  const auto without = typeset::line_breaks(thai, Dictionaries::Off);
  // The dictionary finds the break between the two words; the plain rules see one word.
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0].offset, 31u);
  EXPECT_EQ(without[1].offset, thai.size());
  ASSERT_EQ(with.size(), 3u);
  EXPECT_EQ(with[0].offset, 18u);
  EXPECT_EQ(with, typeset::line_breaks(thai));

  const auto words = typeset::word_boundaries(thai, Dictionaries::On);
  EXPECT_EQ(words, (std::vector<std::uint32_t>{18, 30, 31, 33}));
  // Without the dictionary the Thai letters make one word.
  EXPECT_EQ(typeset::word_boundaries(thai, Dictionaries::Off), (std::vector<std::uint32_t>{30, 31, 33}));
  EXPECT_EQ(typeset::word_boundaries("hello, world"), (std::vector<std::uint32_t>{5, 6, 7, 12}));
}

TEST(Segment, CharacterProperties) {
  using B = typeset::BidiClass;
  EXPECT_EQ(typeset::bidi_class(U'a'), B::L);
  EXPECT_EQ(typeset::bidi_class(0x05D0), B::R);
  EXPECT_EQ(typeset::bidi_class(0x0627), B::AL);
  EXPECT_EQ(typeset::bidi_class(U'1'), B::EN);
  EXPECT_EQ(typeset::bidi_class(0x0661), B::AN);
  EXPECT_EQ(typeset::bidi_class(0x2067), B::RLI);
  EXPECT_EQ(typeset::bidi_class(0x0301), B::NSM);
  EXPECT_TRUE(typeset::is_emoji_presentation(0x1F600));
  EXPECT_FALSE(typeset::is_emoji_presentation(0x2665));
  EXPECT_TRUE(typeset::is_extended_pictographic(0x2665));
  EXPECT_FALSE(typeset::is_extended_pictographic(U'#'));
  EXPECT_TRUE(typeset::is_white_space(0x3000));
  EXPECT_FALSE(typeset::is_white_space(0x200B));
  EXPECT_EQ(typeset::numeric_type(U'7'), typeset::NumericType::Decimal);
  EXPECT_EQ(typeset::numeric_type(0x00B2), typeset::NumericType::Digit);
  EXPECT_EQ(typeset::numeric_type(0x00BD), typeset::NumericType::Numeric);
  EXPECT_EQ(typeset::numeric_type(U'x'), typeset::NumericType::None);
}

TEST(Segment, FullCaseMapping) {
  EXPECT_EQ(typeset::to_upper("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(typeset::to_upper("i", "tr"), "\xC4\xB0");
  EXPECT_EQ(typeset::to_lower("I", "tr"), "\xC4\xB1");
  EXPECT_EQ(typeset::to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(typeset::to_upper("a\xFF" "b"), "A\xEF\xBF\xBD" "B");
}

}  // namespace
