#include "fake_finder.hpp"
#include "text_fixtures.hpp"

#include <rivi_rodu/fonts/fallback.hpp>
#include <rivi_rodu/fonts/language.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <base/utf8.hpp>
#include <typeset/font.hpp>
#include <zevo_zovi/marks.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fb = rivi_rodu::fonts::fallback;
namespace lang = rivi_rodu::fonts::language;
using fake_finder::FakeFinder;
using fake_finder::FoundFont;
using rivi_rodu::TextSystem;
using Route = fb::Route;

TEST(Routes, EmojiClustersAndMathLetters) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Route> routes;
  };
  const Case cases[] = {
      {"ascii", "plain text", {}},
      {"two emoji in a row", "\U0001F600\U0001F601", {{{0, 8}, 1}}},
      {"emoji, space, emoji", "\U0001F600 \U0001F601", {{{0, 4}, 1}, {{5, 9}, 1}}},
      {"heart alone", "\u2665", {}},
      {"heart with VS16", "\u2665\uFE0F", {{{0, 6}, 1}}},
      {"heart with VS15", "\u2665\uFE0E", {}},
      {"flag", "a\U0001F1EB\U0001F1F7", {{{1, 9}, 1}}},
      {"keycap", "1\uFE0F\u20E3", {{{0, 7}, 1}}},
      {"double-struck R", "\u211D", {{{0, 3}, 0}}},
      {"bold A", "\U0001D400", {{{0, 4}, 0}}},
      {"Planck constant", "x\u210E", {{{1, 4}, 0}}},
      {"adjacent letters merge", "\u211D\U0001D400 \u2124", {{{0, 7}, 0}, {{8, 11}, 0}}},
      {"math beside emoji", "\u211D\U0001F600", {{{0, 3}, 0}, {{3, 7}, 1}}},
      // The virama keeps the conjunct one cluster, so the selector makes all of it emoji.
      {"virama conjunct", "\u0915\u094D\u0937\uFE0F", {{{0, 12}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fb::routes(c.text), c.routes);
  }
}

TEST(Routes, EmojiAndPictographTests) {
  EXPECT_FALSE(fb::is_emoji(""));
  EXPECT_TRUE(fb::is_emoji("\U0001F44D\U0001F3FD"));  // skin tone
  EXPECT_TRUE(fb::is_emoji("\U0001F3F4\U000E0067\U000E0062\U000E007F"));  // tag sequence
  EXPECT_FALSE(fb::is_emoji("\U0001F600\uFE0E"));
  struct Case {
    char32_t c;
    bool pictographic;
  };
  const Case cases[] = {{0xA9, true},     {0xAE, true},     {0x203C, true},   {0x2194, true},   {0x21AA, true},
                        {0x1F600, true},  {0x1FC00, true},  {0x1FFFD, true},  {U'#', false},    {U'*', false},
                        {U'7', false},    {0x1F1E6, false}, {0x1F1FF, false}, {0x1F3FB, false}, {0x1F3FF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(fb::is_pictographic(c.c), c.pictographic);
  }
}

TEST(TextLanguage, GuessFromCharacters) {
  using Lang = std::optional<std::string>;
  struct Case {
    const char* text;
    Lang current;
    Lang out;
  };
  const Case cases[] = {
      {"plain", Lang("de"), Lang("de")},
      {"caf\u00E9", std::nullopt, std::nullopt},
      {"\u6F22\u5B57\u3072\u3089", std::nullopt, Lang("ja")},  // kana after Han still decides
      {"\u6F22\u5B57", std::nullopt, Lang("zh-CN")},
      {"\u6F22\u5B57", Lang("ja"), Lang("ja")},
      {"\u6F22\u5B57", Lang("en"), Lang("zh-CN")},
      {"\u6F22\u5B57", Lang("zh-Hant"), Lang("zh-CN")},
      {"\uD55C\uAE00", Lang("ko"), Lang("ko")},
      {"\uD55C\uAE00", Lang("ko-KR"), Lang("ko")},
      {"\u3105\u6F22", std::nullopt, Lang("zh-TW")},
      {"\u3105", Lang("zh"), Lang("zh")},
      {"\u3042", Lang("jp"), Lang("ja")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lang::of_text(c.text, c.current), c.out);
  }
}

// A text system of the built-in faces over a finder that knows a few small families.
struct MissingGlyphs : testing::Test {
  FakeFinder finder;
  fake_finder::Installed installed{finder};
  TextSystem ts = TextSystem::new_local({}, {"Inter", "Inter"});

  MissingGlyphs() {
    finder.choose(U'\u05E9', {"Hebrew Sans", fake_finder::font("HebrewSans")});
    finder.family("Courier New", {fake_finder::font("CourierNew")});
    finder.family("STIX Two Math", {fake_finder::font("StixMath")});
    finder.family("Apple Color Emoji", {fake_finder::font("ColorEmoji")});
    finder.choose(U'\u2603', {"Painted Symbols", fake_finder::font("PaintedSymbols")});
    finder.choose(U'\u2602', {"Plain Symbols", fake_finder::font("PlainSymbols")});
  }
  bool asked(std::string_view family) const {
    return std::count(finder.families_asked.begin(), finder.families_asked.end(), family) > 0;
  }
};

TEST_F(MissingGlyphs, HebrewIsRegisteredOnceAndCourierServesMonospaceOnly) {
  const auto hebrew_id = [&] { return ts.fonts->family_id("Hebrew Sans"); };
  fb::load_missing(ts, "\u05E9\u05DC\u05D5\u05DD", std::nullopt);
  ASSERT_TRUE(hebrew_id());
  EXPECT_EQ(finder.chars_asked, std::vector<char32_t>{U'\u05E9'});
  EXPECT_EQ(ts.scripts_loaded, 1u);
  EXPECT_EQ(ts.mono_script_families, std::vector<std::string_view>{"Courier New"});
  const auto mono = ts.family_stack(zevo_zovi::tok::Family{zevo_zovi::tok::Family::Mono{}});
  const auto plain = ts.family_stack(zevo_zovi::tok::Family{});
  EXPECT_NE(std::find(mono.begin(), mono.end(), "Courier New"), mono.end());
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "Courier New"), plain.end());

  const std::size_t families = ts.fonts->family_ids().size();
  fb::load_missing(ts, "\u05D0\u05D1", std::nullopt);
  EXPECT_EQ(finder.chars_asked.size(), 1u);
  EXPECT_EQ(ts.fonts->family_ids().size(), families);
}

