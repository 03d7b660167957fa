#include <veda_theme_sablecot/theme.hpp>

#include <base/debug_format.hpp>
#include <base/json.hpp>
#include <base/panic.hpp>
#include <veda_kit/tokens/css.hpp>
#include <veda_theme_sablecot/icons.hpp>

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace veda_theme_sablecot {

namespace {

constexpr std::string_view DOCUMENT_TEXT =
#include "theme_json.inc"
    ;

using base::json::Json;
using zevo_zovi::Color;
using zevo_zovi::Theme;
using veda_kit::tokens::kit::StatusTone;
using veda_kit::tokens::kit::TextStyle;

std::string v2(std::string_view x) { return "v2-" + std::string(x); }

Color authored(const Theme& th, const std::string& token) {
  if (auto c = th.authored(token)) return *c;
  base::panic("theme.json has no " + base::debug_quote(token));
}

StatusTone state_tone(const Theme& th, std::string_view tone, std::optional<std::string> icon) {
  const std::string t(tone);
  const Color fg = th.color(v2("state-fg-" + t));
  return {.bg = th.color(v2("state-bg-" + t)),
          .fg = fg,
          .border = th.color(v2("state-border-" + t)),
          .icon = icon ? th.color(*icon) : fg};
}

Color opaque(Color c) {
  c.a = 1;
  return c;
}

veda_kit::tokens::kit::Palette palette_of(const Theme& th, bool dark) {
  veda_kit::tokens::kit::Palette p;
  auto c = [&](std::string_view token) { return th.color(token); };
  auto bg = [&](std::string_view x) { return c(v2("background-bg-" + std::string(x))); };
  auto text = [&](std::string_view x) { return c(v2("text-text-" + std::string(x))); };
  auto icon = [&](std::string_view x) { return c(v2("icon-icon-" + std::string(x))); };
  auto border = [&](std::string_view x) { return c(v2("border-border-" + std::string(x))); };
  p.success = state_tone(th, "success", "icon-success-active");
  p.warning = state_tone(th, "warning", "icon-warning-active");
  p.danger = state_tone(th, "danger", std::nullopt);
  p.info = state_tone(th, "info", "icon-info-active");
  p.background = c("background-base");
  p.bg_base = bg("base");
  p.bg_deep = bg("deep");
  p.bg_layer_01 = bg("layer-01");
  p.bg_layer_02 = bg("layer-02");
  p.bg_layer_03 = bg("layer-03");
  p.bg_layer_04 = bg("layer-04");
  p.bg_inverse = bg("inverse");
  p.bg_contrast = bg("contrast");
  p.bg_button_neutral = bg("button-neutral");
  p.bg_icon_button_contrast = bg("icon-button-contrast");
  p.bg_accent = bg("accent");
  p.contrast_highlight = authored(th, v2(dark ? "alpha-light-60" : "alpha-light-20"));
  p.icon_contrast_hover = authored(th, v2(dark ? "alpha-dark-8" : "overlay-simple-overlay-contrast-hover"));
  p.on_icon_contrast = dark ? text("inverse") : text("contrast");
  p.on_icon_contrast_icon = dark ? icon("inverse") : text("contrast");
  p.text_base = text("base");
  p.text_muted = text("muted");
  p.text_faint = text("faint");
  p.text_inverse = text("inverse");
  p.text_contrast = text("contrast");
  p.text_accent = text("accent");
  p.icon_base = icon("base");
  p.icon_muted = icon("muted");
  p.icon_faint = icon("faint");
  p.icon_inverse = icon("inverse");
  p.icon_contrast = icon("contrast");
  p.icon_accent = icon("accent");
  p.border_muted = border("muted");
  p.border_base = border("base");
  p.border_strong = border("strong");
  p.border_focus = border("focus");
  p.overlay_hover = c(v2("overlay-simple-overlay-hover"));
  p.overlay_pressed = c(v2("overlay-simple-overlay-pressed"));
  p.overlay_contrast_hover = authored(th, v2("overlay-simple-overlay-contrast-hover"));
  p.overlay_contrast_pressed = authored(th, v2("overlay-simple-overlay-contrast-pressed"));
  p.scrim = c(v2("overlay-simple-overlay-scrim"));
  p.depth_top = authored(th, v2("overlay-gradient-depth-overlay-depth-top"));
  p.depth_bottom = authored(th, v2("overlay-gradient-depth-overlay-depth-bot"));
  p.light_base = opaque(c("v2-alpha-light-100"));
  p.dark_base = opaque(c("v2-alpha-dark-100"));
  p.grey_200 = c(v2("grey-200"));
  p.grey_300 = c(v2("grey-300"));
  p.surface_base = c("surface-base");
  p.surface_weak = c("surface-weak");
  p.surface_hover = th.try_color("surface-hover").value_or(Color{});
  p.surface_raised_stronger = c("surface-raised-stronger-non-alpha");
  p.surface_raised = c("surface-raised-base");
  p.surface_raised_hover = c("surface-raised-base-hover");
  p.surface_float = c("surface-float-base");
  p.surface_disabled = th.try_color("surface-disabled").value_or(Color{});
  p.border_weak = c("border-weak-base");
  p.border_hover = c("border-hover");
  p.border_active = c("border-active");
  p.border_disabled = c("border-disabled");
  p.text_strong = c("text-strong");
  p.text_weak = c("text-weak");
  p.text_invert_strong = c("text-invert-strong");
  p.icon_weaker = th.try_color("icon-weaker").value_or(c("text-base"));
  p.plain_border_base = c("border-base");
  p.plain_icon_base = c("icon-base");
  p.icon_invert = c("icon-invert-base");
  p.icon_strong = c("icon-strong-base");
  p.plain_text_base = c("text-base");
  return p;
}

veda_kit::tokens::kit::Shadows shadow_token(const Json& document, std::string_view appearance, std::string_view token,
                                            Color backdrop) {
  const Json* text = nullptr;
  if (document.is_object()) {
    const auto s = document.find("shadows");
    if (s != document.end() && s->is_object()) {
      const auto a = s->find(appearance);
      if (a != s->end() && a->is_object()) {
        const auto t = a->find(token);
        if (t != a->end() && t->is_string()) text = &*t;
      }
    }
  }
  if (text == nullptr)
    base::panic("theme.json has no " + std::string(appearance) + " shadow " + base::debug_quote(token));
  return shadow_text(text->get_ref<const std::string&>(), backdrop);
}

TextStyle restyled(TextStyle s, float weight, float letter_spacing) {
  s.weight = weight;
  s.letter_spacing = letter_spacing;
  return s;
}

}  // namespace

veda_kit::tokens::kit::Shadows shadow_text(std::string_view text, Color backdrop) {
  return veda_kit::tokens::css::box_shadows(
      text, [&](Color c) { return zevo_zovi::theme::for_blend(c, backdrop.r, backdrop.g, backdrop.b); });
}

std::string_view document_text() { return DOCUMENT_TEXT; }

Json parse_document(std::string_view text) {
  auto parsed = base::json::parse(text);
  if (!parsed) base::panic("theme.json: " + parsed.error());
  return std::move(*parsed);
}

Theme theme_of(const Json& doc, bool dark) {
  auto made = Theme::from_value(doc, dark);
  if (!made) base::panic(made.error());
  return std::move(*made);
}

const Json& document() {
  static const Json doc = parse_document(DOCUMENT_TEXT);
  return doc;
}

const Theme& theme(bool dark) {
  if (dark) {
    static const Theme dark_theme = theme_of(document(), true);
    return dark_theme;
  }
  static const Theme light_theme = theme_of(document(), false);
  return light_theme;
}

veda_kit::Kit build(const Json& doc, const Theme& th, bool dark) {
  // 1. The backdrop every translucent colour is prepared over.
  const Color backdrop = th.color("v2-background-bg-base");
  // 2. The palette.
  veda_kit::Kit k = veda_kit::Kit::neutral(dark);
  k.palette = palette_of(th, dark);
  // 3. Shadows.
  const std::string_view appearance = dark ? "dark" : "light";
  auto& e = k.elevation;
  auto elevation = [&](std::string_view word) { return shadow_token(doc, appearance, v2("elevation-" + std::string(word)), backdrop); };
  e.input = elevation("input");
  e.raised = elevation("raised");
  e.floating = elevation("floating");
  e.overlay = elevation("overlay");
  e.button_neutral = elevation("button-neutral");
  e.button_contrast = elevation("button-contrast");
  e.elements = elevation("elements");
  e.switch_off = elevation("switch-off");
  e.switch_on = elevation("switch-on");
  e.medium = shadow_token(doc, appearance, "shadow-md", backdrop);
  e.subtle = shadow_text("#1310100a 0px 1px 2px -1px, #1310100f 0px 1px 2px 0px, #13101014 0px 1px 3px 0px", backdrop);
  // 4. Springs.
  k.motion_control = dovu_diradi::spring::Spring::make(0.2f, 0);
  k.motion_popover = dovu_diradi::spring::Spring::make(0.24f, 0);
  k.motion_slow = dovu_diradi::spring::Spring::make(0.3f, 0);
  // 5. The rest of the record.
  k.body = restyled(k.body, 440, -0.04f);
  k.body_medium = restyled(k.body_medium, 530, -0.04f);
  k.body_tight = restyled(k.body_tight, 440, -0.04f);
  k.caption = restyled(k.caption, 440, 0.05f);
  k.caption_medium = restyled(k.caption_medium, 530, 0.05f);
  k.icon_triangle_down = &icons::FILL_TRIANGLE_DOWN;
  k.icon_close = &icons::CLOSE;
  k.icon_close_small = &icons::XMARK_SMALL;
  k.icon_copy = &icons::COPY;
  k.icon_search = &icons::MAGNIFYING_GLASS;
  k.icon_circle_x = &icons::CIRCLE_X;
  k.shadow_hook = {};
  k.blend_over = backdrop;
  k.focus_outline.reset();
  k.radius_xs = 2;
  k.radius_sm = 4;
  k.radius_md = 6;
  k.radius_lg = 8;
  k.radius_xl = 10;
  k.dark = dark;
  k.invalid_text_danger = true;
  return k;
}

veda_kit::Kit build(bool dark) { return build(document(), theme(dark), dark); }

const veda_kit::Kit& kit(bool dark) {
  static std::once_flag once[4];
  static std::optional<veda_kit::Kit> kits[4];
  const bool srgb = zevo_zovi::theme::blends_srgb();
  const std::size_t i = (dark ? 2 : 0) + (srgb ? 1 : 0);
  std::call_once(once[i], [&] {
    auto scope = zevo_zovi::theme::scope(srgb);
    kits[i] = build(dark);
  });
  return *kits[i];
}

}  // namespace veda_theme_sablecot
