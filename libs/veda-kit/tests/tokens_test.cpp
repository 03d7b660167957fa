// The neutral Kit against its tables, compositing, press alpha, and the box-shadow reader.
#include <veda_kit/tokens/css.hpp>
#include <veda_kit/tokens/glyphs.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <veda/el/el.hpp>
#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using veda::el::El;
using veda::el::visuals::Shadow;
using veda_kit::Kit;
using veda_kit::tokens::kit::Palette;
using veda_kit::tokens::kit::TextStyle;
using zevo_zovi::Color;

Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}

TEST(NeutralKit, TextStylesFollowTheTable) {
  const Kit k = Kit::neutral(false);
  struct Case {
    const char* name;
    const TextStyle& style;
    float size, line_height, weight;
    bool mono;
  };
  const Case cases[] = {
      {"body", k.body, 13, 20, 400, false},          {"body_medium", k.body_medium, 13, 20, 500, false},
      {"body_tight", k.body_tight, 13, 16, 400, false}, {"caption", k.caption, 11, 12, 400, false},
      {"caption_medium", k.caption_medium, 11, 12, 500, false}, {"large", k.large, 14, 21, 400, false},
      {"large_medium", k.large_medium, 14, 21, 500, false}, {"relaxed", k.relaxed, 13, 19.5f, 400, false},
      {"relaxed_medium", k.relaxed_medium, 13, 19.5f, 500, false}, {"small", k.small, 12, 18, 400, false},
      {"small_medium", k.small_medium, 12, 18, 500, false}, {"mono", k.mono, 12, 18, 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStyle want;
    want.size = c.size;
    want.line_height = c.line_height;
    want.weight = c.weight;
    if (c.mono) want.family = zevo_zovi::tok::Family{zevo_zovi::tok::Family::Mono{}};
    EXPECT_EQ(c.style, want);
  }
}

TEST(NeutralKit, IconsSpringsRadiiAndFlags) {
  namespace g = veda_kit::tokens::glyphs;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Kit k = Kit::neutral(dark);
    struct Case {
      const rivi_rodu::icon::Icon* field;
      const rivi_rodu::icon::Icon* glyph;
      const char* name;
      float size;
    };
    const Case cases[] = {
        {k.icon_check, &g::CHECK, "kit-check", 12},
        {k.icon_check_small, &g::CHECK_SMALL, "kit-check-small", 16},
        {k.icon_chevron_down, &g::CHEVRON_DOWN, "kit-chevron-down", 16},
        {k.icon_chevron_up, &g::CHEVRON_UP, "kit-chevron-up", 16},
        {k.icon_caret_right, &g::CARET_RIGHT, "kit-caret-right", 16},
        {k.icon_triangle_down, &g::TRIANGLE_DOWN, "kit-triangle-down", 16},
        {k.icon_triangle_right, &g::TRIANGLE_RIGHT, "kit-triangle-right", 16},
        {k.icon_close, &g::CLOSE, "kit-close", 16},
        {k.icon_close_small, &g::CLOSE, "kit-close", 16},
        {k.icon_copy, &g::COPY, "kit-copy", 16},
        {k.icon_search, &g::SEARCH, "kit-search", 16},
        {k.icon_lock, &g::LOCK, "kit-lock", 16},
        {k.icon_eye, &g::EYE, "kit-eye", 16},
        {k.icon_eye_off, &g::EYE_OFF, "kit-eye-off", 16},
        {k.icon_circle_x, &g::CIRCLE_X, "kit-circle-x", 16},
        {k.icon_dash, &g::DASH, "kit-dash", 20},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.field, c.glyph);
      EXPECT_EQ(c.field->name, c.name);
      EXPECT_EQ(c.field->size, c.size);
      EXPECT_NE(c.field->svg.find("currentColor"), std::string_view::npos);
    }
    EXPECT_EQ(k.motion_control, dovu_diradi::spring::Spring::make(0.25f, 0));
    EXPECT_EQ(k.motion_popover, dovu_diradi::spring::Spring::make(0.25f, 0));
    EXPECT_EQ(k.motion_slow, dovu_diradi::spring::Spring::make(0.3f, 0));
    EXPECT_EQ((std::vector<float>{k.radius_xs, k.radius_sm, k.radius_md, k.radius_lg, k.radius_xl}),
              (std::vector<float>{2, 4, 6, 8, 10}));
    EXPECT_EQ(k.dark, dark);
    EXPECT_FALSE(k.invalid_text_danger);
    EXPECT_FALSE(k.shadow_hook);
    EXPECT_FALSE(k.blend_over);
    EXPECT_FALSE(k.focus_outline);
  }
}

