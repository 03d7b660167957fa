#include <platform/spell_checker.hpp>
#include <zovu_rozur/pause.hpp>
#include <zovu_rozur/spell.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using zovu_rozur::Range;

// Answers the misspelled words it is told of, by UTF-16 position, and counts its calls.
struct FakeChecker : platform::spell::SpellChecker {
  std::vector<platform::spell::Found> words;
  int checks = 0;
  std::vector<std::string> learned;
  std::vector<std::string> guess_list;
  platform::spell::Found check_from(std::u16string_view, std::int64_t start) override {
    ++checks;
    for (const auto& w : words)
      if (w.location >= start) return w;
    return words.empty() ? platform::spell::Found{} : words.front();  // wraps round
  }
  std::optional<std::vector<std::string>> guesses(std::string_view) override { return guess_list; }
  void learn(std::string_view w) override { learned.emplace_back(w); }
  std::vector<std::string> dictionaries() const override { return {"en_US", "en_GB"}; }
  bool set_language(std::string_view) override { return true; }
};

struct Spell : testing::Test {
  std::shared_ptr<FakeChecker> fake = std::make_shared<FakeChecker>();
  void SetUp() override {
    zovu_rozur::install_checker(fake);
    zovu_rozur::learn("");  // empties this thread's cache
    fake->learned.clear();
  }
  void TearDown() override { zovu_rozur::install_checker(nullptr); }
};

TEST_F(Spell, CacheAndConversion) {
  EXPECT_TRUE(zovu_rozur::misspelled("")->empty());
  EXPECT_TRUE(zovu_rozur::misspelled("   ")->empty());
  EXPECT_EQ(fake->checks, 0);  // blank text never reaches the checker

  fake->words = {{3, 3}};  // "teh" after an emoji (two units) and a space
  const auto r = zovu_rozur::misspelled("\xF0\x9F\x98\x80 teh");
  EXPECT_EQ(*r, (std::vector<Range>{{5, 8}}));
  const int calls = fake->checks;
  EXPECT_EQ(zovu_rozur::misspelled("\xF0\x9F\x98\x80 teh"), r);  // the same shared list
  EXPECT_EQ(fake->checks, calls);
  EXPECT_EQ(zovu_rozur::misspelled_at("\xF0\x9F\x98\x80 teh", 8), (Range{5, 8}));  // the end counts

  const std::vector<std::string> same = zovu_rozur::languages();
  zovu_rozur::set_languages(std::vector<std::string>{"en-GB"});
  zovu_rozur::misspelled("\xF0\x9F\x98\x80 teh");
  EXPECT_GT(fake->checks, calls);  // a new list asks again
  const int after = fake->checks;
  zovu_rozur::set_languages(std::vector<std::string>{"en-GB"});
  zovu_rozur::misspelled("\xF0\x9F\x98\x80 teh");
  EXPECT_EQ(fake->checks, after);  // an equal one does not
  EXPECT_EQ(zovu_rozur::languages(), (std::vector<std::string>{"en-GB"}));
  zovu_rozur::set_languages(std::vector<std::string>{"fr-FR", "en-US"});
  EXPECT_EQ(zovu_rozur::languages(), (std::vector<std::string>{"en-US"}));  // only installed ones
  EXPECT_EQ(zovu_rozur::available_languages(), (std::vector<std::string>{"en-US", "en-GB"}));
  zovu_rozur::set_languages(same);

  fake->words = {{0, 99}};  // beyond the text: skipped
  EXPECT_TRUE(zovu_rozur::misspelled("abc")->empty());
}

TEST_F(Spell, SuggestAndLearn) {
  fake->guess_list = {"teh", "the", "ten", "tea", "tech", "tee", "Te"};
  EXPECT_EQ(zovu_rozur::suggest("teh"), (std::vector<std::string>{"the", "ten", "tea", "tech", "tee"}));
  fake->words = {{0, 3}};
  EXPECT_EQ(zovu_rozur::misspelled("teh")->size(), 1u);
  zovu_rozur::learn("teh");
  EXPECT_EQ(fake->learned, (std::vector<std::string>{"teh"}));
  fake->words.clear();
  EXPECT_TRUE(zovu_rozur::misspelled("teh")->empty());  // learning empties the cache
}

TEST(SpellCache, AHashCollisionIsAMiss) {
  zovu_rozur::Checked cache([](std::string_view) -> std::uint64_t { return 7; });
  const auto first = cache.get("teh cat", [](std::string_view) { return std::vector<Range>{{0, 3}}; });
  const auto second = cache.get("ok", [](std::string_view) { return std::vector<Range>{}; });
  EXPECT_EQ(*first, (std::vector<Range>{{0, 3}}));
  EXPECT_TRUE(second->empty());  // not the other text's ranges
  EXPECT_EQ(cache.get("teh cat", [](std::string_view) -> std::vector<Range> { ADD_FAILURE(); return {}; }), first);
  // Ranges are cut to the text and to character starts.
  const auto cut = cache.get("\xC3\xA9xy", [](std::string_view) { return std::vector<Range>{{1, 9}, {3, 3}}; });
  EXPECT_EQ(*cut, (std::vector<Range>{{0, 4}}));
}

