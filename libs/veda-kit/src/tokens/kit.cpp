#include <veda_kit/tokens/kit.hpp>

#include <veda/el/el.hpp>
#include <veda_kit/tokens/glyphs.hpp>
#include <zevo_zovi/theme.hpp>

#include <algorithm>

namespace veda_kit {

float over(float c) { return c; }

veda::el::El shadows(const Kit& kit, veda::el::El el, std::span<const veda::el::visuals::Shadow> layers) {
  if (layers.empty()) return el;
  std::optional<zevo_zovi::Color> hooked;
  if (kit.shadow_hook) hooked = kit.shadow_hook(kit.palette, layers);
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    veda::el::visuals::Shadow s = *it;
    if (hooked && s.blur == 0) s.color = *hooked;
    el = std::move(el).box_shadow(s);
  }
  return el;
}

}  // namespace veda_kit

namespace veda_kit::tokens::kit {

namespace {

using veda::el::visuals::Shadow;
namespace g = glyphs;

TextStyle style(float size, float line_height, float weight) {
  TextStyle s;
  s.size = size;
  s.line_height = line_height;
  s.weight = weight;
  return s;
}

Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}

StatusTone tone(float hue, bool dark) {
  const Color fg = dark ? zevo_zovi::color::oklch(0.75f, 0.15f, hue) : zevo_zovi::color::oklch(0.5f, 0.15f, hue);
  return {.bg = dark ? zevo_zovi::color::oklcha(0.3f, 0.04f, hue, 1) : zevo_zovi::color::oklcha(0.95f, 0.04f, hue, 1),
          .fg = fg,
          .border = dark ? zevo_zovi::color::oklch(0.4f, 0.08f, hue) : zevo_zovi::color::oklch(0.85f, 0.08f, hue),
          .icon = fg};
}

Palette neutral_palette(bool dark) {
  const auto base = zevo_zovi::tok::theme(dark).slots;
  const Color a = zevo_zovi::tok::accent(0, dark);
  const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  Palette p;
  p.success = tone(150, dark);
  p.warning = tone(80, dark);
  p.danger = tone(25, dark);
  p.info = tone(256, dark);
  p.background = base[0];
  p.bg_base = base[1];
  p.bg_deep = base[0];
  p.bg_layer_01 = base[0];
  p.bg_layer_02 = base[6];
  p.bg_layer_03 = base[7];
  p.bg_layer_04 = base[8];
  p.bg_inverse = base[3];
  p.bg_contrast = base[3];
  p.bg_button_neutral = base[1];
  p.bg_icon_button_contrast = base[3];
  p.bg_accent = a;
  p.contrast_highlight = with_alpha(white, 0.2f);
  p.icon_contrast_hover = with_alpha(white, 0.12f);
  p.on_icon_contrast = base[1];
  p.on_icon_contrast_icon = base[1];
  p.text_base = base[3];
  p.text_muted = base[4];
  p.text_faint = with_alpha(base[4], 0.8f);
  p.text_inverse = base[1];
  p.text_contrast = base[1];
  p.text_accent = a;
  p.icon_base = base[3];
  p.icon_muted = base[4];
  p.icon_faint = with_alpha(base[4], 0.7f);
  p.icon_inverse = base[1];
  p.icon_contrast = base[1];
  p.icon_accent = a;
  p.border_muted = base[5];
  p.border_base = base[2];
  p.border_strong = base[5];
  p.border_focus = a;
  p.overlay_hover = base[10];
  p.overlay_pressed = base[11];
  p.overlay_contrast_hover = with_alpha(white, 0.1f);
  p.overlay_contrast_pressed = with_alpha(white, 0.2f);
  p.scrim = with_alpha(black, 0.3f);
  p.depth_top = white;
  p.depth_bottom = with_alpha(white, 0);
  p.light_base = white;
  p.dark_base = black;
  p.grey_200 = base[9];
  p.grey_300 = base[9];
  p.surface_base = base[6];
  p.surface_weak = base[6];
  p.surface_hover = base[10];
  p.surface_raised_stronger = base[1];
  p.surface_raised = base[1];
  p.surface_raised_hover = base[10];
  p.surface_float = base[3];
  p.surface_disabled = base[6];
  p.border_weak = base[5];
  p.border_hover = base[2];
  p.border_active = a;
  p.border_disabled = base[5];
  p.text_strong = base[3];
  p.text_weak = base[4];
  p.text_invert_strong = base[1];
  p.icon_weaker = base[4];
  p.plain_border_base = base[2];
  p.plain_icon_base = base[4];
  p.icon_invert = base[1];
  p.icon_strong = base[3];
  p.plain_text_base = base[3];
  return p;
}

Shadow layer(float y, float blur, float spread, Color c) {
  return {.x = 0, .y = y, .blur = blur, .spread = spread, .color = c, .inset = false};
}

Elevation neutral_elevation(bool dark) {
  const auto base = zevo_zovi::tok::theme(dark).slots;
  const Shadow ring = layer(0, 0, 0.5f, base[2]);
  Elevation e;
  e.raised = {layer(1, 2, 0, base[12]), ring};
  e.floating = {layer(4, 8, 0, base[12]), ring};
  e.overlay = {layer(8, 16, 0, base[12]), ring};
  e.button_neutral = {layer(1, 1.5f, 0, base[12]), ring};
  e.button_contrast = {layer(1, 1.5f, 0, base[12])};
  e.elements = {layer(0.5f, 0.5f, 0, base[14])};
  e.medium = {layer(4, 8, 0, base[13])};
  e.subtle = {layer(1, 3, 0, base[15])};
  return e;
}

float channel(float t_alpha, float t, float b_alpha, float b, float a, bool srgb) {
  if (!srgb) return (t_alpha * t + b_alpha * (1 - t_alpha) * b) / a;
  using zevo_zovi::color::srgb_decode;
  using zevo_zovi::color::srgb_encode;
  return srgb_decode((t_alpha * srgb_encode(t) + b_alpha * (1 - t_alpha) * srgb_encode(b)) / a);
}

}  // namespace