TEST(NeutralKit, PaletteTakesItsBaseSlots) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Kit k = Kit::neutral(dark);
    const Palette& p = k.palette;
    const auto base = zevo_zovi::tok::theme(dark).slots;
    const Color a = zevo_zovi::tok::accent(0, dark);
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    struct Case {
      const char* name;
      Color got, want;
    };
    const Case cases[] = {
        {"background", p.background, base[0]},
        {"bg_base", p.bg_base, base[1]},
        {"bg_deep", p.bg_deep, base[0]},
        {"bg_layer_01", p.bg_layer_01, base[0]},
        {"bg_layer_02", p.bg_layer_02, base[6]},
        {"bg_layer_03", p.bg_layer_03, base[7]},
        {"bg_layer_04", p.bg_layer_04, base[8]},
        {"bg_inverse", p.bg_inverse, base[3]},
        {"bg_contrast", p.bg_contrast, base[3]},
        {"bg_button_neutral", p.bg_button_neutral, base[1]},
        {"bg_icon_button_contrast", p.bg_icon_button_contrast, base[3]},
        {"bg_accent", p.bg_accent, a},
        {"contrast_highlight", p.contrast_highlight, with_alpha(white, 0.2f)},
        {"icon_contrast_hover", p.icon_contrast_hover, with_alpha(white, 0.12f)},
        {"on_icon_contrast", p.on_icon_contrast, base[1]},
        {"on_icon_contrast_icon", p.on_icon_contrast_icon, base[1]},
        {"text_base", p.text_base, base[3]},
        {"text_muted", p.text_muted, base[4]},
        {"text_faint", p.text_faint, with_alpha(base[4], 0.8f)},
        {"text_inverse", p.text_inverse, base[1]},
        {"text_contrast", p.text_contrast, base[1]},
        {"text_accent", p.text_accent, a},
        {"icon_base", p.icon_base, base[3]},
        {"icon_muted", p.icon_muted, base[4]},
        {"icon_faint", p.icon_faint, with_alpha(base[4], 0.7f)},
        {"icon_inverse", p.icon_inverse, base[1]},
        {"icon_contrast", p.icon_contrast, base[1]},
        {"icon_accent", p.icon_accent, a},
        {"border_muted", p.border_muted, base[5]},
        {"border_base", p.border_base, base[2]},
        {"border_strong", p.border_strong, base[5]},
        {"border_focus", p.border_focus, a},
        {"overlay_hover", p.overlay_hover, base[10]},
        {"overlay_pressed", p.overlay_pressed, base[11]},
        {"overlay_contrast_hover", p.overlay_contrast_hover, with_alpha(white, 0.1f)},
        {"overlay_contrast_pressed", p.overlay_contrast_pressed, with_alpha(white, 0.2f)},
        {"scrim", p.scrim, with_alpha(black, 0.3f)},
        {"depth_top", p.depth_top, white},
        {"depth_bottom", p.depth_bottom, with_alpha(white, 0)},
        {"light_base", p.light_base, white},
        {"dark_base", p.dark_base, black},
        {"grey_200", p.grey_200, base[9]},
        {"grey_300", p.grey_300, base[9]},
        {"surface_base", p.surface_base, base[6]},
        {"surface_weak", p.surface_weak, base[6]},
        {"surface_hover", p.surface_hover, base[10]},
        {"surface_raised_stronger", p.surface_raised_stronger, base[1]},
        {"surface_raised", p.surface_raised, base[1]},
        {"surface_raised_hover", p.surface_raised_hover, base[10]},
        {"surface_float", p.surface_float, base[3]},
        {"surface_disabled", p.surface_disabled, base[6]},
        {"border_weak", p.border_weak, base[5]},
        {"border_hover", p.border_hover, base[2]},
        {"border_active", p.border_active, a},
        {"border_disabled", p.border_disabled, base[5]},
        {"text_strong", p.text_strong, base[3]},
        {"text_weak", p.text_weak, base[4]},
        {"text_invert_strong", p.text_invert_strong, base[1]},
        {"icon_weaker", p.icon_weaker, base[4]},
        {"plain_border_base", p.plain_border_base, base[2]},
        {"plain_icon_base", p.plain_icon_base, base[4]},
        {"icon_invert", p.icon_invert, base[1]},
        {"icon_strong", p.icon_strong, base[3]},
        {"plain_text_base", p.plain_text_base, base[3]},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.got, c.want);
    }
    // The table's sRGB orientation values for two slots.
    EXPECT_EQ(base[1].hex(), dark ? "#1c1d20ff" : "#ffffffff");
    EXPECT_EQ(base[2].hex(), dark ? "#ffffff0d" : "#0000001a");
  }
}

