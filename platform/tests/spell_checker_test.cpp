#include <platform/spell_checker.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::spell::Found;

TEST(HunspellChecker, FindsWordsInUtf16AndWraps) {
  const auto c = platform::spell::hunspell_checker("/usr/share/hunspell", "");
  ASSERT_NE(std::find(c->dictionaries().begin(), c->dictionaries().end(), "en_US"), c->dictionaries().end());
  EXPECT_TRUE(c->set_language("en_US"));
  EXPECT_FALSE(c->set_language("xx_XX"));
  const std::u16string text = u"\U0001F600 teh good wrod";  // the emoji is two units
  struct Case {
    std::int64_t start;
    Found want;
  };
  const Case cases[] = {{0, {3, 3}}, {4, {12, 4}}, {13, {3, 3}}, {16, {3, 3}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    EXPECT_EQ(c->check_from(text, k.start), k.want);
  }
  EXPECT_EQ(c->check_from(u"all good words 123", 0), Found{});
  EXPECT_EQ(c->check_from(u"", 0), Found{});
  const auto g = c->guesses("wrod");
  ASSERT_TRUE(g);
  EXPECT_NE(std::find(g->begin(), g->end(), "word"), g->end());
}

TEST(HunspellChecker, LearnedWordsGoToTheListAndComeBack) {
  const auto list = std::filesystem::path(testing::TempDir()) / "hunspell_learned.txt";
  std::filesystem::remove(list);
  {
    const auto c = platform::spell::hunspell_checker("/usr/share/hunspell", list.string());
    EXPECT_EQ(c->check_from(u"velloranish", 0), (Found{0, 11}));
    c->learn("velloranish");
    c->learn("line\nbreak");  // one word, one line
    EXPECT_EQ(c->check_from(u"velloranish", 0), Found{});
  }
  std::ifstream in(list);
  std::string a, b, rest;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "velloranish");
  EXPECT_EQ(b, "linebreak");
  EXPECT_FALSE(std::getline(in, rest));
  const auto again = platform::spell::hunspell_checker("/usr/share/hunspell", list.string());
  EXPECT_EQ(again->check_from(u"velloranish", 0), Found{});
  std::filesystem::remove(list);
}

}  // namespace