TEST_F(MissingGlyphs, LayoutLoadsFallbacksBeforeShaping) {
  rivi_rodu::layout::shape::Request r;
  r.text = "\u05E9\u05DC\u05D5\u05DD";
  r.style.size = 13;
  ts.layout_keyed(r);
  EXPECT_TRUE(ts.fonts->family_id("Hebrew Sans"));
}

TEST_F(MissingGlyphs, MathSymbolsLoadTheMathFamily) {
  fb::load_missing(ts, "\u2211", std::nullopt);
  EXPECT_TRUE(asked("STIX Two Math"));
  EXPECT_EQ(ts.math_families, std::vector<std::string_view>{"STIX Two Math"});
  const auto stack = ts.family_stack(zevo_zovi::tok::Family{});
  EXPECT_EQ(stack.back(), "STIX Two Math");
}

TEST_F(MissingGlyphs, EmojiLoadSymbolFamiliesOnce) {
  fb::load_missing(ts, "\U0001F600", std::nullopt);
  EXPECT_TRUE(ts.fallbacks.symbols_loaded);
  EXPECT_TRUE(ts.fallbacks.missing.contains(0xFE0F));
  EXPECT_EQ(ts.emoji_family, std::optional<std::string_view>("Apple Color Emoji"));
  const std::size_t asked_before = finder.families_asked.size(), chars_before = finder.chars_asked.size();
  fb::load_missing(ts, "\U0001F601\U0001F601", std::nullopt);
  EXPECT_EQ(finder.families_asked.size(), asked_before);
  EXPECT_EQ(finder.chars_asked.size(), chars_before + 1);  // U+1F601 itself, once
  fb::load_missing(ts, "\U0001F601", std::nullopt);
  EXPECT_EQ(finder.chars_asked.size(), chars_before + 1);
}

TEST_F(MissingGlyphs, FoundFamiliesJoinTheSymbolsWithColourOnesLast) {
  // With no emoji family yet, a colour family found for a character becomes it.
  finder.families.erase("apple color emoji");
  fb::load_missing(ts, "\u2603", std::nullopt);
  EXPECT_EQ(ts.emoji_family, std::optional<std::string_view>("Painted Symbols"));
  fb::load_missing(ts, "\u2602", std::nullopt);
  EXPECT_EQ(ts.symbol_families, (std::vector<std::string_view>{"Plain Symbols", "Painted Symbols"}));
}

TEST_F(MissingGlyphs, CoveredInvisibleAndPrivateCharactersAreNeverLookedUp) {
  for (const char* text : {"caf\u00E9", "a\u200Db", "\uE000", "x\uFEFFy", "\u2066z\u2069", "\U000F0001"}) {
    SCOPED_TRACE(text);
    const fb::Needs needs = fb::classify(ts, text, std::nullopt);
    EXPECT_TRUE(needs.other.empty());
    EXPECT_FALSE(needs.emoji);
  }
  fb::load_missing(ts, "\u200D\uE000", std::nullopt);
  EXPECT_TRUE(finder.chars_asked.empty());
  EXPECT_FALSE(ts.fallbacks.symbols_loaded);
}