TEST(NeutralKit, StatusTonesAreOklchByHue) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Palette p = Kit::neutral(dark).palette;
    struct Case {
      const char* name;
      const veda_kit::tokens::kit::StatusTone& tone;
      float hue;
    };
    const Case cases[] = {{"success", p.success, 150}, {"warning", p.warning, 80}, {"danger", p.danger, 25},
                          {"info", p.info, 256}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.tone.bg, zevo_zovi::color::oklcha(dark ? 0.3f : 0.95f, 0.04f, c.hue, 1));
      EXPECT_EQ(c.tone.fg, zevo_zovi::color::oklch(dark ? 0.75f : 0.5f, 0.15f, c.hue));
      EXPECT_EQ(c.tone.border, zevo_zovi::color::oklch(dark ? 0.4f : 0.85f, 0.08f, c.hue));
      EXPECT_EQ(c.tone.icon, c.tone.fg);
    }
  }
}

TEST(NeutralKit, ShadowListsFollowTheTable) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Kit k = Kit::neutral(dark);
    const auto base = zevo_zovi::tok::theme(dark).slots;
    auto s = [](float y, float blur, float spread, Color c) { return Shadow{0, y, blur, spread, c, false}; };
    const Shadow ring = s(0, 0, 0.5f, base[2]);
    struct Case {
      const char* name;
      const std::vector<Shadow>& got;
      std::vector<Shadow> want;
    };
    const auto& e = k.elevation;
    const Case cases[] = {
        {"raised", e.raised, {s(1, 2, 0, base[12]), ring}},
        {"floating", e.floating, {s(4, 8, 0, base[12]), ring}},
        {"overlay", e.overlay, {s(8, 16, 0, base[12]), ring}},
        {"button_neutral", e.button_neutral, {s(1, 1.5f, 0, base[12]), ring}},
        {"button_contrast", e.button_contrast, {s(1, 1.5f, 0, base[12])}},
        {"elements", e.elements, {s(0.5f, 0.5f, 0, base[14])}},
        {"switch_off", e.switch_off, {}},
        {"switch_on", e.switch_on, {}},
        {"input", e.input, {}},
        {"medium", e.medium, {s(4, 8, 0, base[13])}},
        {"subtle", e.subtle, {s(1, 3, 0, base[15])}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.got, c.want);
    }
  }
}

