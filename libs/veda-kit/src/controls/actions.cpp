#include <veda_kit/controls/actions.hpp>

#include <veda/tooling/shortcuts/parse.hpp>
#include <platform/key_names.hpp>
#include <veda_kit/containers/rolling_text.hpp>
#include <zevo_zovi/theme.hpp>

#include <veda_kit/layout.hpp>

namespace veda_kit::controls::actions {

namespace {

using veda::el::El;

struct Metrics {
  float height, pad, gap, icon;
  float Kit::*radius;
  bool caption;  // caption weight, else body weight
  bool small_font;
};

constexpr Metrics BUTTON_ROWS[5] = {
    {16, 8, 4, 12, &Kit::radius_sm, true, true},  {20, 10, 6, 14, &Kit::radius_sm, true, false},
    {24, 12, 6, 16, &Kit::radius_md, false, false}, {28, 14, 6, 16, &Kit::radius_lg, false, false},
    {36, 18, 6, 16, &Kit::radius_xl, false, false},
};
constexpr Metrics ROOMY_ROWS[3] = {
    {24, 9, 6, 16, &Kit::radius_sm, false, false},
    {28, 11, 6, 16, &Kit::radius_md, false, false},
    {32, 15, 6, 16, &Kit::radius_md, false, false},
};
struct IconMetrics {
  float side, icon;
  float Kit::*radius;
};
constexpr IconMetrics ICON_ROWS[5] = {{16, 12, &Kit::radius_sm}, {20, 16, &Kit::radius_sm}, {24, 16, &Kit::radius_md},
                                      {28, 16, &Kit::radius_md}, {36, 18, &Kit::radius_lg}};
constexpr IconMetrics ROOMY_ICON_ROWS[3] = {{20, 16, &Kit::radius_sm}, {24, 16, &Kit::radius_md}, {28, 16, &Kit::radius_md}};

const Metrics& button_row(bool roomy, std::uint8_t size) { return roomy ? ROOMY_ROWS[size] : BUTTON_ROWS[size]; }
const IconMetrics& icon_row(bool roomy, std::uint8_t size) { return roomy ? ROOMY_ICON_ROWS[size] : ICON_ROWS[size]; }

Color tint(Color c, float a) {
  c.a = a;
  return c;
}

// Prepared for blending over the backdrop when the Kit blends over one.
Color converted(const Kit& kit, Color c, Color backdrop) {
  if (!kit.blend_over) return c;
  return zevo_zovi::theme::for_blend(c, backdrop.r, backdrop.g, backdrop.b);
}

TextStyle label_style(const Kit& kit, const Metrics& m, bool regular) {
  TextStyle s = m.caption ? (regular ? kit.caption : kit.caption_medium) : (regular ? kit.body : kit.body_medium);
  if (m.small_font) s.size = 9;
  return s;
}

bool ghost(std::uint8_t variant) { return variant == GHOST || variant == GHOST_MUTED || variant == GHOST_FAINT; }

Skin plain_icon_skin(const Kit& kit) {
  const auto& p = kit.palette;
  return {.shadows = {}, .ring = {}, .ring_color = {}, .fill = {}, .hover = p.overlay_hover,
          .pressed = p.overlay_pressed, .text = p.text_base, .icon = p.text_base, .gradient = {},
          .disabled_opacity = 0.5f};
}

Skin icon_skin(const Kit& kit, std::uint8_t kind, ControlState state) {
  if (kind == 0) return skin(kit, NEUTRAL);
  if (kind <= 2) {
    Skin s = skin(kit, ICON_CONTRAST);
    s.icon = kit.palette.on_icon_contrast_icon;
    return s;
  }
  Skin s = plain_icon_skin(kit);
  if (kind >= 4) s.icon = state == ControlState::Pressed ? kit.palette.icon_base : kit.palette.icon_muted;
  return s;
}

}  // namespace

Skin skin(const Kit& kit, std::uint8_t variant) {
  const auto& p = kit.palette;
  const auto& e = kit.elevation;
  const Color light_rgb = tint(p.light_base, 0);
  const Color fade_out = converted(kit, light_rgb, kit.blend_over.value_or(Color{}));
  Skin s{.shadows = {}, .ring = {}, .ring_color = {}, .fill = {}, .hover = p.overlay_hover,
         .pressed = p.overlay_pressed, .text = p.text_base, .icon = p.text_base, .gradient = {},
         .disabled_opacity = 0.5f};
  switch (variant) {
    case NEUTRAL:
    case DANGER:
    case WARNING:
      s.shadows = e.button_neutral;
      s.fill = p.bg_button_neutral;
      if (variant == DANGER) s.text = s.icon = p.danger.fg;
      if (variant == WARNING) s.text = s.icon = p.warning.fg;
      break;
    case OUTLINE:
      s.ring = 1.0f;
      s.ring_color = p.border_muted;
      break;
    case CONTRAST:
      s.shadows = e.button_contrast;
      s.fill = p.bg_contrast;
      s.hover = converted(kit, p.overlay_contrast_hover, p.bg_contrast);
      s.pressed = converted(kit, p.overlay_contrast_pressed, p.bg_contrast);
      s.text = s.icon = p.text_contrast;
      s.gradient = std::pair{converted(kit, tint(p.light_base, 0.2f), p.bg_contrast), fade_out};
      s.disabled_opacity = 0.4f;
      break;
    case ICON_CONTRAST:
      s.shadows = e.button_contrast;
      s.fill = p.bg_icon_button_contrast;
      s.hover = converted(kit, p.icon_contrast_hover, s.fill);
      s.pressed = converted(kit, p.overlay_contrast_pressed, s.fill);
      s.text = s.icon = p.on_icon_contrast;
      s.gradient = std::pair{converted(kit, p.contrast_highlight, s.fill), fade_out};
      s.disabled_opacity = 0.4f;
      break;
    case GHOST:
      break;
    case GHOST_MUTED:
      s.text = p.text_muted;
      s.icon = p.icon_muted;
      break;
    case GHOST_FAINT:
      s.text = p.text_faint;
      s.icon = p.icon_faint;
      break;
    default:  // FIELD
      s.ring = 0.5f;
      s.ring_color = p.border_muted;
      s.fill = p.bg_layer_02;
      s.hover = s.pressed = Color{};
      s.disabled_opacity = 1.0f;
      break;
  }
  return s;
}

El paint(const Kit& kit, El el, Skin s, ControlState state, bool interactive) {
  const Color focus = kit.palette.border_focus;
  el = std::move(el).focusable(state != ControlState::Disabled && interactive).focus_ring(focus, 2, 2);
  if (state == ControlState::Focused && interactive) el = std::move(el).outline(focus, 2, 2);
  el = Kit::surface_state(std::move(el), state, s.fill, s.hover, s.pressed, interactive);
  el = shadows(kit, std::move(el), s.shadows);
  if (s.gradient) el = std::move(el).gradient(s.gradient->first, s.gradient->second);
  if (s.ring)
    el = std::move(el).box_shadow({.x = 0, .y = 0, .blur = 0, .spread = *s.ring, .color = s.ring_color, .inset = true});
  return el;
}

El describe(El el, const std::optional<std::string>& help, const std::optional<std::string>& shortcut,
            std::uint8_t expanded) {
  el = std::move(el).description(veda::el::CowText(help.value_or(std::string())));
  if (shortcut) {
    std::string shown = format_shortcut(*shortcut);
    if (!shown.empty()) el = std::move(el).shortcut_hint(std::move(shown));
  }
  if (expanded != 2) el = std::move(el).expanded(expanded == 1);
  return el;
}

std::optional<std::string> compose_help(const std::optional<std::string>& help, std::string_view label,
                                        const std::optional<std::string>& shortcut) {
  std::optional<std::string> keys;
  if (shortcut) {
    std::string shown = format_shortcut(*shortcut);
    if (!shown.empty()) keys = std::move(shown);
  }
  auto join = [](std::string_view a, std::string_view b) { return std::string(a) + "  " + std::string(b); };
  if (help) {
    if (help->empty()) return keys;
    if (!keys) return *help;
    return join(*help, *keys);
  }
  if (!keys) return std::nullopt;
  if (label.empty()) return keys;
  return join(label, *keys);
}

std::string format_shortcut(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  const auto parsed = veda::shortcuts::parse::Shortcut::from_str(text);
  if (!parsed) return std::string(text);
  return ::platform::key_names::chord(parsed->menu_keycaps());
}

Button Button::label_with(std::move_only_function<El(const TextStyle&, Color)> make) && {
  content.v = ButtonContent::With{std::move(make)};
  return std::move(*this);
}

El Button::build(const Kit& kit) && {
  // 1. Metrics and skin.
  const Metrics& m = button_row(roomy, size);
  Skin s = skin(kit, variant);
  // 2. The open look of ghost buttons that show a menu.
  if (state != ControlState::Disabled && expanded == 1 && ghost(variant)) {
    s.fill = s.pressed;
    if (variant == GHOST_MUTED) {
      s.text = kit.palette.text_base;
      s.icon = kit.palette.icon_base;
    }
  }
  // 3. Label style; 4. tooltip.
  const TextStyle style = label_style(kit, m, variant == GHOST_MUTED);
  std::optional<std::string> tip = compose_help(help, label, shortcut);
  // 5. The row.
  El el = El().a11y_role("button").label(label);
  layout::center_both(el);
  layout::height(el, m.height);
  layout::pad_x(el, m.pad);
  layout::gap(el, m.gap);
  el.visual.radius = kit.*m.radius;
  // 6. Help; 7. description.
  if (tip) el = std::move(el).help(std::move(*tip));
  el = describe(std::move(el), help, shortcut, expanded);
  // 8. Paint.
  const float disabled_opacity = s.disabled_opacity;
  const Color text_colour = s.text, icon_colour = s.icon;
  el = paint(kit, std::move(el), std::move(s), state, variant != FIELD);
  // 9. Icon.
  if (icon) el.push_child(veda::el::icon(*icon, m.icon).color(icon_colour).a11y_hidden().key("icon"));
  // 10. Label.
  if (auto* with = std::get_if<ButtonContent::With>(&content.v)) {
    el.push_child(with->make(style, text_colour));
  } else if (auto* rolling = std::get_if<ButtonContent::Rolling>(&content.v)) {
    el = std::move(el).motion(0.36f, 0.12f);
    el.push_child(containers::rolling_text::RollingText{.style = style,
                                                        .key = rolling->key,
                                                        .text = label,
                                                        .spring = {0.36f, 0.12f},
                                                        .color = text_colour,
                                                        .numeric = false,
                                                        .direction = 3}
                      .build(kit)
                      .a11y_hidden());
  } else {
    el.push_child(veda::el::text(label).font(style).color(text_colour).a11y_hidden().key("label"));
  }
  // 11. Disabled look; 12. actions.
  if (state == ControlState::Disabled) el = std::move(el).layer_opacity(disabled_opacity);
  const bool enabled = state != ControlState::Disabled && variant != FIELD;
  el = std::move(el).disabled(!enabled);
  return std::move(acts).apply(std::move(el), enabled);
}

IconButton IconButton::label(std::string text) && {
  a11y_label = std::move(text);
  return std::move(*this);
}

El IconButton::build(const Kit& kit) && {
  const IconMetrics& m = icon_row(roomy, size);
  Skin s = icon_skin(kit, kind, state);
  if (kind >= 3 && expanded == 1 && state != ControlState::Disabled) {
    s.fill = s.pressed;
    if (kind >= 4) s.icon = kit.palette.icon_base;
  }
  std::optional<std::string> tip = compose_help(help, a11y_label.value_or(std::string()), shortcut);
  El el = El().a11y_role("button");
  if (a11y_label) el = std::move(el).label(*a11y_label);
  layout::center_both(el);
  layout::size(el, m.side, m.side);
  el.visual.radius = kit.*m.radius;
  if (tip) el = std::move(el).help(std::move(*tip));
  el = describe(std::move(el), help, shortcut, expanded);
  const float disabled_opacity = s.disabled_opacity;
  const Color icon_colour = s.icon;
  el = paint(kit, std::move(el), std::move(s), state, true);
  if (icon) el.push_child(veda::el::icon(*icon, m.icon).color(icon_colour).a11y_hidden().key("icon"));
  if (state == ControlState::Disabled) el = std::move(el).layer_opacity(disabled_opacity);
  const bool enabled = state != ControlState::Disabled;
  el = std::move(el).disabled(!enabled);
  return std::move(acts).apply(std::move(el), enabled);
}

}  // namespace veda_kit::controls::actions