TEST(SpellNames, Languages) {
  EXPECT_EQ(zovu_rozur::language_name("en_gb"), "British English");
  EXPECT_EQ(zovu_rozur::language_name("fr"), "fr");
  EXPECT_EQ(zovu_rozur::language_name(" xx "), " xx ");
  EXPECT_EQ(zovu_rozur::language_name(" zh-hant"), "Traditional Chinese");
  std::vector<std::pair<std::string, std::string>> pairs = {{"b", "1"}, {"A", "2"}, {"a", "3"}};
  zovu_rozur::sort_names_in(pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"A", "2"}, {"a", "3"}, {"b", "1"}}));
}

TEST(SpellPause, TypingHeloHoldsTheWordUntilAPause) {
  using zovu_rozur::pause::observe;
  using zovu_rozur::pause::tick;
  std::optional<zovu_rozur::pause::Watch> w;
  struct Step {
    const char* what;
    const char* text;
    std::size_t anchor, caret;
    double now;
    bool hold;
    std::size_t at;
  };
  const Step typing[] = {
      {"first sight", "", 0, 0, 0.0, false, 0},     {"h", "h", 1, 1, 0.2, true, 1},
      {"e", "he", 2, 2, 0.4, true, 2},              {"l", "hel", 3, 3, 0.6, true, 3},
      {"o", "helo", 4, 4, 0.8, true, 4},            {"still typing", "helo", 4, 4, 1.5, true, 4},
  };
  for (const Step& s : typing) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(observe(w, "field", s.text, s.anchor, s.caret, s.now), (std::pair<bool, std::size_t>{s.hold, s.at}));
  }
  EXPECT_EQ(tick(w, 1.5), (std::pair<std::optional<double>, bool>{1.8, false}));  // the wake is asked once
  EXPECT_EQ(tick(w, 1.7), (std::pair<std::optional<double>, bool>{std::nullopt, false}));
  EXPECT_EQ(tick(w, 1.8), (std::pair<std::optional<double>, bool>{std::nullopt, true}));  // a second after "o"
  EXPECT_EQ(observe(w, "field", "helo", 4, 4, 1.9), (std::pair<bool, std::size_t>{false, 4}));

  observe(w, "field", "helo!", 5, 5, 2.0);
  EXPECT_EQ(observe(w, "field", "helo!", 4, 4, 2.1), (std::pair<bool, std::size_t>{false, 4}));  // moving ends it
  EXPECT_EQ(observe(w, "field", "helo!?", 2, 6, 2.2), (std::pair<bool, std::size_t>{false, 6}));  // a selection holds nothing
  EXPECT_EQ(observe(w, "other", "x", 1, 1, 2.3), (std::pair<bool, std::size_t>{false, 1}));  // a new field starts settled
  std::optional<zovu_rozur::pause::Watch> none;
  EXPECT_EQ(tick(none, 0), (std::pair<std::optional<double>, bool>{std::nullopt, false}));
}

// The system's dictionaries through Hunspell.
struct RealSpell : testing::Test {
  std::filesystem::path list = std::filesystem::path(testing::TempDir()) / "spell_words_test.txt";
  void SetUp() override {
    std::filesystem::remove(list);
    zovu_rozur::install_checker(platform::spell::hunspell_checker("/usr/share/hunspell", list.string()));
    zovu_rozur::learn("");
  }
  void TearDown() override {
    zovu_rozur::install_checker(nullptr);
    std::filesystem::remove(list);
  }
};

TEST_F(RealSpell, EnglishWords) {
  struct Case {
    const char* word;
    bool flagged;
  };
  const Case cases[] = {{"teh", true}, {"recieve", true}, {"colour", true}, {"the", false}, {"receive", false}, {"hello", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(!zovu_rozur::misspelled(std::string("a ") + c.word + " b")->empty(), c.flagged);
  }
  EXPECT_EQ(*zovu_rozur::misspelled("\xF0\x9F\x98\x80 teh"), (std::vector<Range>{{5, 8}}));
  EXPECT_EQ(*zovu_rozur::misspelled("teh cat recieve 42"), (std::vector<Range>{{0, 3}, {8, 15}}));
  const auto s = zovu_rozur::suggest("recieve");
  EXPECT_NE(std::find(s.begin(), s.end(), "receive"), s.end());
  EXPECT_EQ(std::find(s.begin(), s.end(), "recieve"), s.end());
  EXPECT_LE(s.size(), 5u);

  EXPECT_FALSE(zovu_rozur::misspelled("zorblax")->empty());
  zovu_rozur::learn("zorblax");
  EXPECT_TRUE(zovu_rozur::misspelled("zorblax")->empty());
  std::ifstream in(list);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "zorblax");
}

}  // namespace