TEST(KitCompositing, TopOverBase) {
  struct Case {
    const char* name;
    bool srgb;
    Color top, base, want;
  };
  const Case cases[] = {
      {"both alphas 0", false, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {"both alphas 0 in sRGB", true, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {"opaque top wins", false, {0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 1}},
      {"half over white, linear", false, {0, 0, 0, 0.5f}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
      {"half over white, sRGB", true, {0, 0, 0, 0.5f},
       {1, 1, 1, 1},
       {zevo_zovi::color::srgb_decode(0.5f), zevo_zovi::color::srgb_decode(0.5f), zevo_zovi::color::srgb_decode(0.5f),
        1}},
      {"over transparent keeps the top", false, {0.3f, 0.3f, 0.3f, 0.25f}, {0, 0, 0, 0}, {0.3f, 0.3f, 0.3f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scope = zevo_zovi::theme::scope(c.srgb);
    const Color got = Kit::composite(c.top, c.base);
    EXPECT_NEAR(got.r, c.want.r, 1e-6);
    EXPECT_NEAR(got.g, c.want.g, 1e-6);
    EXPECT_NEAR(got.b, c.want.b, 1e-6);
    EXPECT_FLOAT_EQ(got.a, c.want.a);
  }
}

TEST(KitCompositing, PressAlphaReachesThePressedToken) {
  struct Case {
    float hover, pressed, want;
  };
  const Case cases[] = {{0.999f, 0.3f, 0.3f}, {1.0f, 0.2f, 0.2f}, {0.04f, 0.08f, 0.04f / 0.96f}, {0.2f, 0.1f, 0},
                        {0, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hover << " " << c.pressed);
    EXPECT_FLOAT_EQ(Kit::press_alpha(c.hover, c.pressed), c.want);
    const El el = Kit::interactive_with(El(), {0, 0, 0, c.hover}, {0.1f, 0.2f, 0.3f, c.pressed});
    EXPECT_EQ(el.visual.box().hover_color, (Color{0, 0, 0, c.hover}));
    EXPECT_EQ(el.visual.box().press_color, (Color{0.1f, 0.2f, 0.3f, Kit::press_alpha(c.hover, c.pressed)}));
  }
  // Nothing to write: no hover box is made.
  EXPECT_FALSE(Kit::interactive_with(El(), {}, {}).visual.shared);
}

TEST(KitCompositing, SurfaceStatesAndHoverSurface) {
  const Color base{1, 1, 1, 1}, hover{0, 0, 0, 0.1f}, pressed{0, 0, 0, 0.2f};
  struct Case {
    veda_kit::ControlState state;
    bool interactive;
    Color fill;
    bool live;
  };
  using S = veda_kit::ControlState;
  const Case cases[] = {
      {S::Rest, true, base, true},      {S::Rest, false, base, false},
      {S::Hovered, true, Kit::composite(hover, base), false},
      {S::Pressed, true, Kit::composite(pressed, base), false},
      {S::Focused, true, base, false},  {S::Disabled, true, base, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state) * 10 + c.interactive);
    const El el = Kit::surface_state(El(), c.state, base, hover, pressed, c.interactive);
    EXPECT_EQ(el.visual.background, c.fill);
    EXPECT_EQ(el.visual.box().hover_color, c.live ? hover : Color{});
  }
  const El composited = Kit::hover_surface(El(), base, hover, true, false);
  EXPECT_EQ(composited.visual.background, Kit::composite(hover, base));
  EXPECT_FALSE(composited.visual.shared);
  const El live = Kit::hover_surface(El(), base, hover, false, true);
  EXPECT_EQ(live.visual.background, base);
  EXPECT_EQ(live.visual.box().hover_color, hover);
}

TEST(KitTints, LightAndDarkTints) {
  Kit k = Kit::neutral(false);
  EXPECT_EQ(k.light(0.3f), (Color{1, 1, 1, 0.3f}));
  EXPECT_EQ(k.dark_a(0.5f), (Color{0, 0, 0, 0.5f}));
  k.blend_over = Color{1, 1, 1, 1};
  EXPECT_EQ(k.light(0.3f), zevo_zovi::theme::for_blend({1, 1, 1, 0.3f}, 1, 1, 1));
}

TEST(KitShadows, AppliedLastLayerFirstWithTheHookOnSharpLayers) {
  Kit k = Kit::neutral(false);
  const std::vector<Shadow> layers{{0, 1, 2, 0, {1, 0, 0, 1}, false}, {0, 0, 0, 1, {0, 1, 0, 1}, true}};
  const El plain = veda_kit::shadows(k, El(), layers);
  ASSERT_EQ(plain.visual.cold->shadows.size(), 2u);
  EXPECT_EQ(plain.visual.cold->shadows[0], layers[1]);
  EXPECT_EQ(plain.visual.cold->shadows[1], layers[0]);
  EXPECT_FALSE(veda_kit::shadows(k, El(), {}).visual.cold.present());

  int calls = 0;
  k.shadow_hook = [&](const Palette& p, std::span<const Shadow>) {
    ++calls;
    return p.border_focus;
  };
  const El hooked = veda_kit::shadows(k, El(), layers);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hooked.visual.cold->shadows[0].color, k.palette.border_focus);
  EXPECT_EQ(hooked.visual.cold->shadows[1].color, layers[0].color);
  const auto [span, colour] = k.shadow_layers(layers);
  EXPECT_EQ(span.size(), 2u);
  EXPECT_EQ(colour, k.palette.border_focus);
}

TEST(CssShadows, LayersAndShadows) {
  using veda_kit::tokens::css::box_shadows;
  using veda_kit::tokens::css::split_layers;
  const Color black10 = *zevo_zovi::color::hex("#0000001a");
  const Color white = *zevo_zovi::color::hex("#fff");
  struct Case {
    std::string text;
    std::vector<std::string_view> layers;
    std::vector<Shadow> shadows;
  };
  const Case cases[] = {
      {"#0000001a 0px 1px 1.5px 0px", {"#0000001a 0px 1px 1.5px 0px"}, {{0, 1, 1.5f, 0, black10, false}}},
      {"#ffffff1a 0px -0.5px 0px 0px inset",
       {"#ffffff1a 0px -0.5px 0px 0px inset"},
       {{0, -0.5f, 0, 0, *zevo_zovi::color::hex("#ffffff1a"), true}}},
      {"#fff 1px, rgba(0, 0, 0, 0.5) 0 1px", {"#fff 1px", "rgba(0, 0, 0, 0.5) 0 1px"}, {{1, 0, 0, 0, white, false}}},
      {"", {""}, {}},
      {"#fff 1px,", {"#fff 1px", ""}, {{1, 0, 0, 0, white, false}}},
      {"  #fff 1px  ,\t#000 ", {"#fff 1px", "#000"}, {{1, 0, 0, 0, white, false}, {0, 0, 0, 0, {0, 0, 0, 1}, false}}},
      {"#00000000 0px 1px 2px 0px", {"#00000000 0px 1px 2px 0px"}, {}},
      {"#fff 1px 2em 3px", {"#fff 1px 2em 3px"}, {{1, 3, 0, 0, white, false}}},
      {"#fff 1px 2px 3px 4px 5px", {"#fff 1px 2px 3px 4px 5px"}, {{1, 2, 3, 4, white, false}}},
      {"inset #fff 1px", {"inset #fff 1px"}, {{1, 0, 0, 0, white, true}}},
      {"1px 2px", {"1px 2px"}, {}},
      {"#zzz 1px", {"#zzz 1px"}, {}},
      {"#000 #fff 2pxpx", {"#000 #fff 2pxpx"}, {{2, 0, 0, 0, white, false}}},
      {"#fff 1px, #00000000 2px, #0000001a 3px",
       {"#fff 1px", "#00000000 2px", "#0000001a 3px"},
       {{1, 0, 0, 0, white, false}, {3, 0, 0, 0, black10, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_layers(c.text), c.layers);
    EXPECT_EQ(box_shadows(c.text, [](Color x) { return x; }), c.shadows);
  }
  // The conversion sees every kept colour.
  const auto converted = box_shadows("#fff 1px, #000 2px", [](Color x) { return Color{x.r, x.g, x.b, 0.5f}; });
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[1].color.a, 0.5f);
}

}  // namespace
