#include "fake_finder.hpp"

#include <rivi_rodu/fonts/language.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/text_system.hpp>

#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace sf = rivi_rodu::fonts::system_fonts;
using fake_finder::FakeFinder;
using fake_finder::FoundFont;
using Paths = std::vector<std::string>;

std::uint32_t sysfonts_tag(std::string_view t) {
  return static_cast<std::uint32_t>(t[0]) << 24 | static_cast<std::uint32_t>(t[1]) << 16 |
         static_cast<std::uint32_t>(t[2]) << 8 | static_cast<std::uint32_t>(t[3]);
}

std::vector<std::uint32_t> sysfonts_list(const typeset::FontCollection& fonts, std::string_view script,
                                         std::string locale = {}) {
  const auto span = fonts.fallbacks({sysfonts_tag(script), std::move(locale)});
  return {span.begin(), span.end()};
}

struct SystemFonts : testing::Test {
  FakeFinder finder;
  fake_finder::Installed installed{finder};
};

TEST_F(SystemFonts, SystemUiFamiliesNameFilesBesideTheUiFont) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "sysfonts_sfns";
  std::filesystem::create_directories(dir);
  for (const char* f : {"SFNS.ttf", "SFNSItalic.ttf", "SFNSMono.ttf"}) std::ofstream(dir / f) << "x";
  finder.ui = FoundFont{"System Font", (dir / "SFNS.ttf").string()};
  const auto in = [&](const char* f) { return (dir / f).string(); };
  struct Case {
    const char* name;
    Paths paths;
  };
  const Case cases[] = {
      {"System Font", {in("SFNS.ttf"), in("SFNSItalic.ttf")}},
      {".SF NS", {in("SFNS.ttf"), in("SFNSItalic.ttf")}},
      {".SF NS Mono", {in("SFNSMono.ttf")}},  // no SFNSMonoItalic.ttf: left out
      {".SF NS Rounded", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sf::core_text::family_paths(c.name), c.paths);
  }
  EXPECT_TRUE(finder.families_asked.empty());
  std::ofstream(dir / "SFNS") << "x";
  EXPECT_TRUE(sf::core_text::family_paths(std::string_view(".SF NS\0.ttf", 11)).empty());
  EXPECT_TRUE(sf::core_text::family_paths(std::string_view("Menlo\0", 6)).empty());
  EXPECT_TRUE(finder.families_asked.empty());
  finder.ui.reset();
  EXPECT_TRUE(sf::core_text::family_paths("System Font").empty());
}

TEST_F(SystemFonts, FamilyFilesDropDuplicates) {
  finder.family("A", {"/f/a.ttf", "/f/shared.ttc"});
  finder.family("B", {"/f/shared.ttc", "/f/b.ttf"});
  const std::string names[] = {"A", "B", "Nothing"};
  EXPECT_EQ(sf::core_text::family_files(names), (Paths{"/f/a.ttf", "/f/shared.ttc", "/f/b.ttf"}));
}

TEST(SystemFontLists, NamedAndFamilyLists) {
  EXPECT_EQ(sf::named_list("Helvetica Neue"), Paths{"Helvetica Neue"});
  EXPECT_EQ(sf::named_list("Inter, \"Helvetica Neue\""), (Paths{"Inter", "Helvetica Neue"}));
  EXPECT_TRUE(sf::names_system_mono("Menlo, ui-monospace"));
  EXPECT_TRUE(sf::names_system_mono("UI-Monospace"));
  EXPECT_FALSE(sf::names_system_mono("'ui-monospace', Menlo"));  // quoted: a name, not the keyword

  struct Case {
    const char* first;
    Paths mono;
    const char* second;
    Paths out;
  };
  const Case cases[] = {
      {"ui-monospace", {}, "Inter", {"Inter"}},  // nothing present: the second list
      {"ui-monospace", {"Menlo"}, "Inter", {"Menlo"}},
      {"ui-monospace", {".SF NS Mono", "Menlo"}, "Inter", {".SF NS Mono", "Menlo"}},
      {"Fira Code, ui-monospace", {}, "Inter", {"Fira Code"}},
      {"ui-monospace, monospace", {}, "Inter", {"monospace", "Inter"}},  // a keyword is not a name
      {"Fira Code", {}, "Inter", {"Fira Code"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(sf::family_list(c.first, c.mono, c.second), c.out);
  }
}

TEST_F(SystemFonts, SystemMonospaceFallsBackOnlyWhenNeitherFamilyIsPresent) {
  // Neither ".SF NS Mono" nor "Menlo": the monospace stack becomes the proportional one.
  {
    rivi_rodu::TextSystem t = rivi_rodu::TextSystem::new_local({}, {"Inter", "ui-monospace"});
    const std::vector<std::string> stack = t.family_stack(zevo_zovi::tok::Family{zevo_zovi::tok::Family::Mono{}});
    EXPECT_EQ(t.system_mono, std::vector<std::string>{});
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack.front(), "Inter");
  }
  finder.family("Menlo", {fake_finder::font("Menlo")});
  rivi_rodu::TextSystem t = rivi_rodu::TextSystem::new_local({}, {"Inter", "ui-monospace"});
  const std::vector<std::string> stack = t.family_stack(zevo_zovi::tok::Family{zevo_zovi::tok::Family::Mono{}});
  EXPECT_EQ(t.system_mono, std::vector<std::string>{"Menlo"});
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.front(), "Menlo");
  EXPECT_EQ(std::count(stack.begin(), stack.end(), "Inter"), 0);
}

