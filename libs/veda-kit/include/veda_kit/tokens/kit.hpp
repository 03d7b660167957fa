#pragma once
// The kit's design tokens: text styles, shadow layers, icons, colours, springs and radii,
// and the colour compositing with which controls show hover and press.
#include <dovu_diradi/spring.hpp>
#include <rivi_rodu/icon.hpp>
#include <veda/el/visuals.hpp>
#include <veda_kit/records.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}

namespace veda_kit::tokens::kit {

using zevo_zovi::Color;
using IconSpec = rivi_rodu::icon::IconSpec;
using Shadows = std::vector<veda::el::visuals::Shadow>;
using TextStyle = zevo_zovi::tok::TextStyle;
using Spring = dovu_diradi::spring::Spring;

struct StatusTone {
  Color bg, fg, border, icon;
  bool operator==(const StatusTone&) const = default;
};

// Eleven shadow-layer lists, first layer on top; empty means no shadow.
struct Elevation {
  Shadows raised, floating, overlay, button_neutral, button_contrast, elements, switch_off, switch_on, medium, subtle,
      input;
  bool operator==(const Elevation&) const = default;
};

struct Palette {
  StatusTone success, warning, danger, info;
  Color background, bg_base, bg_deep, bg_layer_01, bg_layer_02, bg_layer_03, bg_layer_04, bg_inverse, bg_contrast,
      bg_button_neutral, bg_icon_button_contrast, bg_accent, contrast_highlight, icon_contrast_hover, on_icon_contrast,
      on_icon_contrast_icon, text_base, text_muted, text_faint, text_inverse, text_contrast, text_accent, icon_base,
      icon_muted, icon_faint, icon_inverse, icon_contrast, icon_accent, border_muted, border_base, border_strong,
      border_focus, overlay_hover, overlay_pressed, overlay_contrast_hover, overlay_contrast_pressed, scrim, depth_top,
      depth_bottom, light_base, dark_base, grey_200, grey_300, surface_base, surface_weak, surface_hover,
      surface_raised_stronger, surface_raised, surface_raised_hover, surface_float, surface_disabled, border_weak,
      border_hover, border_active, border_disabled, text_strong, text_weak, text_invert_strong, icon_weaker,
      plain_border_base, plain_icon_base, icon_invert, icon_strong, plain_text_base;
  bool operator==(const Palette&) const = default;
};

// Yields a palette colour for the layers given; no built-in Kit sets one.
using ShadowHook = std::function<Color(const Palette&, std::span<const veda::el::visuals::Shadow>)>;

struct Kit {
  TextStyle body, body_medium, body_tight, caption, caption_medium, large, large_medium, relaxed, relaxed_medium,
      small, small_medium, mono;
  Elevation elevation;
  const IconSpec* icon_check;
  const IconSpec* icon_check_small;
  const IconSpec* icon_chevron_down;
  const IconSpec* icon_chevron_up;
  const IconSpec* icon_caret_right;
  const IconSpec* icon_triangle_down;
  const IconSpec* icon_triangle_right;
  const IconSpec* icon_close;
  const IconSpec* icon_close_small;
  const IconSpec* icon_copy;
  const IconSpec* icon_search;
  const IconSpec* icon_lock;
  const IconSpec* icon_eye;
  const IconSpec* icon_eye_off;
  const IconSpec* icon_circle_x;
  const IconSpec* icon_dash;
  Palette palette;
  Spring motion_control, motion_popover, motion_slow;
  ShadowHook shadow_hook;
  std::optional<Color> blend_over;
  std::optional<Color> focus_outline;
  float radius_xs = 2, radius_sm = 4, radius_md = 6, radius_lg = 8, radius_xl = 10;
  bool dark = false;
  bool invalid_text_danger = false;

  // The neutral Kit of the framework's base colours; allocates its shadow lists.
  static Kit neutral(bool dark);

  // White (black) of the palette at that alpha, prepared over `blend_over` when present.
  Color light(float alpha) const;
  Color dark_a(float alpha) const;

  // The fill: tint over base when composite, else base; live adds the tint as hover colour.
  static veda::el::El hover_surface(veda::el::El el, Color base, Color tint, bool composite, bool live);
  // States 1 and 2 composite their tint into the base; 0 with interactive adds live tints.
  static veda::el::El surface_state(veda::el::El el, ControlState state, Color base, Color hover, Color pressed,
                                    bool interactive);
  // Hover colour, and a press colour whose alpha over the hover reaches the pressed alpha.
  static veda::el::El interactive_with(veda::el::El el, Color hover, Color pressed);
  // The layers, with the hook's colour when the Kit has a hook.
  std::pair<std::span<const veda::el::visuals::Shadow>, std::optional<Color>> shadow_layers(
      std::span<const veda::el::visuals::Shadow> layers) const;

  // `t` composited over `b`, through the sRGB transfer when this thread blends in sRGB.
  static Color composite(Color t, Color b);
  // The press alpha that, drawn over the hover alpha, reaches the pressed alpha.
  static float press_alpha(float hover_alpha, float pressed_alpha);
};

}  // namespace veda_kit::tokens::kit

namespace veda_kit {

using tokens::kit::Kit;

// The identity channel transfer of linear-light compositing.
float over(float c);

// The element with each layer applied as a box shadow, last layer first.
veda::el::El shadows(const Kit& kit, veda::el::El el, std::span<const veda::el::visuals::Shadow> layers);

}  // namespace veda_kit
