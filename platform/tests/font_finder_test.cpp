#include <platform/font_finder.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::fonts::FontconfigFinder;

// A private configuration of named files, so answers never depend on the machine's fonts.
class FontconfigFinderTest : public ::testing::Test {
 protected:
  FontconfigFinder finder{
      FontconfigFinder::Settings{"Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS, FONT_NOTO_EMOJI}}};
};

TEST_F(FontconfigFinderTest, UiFontIsTheMatchForItsFamily) {
  const auto ui = finder.ui_font();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->family, "Inter");
  EXPECT_EQ(ui->path, FONT_INTER_REGULAR);
}

TEST_F(FontconfigFinderTest, CharactersFindTheFontThatCoversThem) {
  struct Case {
    char32_t c;
    const char* language;
    const char* family;
    const char* path;
  };
  const Case cases[] = {
      {U'a', nullptr, "Inter", FONT_INTER_REGULAR},      // the UI font covers it
      {U'\u05D0', nullptr, "DejaVu Sans", FONT_DEJAVU_SANS},  // Hebrew alef
      {U'\u0628', "ar", "DejaVu Sans", FONT_DEJAVU_SANS},     // Arabic beh
      {U'\U0001F600', nullptr, "Noto Color Emoji", FONT_NOTO_EMOJI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    const auto found = finder.font_for(c.c, c.language ? std::optional<std::string_view>(c.language) : std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->family, c.family);
    EXPECT_EQ(found->path, c.path);
  }
  // Nothing in the configuration draws a Han ideograph.
  EXPECT_FALSE(finder.font_for(U'\u4E00', "ja"));
}

TEST_F(FontconfigFinderTest, FamilyFilesAndFileFamilies) {
  EXPECT_EQ(finder.family_files("DejaVu Sans"), std::vector<std::string>{FONT_DEJAVU_SANS});
  EXPECT_EQ(finder.family_files("dejavu sans"), std::vector<std::string>{FONT_DEJAVU_SANS});
  EXPECT_TRUE(finder.family_files("Nothing Like This").empty());
  EXPECT_TRUE(finder.family_files("").empty());
  EXPECT_EQ(finder.file_families(FONT_NOTO_EMOJI), std::vector<std::string>{"Noto Color Emoji"});
  EXPECT_TRUE(finder.file_families("/nonexistent/font.ttf").empty());
}

TEST_F(FontconfigFinderTest, NamesFontconfigCannotTakeAreNotFound) {
  using namespace std::string_literals;
  EXPECT_TRUE(finder.family_files("DejaVu\0 Sans"s).empty());
  EXPECT_TRUE(finder.file_families(std::string(FONT_DEJAVU_SANS) + "\0x"s).empty());
  EXPECT_TRUE(finder.font_for(U'\u05D0', "he\0"s));  // a language it cannot take is left out
  FontconfigFinder odd{FontconfigFinder::Settings{"Inter\0"s, std::vector<std::string>{FONT_DEJAVU_SANS}}};
  EXPECT_FALSE(odd.ui_font());
}

}  // namespace