TEST_F(SystemFonts, InstalledFamiliesAreLookedUpOncePerName) {
  finder.family("Courier New", {fake_finder::font("CourierNew")});
  typeset::FontCollection fonts;
  sf::LoadedFiles loaded;
  std::unordered_set<std::string> looked_up;
  EXPECT_TRUE(sf::load_installed(fonts, loaded, looked_up, "Courier New"));
  EXPECT_TRUE(fonts.family_id("Courier New"));
  EXPECT_FALSE(sf::load_installed(fonts, loaded, looked_up, "Nowhere Sans, Courier New"));
  EXPECT_FALSE(sf::load_installed(fonts, loaded, looked_up, "NOWHERE SANS"));  // same name, other case
  EXPECT_EQ(finder.families_asked, (Paths{"Courier New", "Nowhere Sans"}));
  ASSERT_EQ(loaded.size(), 1u);
  // A file is offered once; asking again gives the ids it added without loading.
  const Paths again = {fake_finder::font("CourierNew"), "/missing/font.ttf"};
  EXPECT_EQ(sf::load_files(fonts, loaded, again), std::vector<std::uint32_t>{*fonts.family_id("Courier New")});
  EXPECT_EQ(loaded.at("/missing/font.ttf"), std::vector<std::uint32_t>{});
}

TEST_F(SystemFonts, PingFangIsReplacedByAFamilyThatLoads) {
  finder.family("Heiti TC", {fake_finder::font("HeitiTC")});
  finder.family("Hiragino Sans GB", {fake_finder::font("HiraginoGB")});
  finder.choose(U'\u4E00', {"PingFang SC", "/System/Library/Fonts/PingFang.ttc"});
  finder.choose(U'\u4E8C', {".PingFang TC", "/System/Library/Fonts/PingFang.ttc"});
  struct Case {
    char32_t c;
    const char* language;
    Paths paths;
  };
  const Case cases[] = {
      {U'\u4E00', "zh-Hant", {fake_finder::font("HeitiTC")}},
      {U'\u4E00', "zh-TW", {fake_finder::font("HeitiTC")}},
      {U'\u4E00', "ja", {fake_finder::font("HiraginoGB")}},
      {U'\u4E8C', "ja", {fake_finder::font("HeitiTC")}},  // the family itself says TC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const char32_t one[] = {c.c};
    EXPECT_EQ(sf::core_text::fallback_family_files(one, c.language), c.paths);
  }
}