Kit Kit::neutral(bool dark) {
  TextStyle mono = style(12, 18, 400);
  mono.family = zevo_zovi::tok::Family{zevo_zovi::tok::Family::Mono{}};
  return Kit{
      .body = style(13, 20, 400),
      .body_medium = style(13, 20, 500),
      .body_tight = style(13, 16, 400),
      .caption = style(11, 12, 400),
      .caption_medium = style(11, 12, 500),
      .large = style(14, 21, 400),
      .large_medium = style(14, 21, 500),
      .relaxed = style(13, 19.5f, 400),
      .relaxed_medium = style(13, 19.5f, 500),
      .small = style(12, 18, 400),
      .small_medium = style(12, 18, 500),
      .mono = mono,
      .elevation = neutral_elevation(dark),
      .icon_check = &g::CHECK,
      .icon_check_small = &g::CHECK_SMALL,
      .icon_chevron_down = &g::CHEVRON_DOWN,
      .icon_chevron_up = &g::CHEVRON_UP,
      .icon_caret_right = &g::CARET_RIGHT,
      .icon_triangle_down = &g::TRIANGLE_DOWN,
      .icon_triangle_right = &g::TRIANGLE_RIGHT,
      .icon_close = &g::CLOSE,
      .icon_close_small = &g::CLOSE,
      .icon_copy = &g::COPY,
      .icon_search = &g::SEARCH,
      .icon_lock = &g::LOCK,
      .icon_eye = &g::EYE,
      .icon_eye_off = &g::EYE_OFF,
      .icon_circle_x = &g::CIRCLE_X,
      .icon_dash = &g::DASH,
      .palette = neutral_palette(dark),
      .motion_control = Spring::make(0.25f, 0),
      .motion_popover = Spring::make(0.25f, 0),
      .motion_slow = Spring::make(0.3f, 0),
      .shadow_hook = {},
      .blend_over = std::nullopt,
      .focus_outline = std::nullopt,
      .radius_xs = 2,
      .radius_sm = 4,
      .radius_md = 6,
      .radius_lg = 8,
      .radius_xl = 10,
      .dark = dark,
      .invalid_text_danger = false,
  };
}

Color Kit::light(float alpha) const {
  Color c = with_alpha(palette.light_base, alpha);
  if (blend_over) c = zevo_zovi::theme::for_blend(c, blend_over->r, blend_over->g, blend_over->b);
  return c;
}

Color Kit::dark_a(float alpha) const {
  Color c = with_alpha(palette.dark_base, alpha);
  if (blend_over) c = zevo_zovi::theme::for_blend(c, blend_over->r, blend_over->g, blend_over->b);
  return c;
}

Color Kit::composite(Color t, Color b) {
  const float a = t.a + b.a * (1 - t.a);
  if (a <= 0) return {0, 0, 0, 0};
  const bool srgb = zevo_zovi::theme::blends_srgb();
  return {channel(t.a, t.r, b.a, b.r, a, srgb), channel(t.a, t.g, b.a, b.g, a, srgb),
          channel(t.a, t.b, b.a, b.b, a, srgb), a};
}

float Kit::press_alpha(float h, float p) {
  if (h >= 0.999f) return p;
  return std::clamp((p - h) / (1 - h), 0.0f, 1.0f);
}

veda::el::El Kit::hover_surface(veda::el::El el, Color base, Color tint, bool composite_tint, bool live) {
  el.visual.background = composite_tint ? composite(tint, base) : base;
  if (live) el = std::move(el).hover(tint);
  return el;
}

veda::el::El Kit::surface_state(veda::el::El el, ControlState state, Color base, Color hover, Color pressed,
                                bool interactive) {
  switch (state) {
    case ControlState::Hovered:
      el.visual.background = composite(hover, base);
      return el;
    case ControlState::Pressed:
      el.visual.background = composite(pressed, base);
      return el;
    default:
      el.visual.background = base;
      if (state == ControlState::Rest && interactive) el = interactive_with(std::move(el), hover, pressed);
      return el;
  }
}

veda::el::El Kit::interactive_with(veda::el::El el, Color hover, Color pressed) {
  el = std::move(el).hover(hover);
  // El::press writes a zero colour only onto an element that already has its hover box.
  return std::move(el).press(with_alpha(pressed, press_alpha(hover.a, pressed.a)));
}

std::pair<std::span<const veda::el::visuals::Shadow>, std::optional<Color>> Kit::shadow_layers(
    std::span<const veda::el::visuals::Shadow> layers) const {
  std::optional<Color> hooked;
  if (shadow_hook) hooked = shadow_hook(palette, layers);
  return {layers, hooked};
}

}  // namespace veda_kit::tokens::kit