TEST_F(MissingGlyphs, SeventyIdeographsGoInOneRequest) {
  std::string text;
  std::vector<char32_t> chars;
  for (char32_t c = 0x4E00; c < 0x4E00 + 70; ++c) {
    base::utf8::append(text, c);
    base::utf8::append(text, c);  // repeats are looked up once
    chars.push_back(c);
  }
  const std::size_t scripts_before = ts.scripts_loaded;
  const fb::Needs needs = fb::classify(ts, text, std::string("ja"));
  EXPECT_EQ(needs.cjk, std::vector<char32_t>(chars.begin(), chars.begin() + 64));
  EXPECT_EQ(needs.cjk_more, std::vector<char32_t>(chars.begin() + 64, chars.end()));
  EXPECT_EQ(ts.scripts_loaded, scripts_before);

  finder.family("Hiragino Sans", {fake_finder::font("HiraginoSans")});
  finder.choose(U'\u4E00', {"Hiragino Sans", "/nowhere/Hiragino.ttc"});
  fb::load_missing(ts, text, std::string("ja"));
  EXPECT_EQ(finder.ui_asked, 1);
  EXPECT_EQ(finder.chars_asked, chars);
  EXPECT_EQ(ts.fallbacks.names, std::vector<std::optional<std::string>>{std::string("ja")});
  const auto hs = ts.fonts->family_id("Hiragino Sans");
  ASSERT_TRUE(hs);
  EXPECT_NE(std::find(ts.fallbacks.cjk.begin(), ts.fallbacks.cjk.end(), *hs), ts.fallbacks.cjk.end());
  // Asked for already: new ideographs go straight to the further list, known ones nowhere.
  const fb::Needs later = fb::classify(ts, "\u4E00\u4F00", std::string("ja"));
  EXPECT_TRUE(later.cjk.empty());
  EXPECT_EQ(later.cjk_more, std::vector<char32_t>{U'\u4F00'});
}

TEST_F(MissingGlyphs, MarksKeepTheFirstLoadOfTheProcess) {
  const auto begin = [] {
    for (const auto& m : zevo_zovi::marks::marks()) {
      if (m.name == "text.fallback.begin") return std::optional(m.time);
    }
    return std::optional<zevo_zovi::marks::Instant>();
  };
  fb::load_missing(ts, "\u2602", std::nullopt);
  const auto first = begin();
  ASSERT_TRUE(first);
  fb::load_missing(ts, "\u2603", std::nullopt);
  EXPECT_EQ(begin(), first);
}

}  // namespace

namespace {

// The fontconfig finder over a private configuration of three files.
TEST(FontconfigFallbacks, HebrewArabicAndEmojiFindTheirFonts) {
  platform::fonts::FontconfigFinder finder{platform::fonts::FontconfigFinder::Settings{
      "Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS, FONT_NOTO_EMOJI}}};
  fake_finder::Installed installed{finder};
  TextSystem ts = TextSystem::new_local({}, {"Inter", "Inter"});
  rivi_rodu::fonts::fallback::load_missing(ts, "\u05E9\u05DC\u05D5\u05DD \u0628\u0627 \U0001F600", std::nullopt);
  const auto dejavu = ts.fonts->family_id("DejaVu Sans");
  ASSERT_TRUE(dejavu);
  const auto list = [&](const char* script) {
    const std::uint32_t tag = static_cast<std::uint32_t>(script[0]) << 24 | static_cast<std::uint32_t>(script[1]) << 16 |
                              static_cast<std::uint32_t>(script[2]) << 8 | static_cast<std::uint32_t>(script[3]);
    const auto s = ts.fonts->fallbacks({tag, {}});
    return std::vector<std::uint32_t>(s.begin(), s.end());
  };
  EXPECT_EQ(list("Hebr"), std::vector<std::uint32_t>{*dejavu});
  EXPECT_EQ(list("Arab"), std::vector<std::uint32_t>{*dejavu});
  EXPECT_EQ(list("Latn"), std::vector<std::uint32_t>{*dejavu});  // added once for both scripts
  EXPECT_EQ(ts.emoji_family, std::optional<std::string_view>("Noto Color Emoji"));
  EXPECT_EQ(ts.symbol_families, std::vector<std::string_view>{"Noto Color Emoji"});
}

// A window whose app names no families draws in the built-in Inter, and keeps it once a
// Hebrew or Arabic text has put a system face on the Latin fallback list.
TEST(FontconfigFallbacks, AWindowWithoutFamiliesKeepsInterAfterRightToLeftText) {
  platform::fonts::FontconfigFinder finder{platform::fonts::FontconfigFinder::Settings{
      "Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS, FONT_NOTO_EMOJI}}};
  fake_finder::Installed installed{finder};
  TextSystem ts = TextSystem::for_window({}, {});
  const auto families_of = [&](const char* text) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 13;
    const rivi_rodu::SharedLayout layout = ts.layout_keyed(r);
    std::vector<std::string> out;
    if (layout)
      for (const auto& f : layout->fonts()) out.emplace_back(f.face.family());
    return out;
  };
  const std::vector<std::string> inter{"Inter"};
  EXPECT_EQ(families_of("General"), inter);
  (void)families_of("\u05E9\u05DC\u05D5\u05DD \u0628\u0627");
  ASSERT_TRUE(ts.fonts->family_id("DejaVu Sans"));
  EXPECT_EQ(families_of("Layout"), inter);
  EXPECT_EQ(families_of("General"), inter);
  rivi_rodu::measure::forget_fonts_for_test();
}

}  // namespace