TEST_F(SystemFonts, FallbackFilesSkipTheUiFontLastResortAndRepeats) {
  sf::core_text::public_family::clear();
  finder.family("Thonburi", {"/fonts/Thonburi.ttc", "/fonts/ThonburiBold.ttc"});
  finder.choose(U'a', {"System Font", "/System/Library/Fonts/SFNS.ttf"});
  finder.choose(U'\uFFFF', {".LastResort", "/System/Library/Fonts/LastResort.otf"});
  finder.choose(U'\u0E01', {".ThonburiUI", "/fonts/ThonburiUI.ttc"});
  finder.choose(U'\u0E02', {".ThonburiUI", "/fonts/ThonburiUI.ttc"});
  finder.file_names["/fonts/ThonburiUI.ttc"] = {".ThonburiUI", "Thonburi"};
  const char32_t chars[] = {U'a', U'\uFFFF', U'\u0E01', U'\u0E02'};
  EXPECT_EQ(sf::core_text::fallback_family_files(chars, std::nullopt),
            (Paths{"/fonts/ThonburiUI.ttc", "/fonts/Thonburi.ttc", "/fonts/ThonburiBold.ttc"}));
  // The hidden family's public name is kept for the whole process.
  EXPECT_EQ(sf::core_text::public_family::lookup("/fonts/ThonburiUI.ttc"), std::optional<std::string>("Thonburi"));
}

TEST(PublicFamilyCache, KeepsAtMost64EntriesAnd16384Bytes) {
  namespace pf = sf::core_text::public_family;
  pf::clear();
  for (int i = 0; i < 65; ++i) EXPECT_TRUE(pf::insert("/p/" + std::to_string(i), "Name"));
  EXPECT_EQ(pf::entries(), 64u);
  EXPECT_FALSE(pf::lookup("/p/0"));  // oldest out first
  EXPECT_EQ(pf::lookup("/p/1"), std::optional<std::string>("Name"));
  EXPECT_FALSE(pf::insert("/p/1", "Other"));  // a path already there stays as it was
  EXPECT_EQ(pf::lookup("/p/1"), std::optional<std::string>("Name"));

  // An entry of exactly the byte limit pushes out everything else; one byte more is refused.
  const std::string big(pf::MAX_BYTES - pf::ENTRY_OVERHEAD - 4, 'x');
  EXPECT_TRUE(pf::insert(big, "Huge"));
  EXPECT_EQ(pf::entries(), 1u);
  EXPECT_EQ(pf::bytes(), pf::MAX_BYTES);
  EXPECT_FALSE(pf::insert(big + "y", "Huge"));
  EXPECT_TRUE(pf::insert("/p/none", std::nullopt));  // no public name is cached too
  EXPECT_EQ(pf::entries(), 1u);
  EXPECT_EQ(pf::lookup("/p/none"), std::optional<std::optional<std::string>>(std::optional<std::string>()));
  pf::clear();
}

std::string sysfonts_sfnt(std::string_view version, std::uint32_t count, std::vector<std::string> tags) {
  std::string s(version);
  s += static_cast<char>(count >> 8);
  s += static_cast<char>(count & 0xFF);
  s.append(6, '\0');
  for (const std::string& t : tags) {
    s += t;
    s.append(12, '\0');
  }
  return s;
}

TEST(ColorTables, SfntHeaderAndTableRecords) {
  using namespace std::string_literals;
  const std::string v1 = "\0\1\0\0"s;
  std::vector<std::string> many(1025, "glyf");
  many[0] = "COLR";
  struct Case {
    const char* what;
    std::string bytes;
    bool color;
  };
  const Case cases[] = {
      {"COLR", sysfonts_sfnt(v1, 2, {"glyf", "COLR"}), true},
      {"sbix", sysfonts_sfnt("true", 1, {"sbix"}), true},
      {"CBDT", sysfonts_sfnt("OTTO", 1, {"CBDT"}), true},
      {"typ1", sysfonts_sfnt("typ1", 1, {"COLR"}), true},
      {"plain", sysfonts_sfnt(v1, 2, {"glyf", "CPAL"}), false},
      {"version 00 02 00 00", sysfonts_sfnt("\0\2\0\0"s, 1, {"COLR"}), false},
      {"1,025 tables", sysfonts_sfnt(v1, 1025, many), false},
      {"no tables", sysfonts_sfnt(v1, 0, {}), false},
      {"short records", sysfonts_sfnt(v1, 3, {"glyf", "COLR"}), false},
      {"short header", v1 + "\0\1"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes);
    EXPECT_EQ(sf::sfnt_has_color_table(in), c.color);
  }
}

TEST(ColorTables, FamiliesByTheirFirstFace) {
  typeset::FontCollection fonts;
  fonts.load_file(fake_finder::font("ColorEmoji"));
  fonts.load_file(fake_finder::font("Menlo"));
  EXPECT_TRUE(sf::family_has_color_table(fonts, *fonts.family_id("Apple Color Emoji")));
  EXPECT_FALSE(sf::family_has_color_table(fonts, *fonts.family_id("Menlo")));
  EXPECT_FALSE(sf::family_has_color_table(fonts, 999));
}

