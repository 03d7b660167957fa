#include <zevo_zovi/theme.hpp>
#include <zevo_zovi/tok.hpp>

#include <base/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zz = zevo_zovi;
using zz::Color;
using base::json::Json;

namespace {

Json theme_doc(const char* text) { return *base::json::parse(text); }

TEST(Theme, DocumentErrorsNameTheSectionValueAndToken) {
  struct Case {
    const char* doc;
    bool dark;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", false, R"(theme: no "light" section)"},
      {R"({"light": {}})", true, R"(theme: no "dark" section)"},
      {R"({"light": "#fff"})", false, R"(theme: no "light" section)"},
      {R"({"light": {"b": "nope", "a": "#zz"}})", false, R"(theme: unknown colour "#zz" (token a))"},
      {R"({"palette": {"p": "#12"}, "light": {"t": "p"}})", false, R"(theme: bad hex "#12" for "p" (token t))"},
      {R"({"light": {"t": "a\"b\n"}})", false, R"(theme: unknown colour "a\"b\n" (token t))"},
      // Palette references are one level deep.
      {R"({"palette": {"p": "q", "q": "#fff"}, "light": {"t": "p"}})", false,
       R"(theme: bad hex "q" for "p" (token t))"},
      // Numbers that would round to an infinite float.
      {R"({"light": {}, "numbers": {"small": 1, "big": 1e39}})", false,
       R"(theme: number 1e+39 is beyond the range of a 32-bit float (number big))"},
      {R"({"light": {}, "numbers": {"b": -1e39, "a": 3.4028235677973366e38}})", false,
       R"(theme: number 3.4028235677973366e+38 is beyond the range of a 32-bit float (number a))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto got = zz::Theme::from_value(theme_doc(c.doc), c.dark);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(Theme, BuildsTokensFromSectionAndPalette) {
  const Json doc = theme_doc(R"({
    "name": "sablecot",
    "palette": {"ink": "#102030", "shared": "#ffffff", "broken": "#1", "accent": "#ff0000"},
    "light": {"text": "ink", "raw": "#102030", "accent": "#00ff00", "skip": 4, "nested": {}},
    "dark": {"text": "#fff"},
    "numbers": {"radius": 6, "neg": -2, "half": 0.5, "word": "x"}
  })");
  const auto light = zz::Theme::from_value(doc, false);
  ASSERT_TRUE(light.has_value()) << light.error();
  EXPECT_EQ(light->name, "sablecot");
  EXPECT_FALSE(light->dark);
  EXPECT_EQ(light->authored("text"), light->authored("raw"));
  EXPECT_EQ(light->authored("accent"), zz::color::hex("#00ff00"));  // the section wins
  EXPECT_EQ(light->authored("shared"), zz::color::hex("#ffffff"));  // a palette entry as a token
  EXPECT_FALSE(light->authored("broken"));
  EXPECT_FALSE(light->authored("skip"));
  EXPECT_FALSE(light->authored("nested"));
  EXPECT_EQ(light->numbers.size(), 3u);
  EXPECT_EQ(light->numbers.at("neg"), -2.0f);
  EXPECT_FALSE(light->srgb_over);

  const auto dark = zz::Theme::from_value(doc, true);
  ASSERT_TRUE(dark.has_value());
  EXPECT_TRUE(dark->dark);
  EXPECT_EQ(dark->color("text"), (Color{1, 1, 1, 1}));

  const auto unnamed = zz::Theme::from_value(theme_doc(R"({"name": 3, "light": {}})"), false);
  EXPECT_EQ(unnamed->name, "theme");
  const auto empty_name = zz::Theme::from_value(theme_doc(R"({"name": "", "light": {}})"), false);
  EXPECT_EQ(empty_name->name, "");
}

// Numbers up to the float range are kept, rounded to the nearest float.
TEST(Theme, NumbersAtTheFloatLimitAreKept) {
  const auto theme = zz::Theme::from_value(
      theme_doc(R"({"light": {}, "numbers": {"max": -3.4028235e38, "over": 3.40282356e38, "tiny": 1e-50}})"), false);
  ASSERT_TRUE(theme.has_value()) << theme.error();
  EXPECT_EQ(theme->numbers.at("max"), -std::numeric_limits<float>::max());
  EXPECT_EQ(theme->numbers.at("over"), std::numeric_limits<float>::max());
  EXPECT_EQ(theme->numbers.at("tiny"), 0.0f);
}

TEST(Theme, BlendModeChoosesTheBackdrop) {
  struct Case {
    const char* blend;
    bool has_over;
  };
  const Case cases[] = {
      {R"({"mode": "srgb", "over": "canvas"})", true},
      {R"({"mode": "SRGB", "over": "canvas"})", false},
      {R"({"mode": "srgb", "over": "missing"})", false},
      {R"({"mode": "srgb"})", false},
      {R"("srgb")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    const std::string doc = std::string(R"({"light": {"canvas": "#fafafa", "tint": "#00000080"}, "blend": )") +
                            c.blend + "}";
    const auto t = zz::Theme::from_value(theme_doc(doc.c_str()), false);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->srgb_over.has_value(), c.has_over);
    if (c.has_over) {
      EXPECT_EQ(*t->srgb_over, *t->authored("canvas"));
    }
  }
}

TEST(Theme, LookupAdjustsTranslucentColoursOverTheBackdrop) {
  zz::Theme t;
  t.colors["half"] = Color{0.2f, 0.4f, 0.6f, 0.5f};
  t.colors["solid"] = Color{0.2f, 0.4f, 0.6f, 1};
  t.colors["clear"] = Color{0.2f, 0.4f, 0.6f, 0};
  t.colors["same"] = Color{1, 1, 1, 0.3f};
  EXPECT_EQ(t.color("half").a, 0.5f);  // no backdrop: as written
  t.srgb_over = Color{1, 1, 1, 1};
  struct Case {
    const char* token;
    bool srgb_thread;
    bool changed;
  };
  const Case cases[] = {
      {"half", false, true}, {"solid", false, false}, {"clear", false, false},
      {"same", false, false},  // equal to the backdrop: keeps its alpha
      {"half", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto guard = zz::theme::scope(c.srgb_thread);
    const Color written = t.colors[c.token];
    const Color got = t.color(c.token);
    EXPECT_EQ(got.a != written.a, c.changed);
    EXPECT_EQ(got.r, written.r);
    EXPECT_EQ(*t.authored(c.token), written);
    const Color blended = zz::theme::for_blend(written, 1, 1, 1);
    EXPECT_EQ(blended, got);
  }
  EXPECT_FALSE(zz::theme::blends_srgb());
  {
    auto outer = zz::theme::scope(true);
    {
      auto inner = zz::theme::scope(false);
      EXPECT_FALSE(zz::theme::blends_srgb());
    }
    EXPECT_TRUE(zz::theme::blends_srgb());
  }
  EXPECT_FALSE(zz::theme::blends_srgb());
  // Half black over white blended in sRGB is mid grey, 0.214 in linear light: linear
  // blending needs alpha 1 - 0.214.
  const Color tint = zz::theme::srgb_equivalent(Color{0, 0, 0, 0.5f}, Color{1, 1, 1, 1});
  EXPECT_NEAR(tint.a, 1 - zz::color::srgb_decode(0.5f), 1e-5f);
}

TEST(ThemeDeathTest, MissingTokenNamesAtMostSixSimilarOnes) {
  const auto t = zz::Theme::from_value(theme_doc(R"({"name": "sable\"cot", "light": {
      "text-primary": "#111", "text-muted": "#222", "surface": "#333", "border": "#444", "accent": "#555",
      "accent-text": "#666", "fill-text": "#777", "on-text": "#888", "hint-text": "#999", "clear": "#aaa"}})"),
                                       false);
  ASSERT_TRUE(t.has_value());
  EXPECT_DEATH(t->color("link-text"),
               "theme \"sable\\\\\"cot\" has no colour \"link-text\"; similar: \\[\"accent-text\", \"fill-text\", "
               "\"hint-text\", \"on-text\", \"text-muted\", \"text-primary\"\\]");
  EXPECT_DEATH(t->color("border-"), "similar: \\[\"accent\", \"accent-text\", \"border\", \"clear\", \"fill-text\", "
                                    "\"hint-text\"\\]");
  EXPECT_DEATH(t->color("zz"), "similar: \\[\\]");
}

TEST(Tok, BaseColoursAndAccents) {
  const auto light = zz::tok::theme(false);
  const auto dark = zz::tok::theme(true);
  const auto near = [](Color a, Color b) {
    return std::abs(a.r - b.r) < 1e-6f && std::abs(a.g - b.g) < 1e-6f && std::abs(a.b - b.b) < 1e-6f && a.a == b.a;
  };
  EXPECT_TRUE(near(light.surface(), Color{1, 1, 1, 1}));
  EXPECT_TRUE(near(light.border(), Color{0, 0, 0, 0.10f}));
  EXPECT_TRUE(near(dark.border(), Color{1, 1, 1, 0.05f}));
  EXPECT_EQ(&light.hover(), &light.slots[10]);
  EXPECT_LT(light.text().r, 0.1f);
  EXPECT_GT(dark.text().r, 0.8f);
  for (bool is_dark : {false, true}) {
    SCOPED_TRACE(is_dark);
    EXPECT_EQ(zz::tok::accent(6, is_dark), zz::tok::accent(0, is_dark));
    EXPECT_EQ(zz::tok::accent(4294967295u, is_dark), zz::tok::accent(3, is_dark));
    const Color grey = zz::tok::accent(5, is_dark);
    EXPECT_NEAR(grey.r, grey.b, 0.05f);  // nearly neutral
    EXPECT_EQ(grey.a, 1);
    const Color blue = zz::tok::accent(0, is_dark);
    EXPECT_GT(blue.b, blue.r + 0.2f);
  }
}

}  // namespace
