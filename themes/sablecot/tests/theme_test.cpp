// The built-in theme: its document, the Kit it maps, the cache and broken documents.
#include <veda_theme_sablecot/icons.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <base/json.hpp>
#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace st = veda_theme_sablecot;
using veda::el::visuals::Shadow;
using zevo_zovi::Color;

Color hex(const char* h) { return *zevo_zovi::color::hex(h); }

TEST(ThemeDocument, QuotedTokens) {
  struct Case {
    const char* token;
    const char* light;
    const char* dark;
  };
  const Case cases[] = {{"v2-background-bg-base", "#ffffffff", "#161616ff"},
                        {"v2-overlay-simple-overlay-hover", "#0000000a", "#ffffff0f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(st::document()["light"][c.token], c.light);
    EXPECT_EQ(st::document()["dark"][c.token], c.dark);
    EXPECT_EQ(st::theme(false).authored(c.token)->hex(), c.light);
    EXPECT_EQ(st::theme(true).authored(c.token)->hex(), c.dark);
  }
  EXPECT_EQ(st::document()["name"], "Sablecot");
  EXPECT_EQ(st::document()["blend"]["mode"], "srgb");
  EXPECT_EQ(st::document()["blend"]["over"], "v2-background-bg-base");
  for (const char* absent : {"surface-hover", "surface-disabled", "icon-weaker"}) {
    EXPECT_FALSE(st::document()["light"].contains(absent)) << absent;
    EXPECT_FALSE(st::document()["dark"].contains(absent)) << absent;
  }
  EXPECT_EQ(st::document()["light"].size(), st::document()["dark"].size());
}

TEST(ThemeKit, ShadowsAsAuthoredOnAnSrgbThread) {
  auto srgb = zevo_zovi::theme::scope(true);
  const veda_kit::Kit& light = st::kit(false);
  const veda_kit::Kit& dark = st::kit(true);
  auto s = [](float x, float y, float blur, float spread, const char* c, bool inset) {
    return Shadow{x, y, blur, spread, hex(c), inset};
  };
  struct Case {
    const char* name;
    const std::vector<Shadow>& got;
    std::vector<Shadow> want;
  };
  const Case cases[] = {
      {"light button_neutral", light.elevation.button_neutral,
       {s(0, 1, 1.5f, 0, "#0000001a", false), s(0, 0, 0, 0.5f, "#00000024", false)}},
      {"light switch_on", light.elevation.switch_on,
       {s(0, 2, 2, 0, "#0000001a", true), s(0, 1, 1, 0, "#0000001a", true), s(0, 0, 0, 0.5f, "#00000033", true)}},
      {"dark button_contrast", dark.elevation.button_contrast, {s(0, -0.5f, 0, 0, "#ffffff4d", false)}},
      {"light subtle", light.elevation.subtle,
       {s(0, 1, 2, -1, "#1310100a", false), s(0, 1, 2, 0, "#1310100f", false), s(0, 1, 3, 0, "#13101014", false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(dark.elevation.input.size(), 2u);
}

TEST(ThemeKit, RecordFields) {
  auto srgb = zevo_zovi::theme::scope(true);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const veda_kit::Kit& k = st::kit(dark);
    struct Style {
      const char* name;
      const veda_kit::tokens::kit::TextStyle& s;
      float size, weight, line_height, spacing;
    };
    const Style styles[] = {
        {"body", k.body, 13, 440, 20, -0.04f},          {"body_medium", k.body_medium, 13, 530, 20, -0.04f},
        {"body_tight", k.body_tight, 13, 440, 16, -0.04f}, {"caption", k.caption, 11, 440, 12, 0.05f},
        {"caption_medium", k.caption_medium, 11, 530, 12, 0.05f}, {"small", k.small, 12, 400, 18, 0},
    };
    for (const Style& c : styles) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.s.size, c.size);
      EXPECT_EQ(c.s.weight, c.weight);
      EXPECT_EQ(c.s.line_height, c.line_height);
      EXPECT_EQ(c.s.letter_spacing, c.spacing);
    }
    EXPECT_EQ(k.icon_close, &st::icons::CLOSE);
    EXPECT_EQ(k.icon_close_small, &st::icons::XMARK_SMALL);
    EXPECT_EQ(k.icon_search, &st::icons::MAGNIFYING_GLASS);
    EXPECT_EQ(k.icon_triangle_down, &st::icons::FILL_TRIANGLE_DOWN);
    EXPECT_EQ(k.icon_copy, &st::icons::COPY);
    EXPECT_EQ(k.icon_circle_x, &st::icons::CIRCLE_X);
    EXPECT_EQ(k.icon_check->name, "kit-check");
    EXPECT_EQ(k.motion_control, dovu_diradi::spring::Spring::make(0.2f, 0));
    EXPECT_EQ(k.motion_popover, dovu_diradi::spring::Spring::make(0.24f, 0));
    EXPECT_EQ(k.blend_over, st::theme(dark).color("v2-background-bg-base"));
    EXPECT_TRUE(k.invalid_text_danger);
    EXPECT_FALSE(k.focus_outline);
    EXPECT_EQ(k.dark, dark);
    EXPECT_EQ(k.palette.light_base.a, 1);
    EXPECT_EQ(k.palette.surface_hover, Color{});
    EXPECT_EQ(k.palette.icon_weaker, st::theme(dark).color("text-base"));
    // The contrast fields read different tokens per appearance.
    const auto& th = st::theme(dark);
    EXPECT_EQ(k.palette.contrast_highlight, *th.authored(dark ? "v2-alpha-light-60" : "v2-alpha-light-20"));
    EXPECT_EQ(k.palette.icon_contrast_hover,
              *th.authored(dark ? "v2-alpha-dark-8" : "v2-overlay-simple-overlay-contrast-hover"));
    EXPECT_EQ(k.palette.on_icon_contrast, th.color(dark ? "v2-text-text-inverse" : "v2-text-text-contrast"));
    EXPECT_EQ(k.palette.on_icon_contrast_icon, th.color(dark ? "v2-icon-icon-inverse" : "v2-text-text-contrast"));
  }
}

TEST(ThemeKit, OneKitPerBlendingFlagEachBuiltOnce) {
  const veda_kit::Kit* linear = nullptr;
  const veda_kit::Kit* blended = nullptr;
  {
    auto s = zevo_zovi::theme::scope(false);
    linear = &st::kit(false);
    EXPECT_EQ(&st::kit(false), linear);
  }
  {
    auto s = zevo_zovi::theme::scope(true);
    blended = &st::kit(false);
    EXPECT_EQ(&st::kit(false), blended);
  }
  EXPECT_NE(linear, blended);
  // The linear Kit holds colours converted over the backdrop; authored fields stay as written.
  const auto& th = st::theme(false);
  const Color hover = *th.authored("v2-overlay-simple-overlay-hover");
  EXPECT_EQ(blended->palette.overlay_hover, hover);
  EXPECT_EQ(linear->palette.overlay_hover, zevo_zovi::theme::srgb_equivalent(hover, *th.srgb_over));
  EXPECT_NE(linear->palette.overlay_hover, hover);
  const Color contrast_hover = *th.authored("v2-overlay-simple-overlay-contrast-hover");
  EXPECT_EQ(linear->palette.overlay_contrast_hover, contrast_hover);
  EXPECT_EQ(blended->palette.overlay_contrast_hover, contrast_hover);
}

// A copy of the document with one edit.
base::json::Json edited(const std::function<void(base::json::Json&)>& edit) {
  base::json::Json doc = st::document();
  edit(doc);
  return doc;
}

veda_kit::Kit build_from(const base::json::Json& doc, bool dark) {
  const zevo_zovi::Theme th = st::theme_of(doc, dark);
  return st::build(doc, th, dark);
}

TEST(ThemeKit, TranslucentLightBaseBecomesOpaque) {
  auto s = zevo_zovi::theme::scope(true);
  const auto doc = edited([](base::json::Json& d) { d["light"]["v2-alpha-light-100"] = "#ffffff80"; });
  EXPECT_EQ(build_from(doc, false).palette.light_base, (Color{1, 1, 1, 1}));
}

TEST(ThemeKitDeathTest, BrokenDocumentsStopWithTheirReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(st::parse_document("{\"name\": "), "theme.json");
  EXPECT_DEATH(build_from(edited([](base::json::Json& d) { d["light"].erase("v2-background-bg-deep"); }), false),
               "theme \"Sablecot\" has no colour \"v2-background-bg-deep\"; similar: ");
  EXPECT_DEATH(build_from(edited([](base::json::Json& d) { d["dark"].erase("v2-alpha-dark-8"); }), true),
               "theme.json has no \"v2-alpha-dark-8\"");
  EXPECT_DEATH(
      build_from(edited([](base::json::Json& d) { d["shadows"]["dark"]["v2-elevation-switch-on"] = 3; }), true),
      "theme.json has no dark shadow \"v2-elevation-switch-on\"");
  EXPECT_DEATH(build_from(edited([](base::json::Json& d) { d["shadows"]["light"].erase("shadow-md"); }), false),
               "theme.json has no light shadow \"shadow-md\"");
  EXPECT_DEATH(st::theme_of(base::json::Json::object(), false), "theme: no \"light\" section");
}

}  // namespace