TEST_F(SystemFonts, HebrewAndArabicFallbacksServeLatinToo) {
  finder.choose(U'\u05D0', {"Hebrew Sans", fake_finder::font("HebrewSans")});
  finder.choose(U'\u0628', {"Arabic Sans", fake_finder::font("ArabicSans")});
  finder.choose(U'\u0915', {"Deva Sans", fake_finder::font("DevaSans")});
  typeset::FontCollection fonts;
  sf::LoadedFiles loaded;
  sf::register_script_fallbacks(fonts, loaded, *sf::script_row(U'\u05D0'), U'\u05D0', std::nullopt);
  sf::register_script_fallbacks(fonts, loaded, *sf::script_row(U'\u0628'), U'\u0628', "ar");
  sf::register_script_fallbacks(fonts, loaded, *sf::script_row(U'\u0915'), U'\u0915', std::nullopt);
  const std::uint32_t hebrew = *fonts.family_id("Hebrew Sans"), arabic = *fonts.family_id("Arabic Sans"),
                      deva = *fonts.family_id("Deva Sans");
  EXPECT_EQ(sysfonts_list(fonts, "Hebr"), std::vector<std::uint32_t>{hebrew});
  EXPECT_EQ(sysfonts_list(fonts, "Arab"), std::vector<std::uint32_t>{arabic});
  EXPECT_EQ(sysfonts_list(fonts, "Deva"), std::vector<std::uint32_t>{deva});
  EXPECT_EQ(sysfonts_list(fonts, "Latn"), (std::vector<std::uint32_t>{hebrew, arabic}));
  // A character nothing covers registers nothing.
  sf::register_script_fallbacks(fonts, loaded, *sf::script_row(U'\u0E01'), U'\u0E01', std::nullopt);
  EXPECT_TRUE(sysfonts_list(fonts, "Thai").empty());
}

TEST(CjkPreferences, EachLanguageRanksItsFamiliesFirst) {
  typeset::FontCollection fonts;
  for (const char* f : {"HiraginoGB", "HiraginoSans", "SDGothic", "Menlo"}) fonts.load_file(fake_finder::font(f));
  const std::uint32_t gb = *fonts.family_id("Hiragino Sans GB"), hs = *fonts.family_id("Hiragino Sans"),
                      sd = *fonts.family_id("Apple SD Gothic Neo"), menlo = *fonts.family_id("Menlo");
  rivi_rodu::fonts::language::register_(fonts, std::vector<std::uint32_t>{menlo, gb, hs, sd, 77});
  using Ids = std::vector<std::uint32_t>;
  struct Case {
    const char* script;
    const char* locale;
    Ids order;
  };
  const Case cases[] = {
      {"Hani", "", {gb, menlo, hs, sd, 77}},
      {"Hani", "ja", {hs, menlo, gb, sd, 77}},  // " GB" is avoided for Japanese
      {"Hira", "", {hs, menlo, gb, sd, 77}},
      {"Kana", "", {hs, menlo, gb, sd, 77}},
      {"Hani", "ko", {sd, menlo, gb, hs, 77}},
      {"Hang", "", {sd, menlo, gb, hs, 77}},
      {"Hani", "zh-TW", {menlo, gb, hs, sd, 77}},
      {"Hani", "zh-MO", {menlo, gb, hs, sd, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.locale);
    EXPECT_EQ(sysfonts_list(fonts, c.script, c.locale), c.order);
  }
  // The lists the text system was made with leave out its own two families.
  EXPECT_EQ(sf::register_cjk_fallbacks(fonts, Ids{menlo, gb, menlo, hs}, {"Menlo", "Nowhere"}), (Ids{gb, hs}));
  EXPECT_EQ(sysfonts_list(fonts, "Hani", "ja"), (Ids{hs, gb}));
}

TEST(InternedNames, EqualNamesShareOneCopy) {
  std::string a = "Some Family";
  const std::string_view x = sf::intern(a);
  a[0] = 'X';
  const std::string_view y = sf::intern("Some Family");
  EXPECT_EQ(x, "Some Family");
  EXPECT_EQ(x.data(), y.data());
}

}  // namespace
