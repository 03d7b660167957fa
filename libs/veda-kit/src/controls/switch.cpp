#include <veda_kit/controls/switch.hpp>

#include <zevo_zovi/theme.hpp>

#include <cmath>

#include <veda_kit/layout.hpp>

namespace veda_kit::controls::switch_ {

namespace {

using veda::el::El;
using zevo_zovi::Color;

struct SizedRow {
  float track_w, track_h, thumb_w, thumb_h, inset;
};
constexpr SizedRow SIZED[5] = {{36, 16, 21, 14, 1}, {44, 20, 26, 16, 2}, {54, 24, 32, 20, 2},
                               {64, 28, 38, 24, 2}, {80, 36, 48, 30, 3}};

Color over_backdrop(const Kit& kit, Color c, Color backdrop) {
  if (!kit.blend_over) return c;
  return zevo_zovi::theme::for_blend(c, backdrop.r, backdrop.g, backdrop.b);
}

Color rgb_alpha(Color c, float a) {
  c.a = a;
  return c;
}

void motion(El& e, const Kit& kit) { e = std::move(e).motion(kit.motion_control.duration, kit.motion_control.bounce); }

}  // namespace

SwitchGeometry raised_geometry(bool compact, SwitchSize size, ControlState state, bool on) {
  if (compact) {
    const bool hovered = state == ControlState::Hovered;
    const float w = hovered ? 13 : 12;
    return {{24, 16, 4}, {w, 12, on ? 22 - w : 2, 2, hovered ? 3.0f : 2.0f}};
  }
  const SizedRow& r = SIZED[size > 4 ? 4 : size];
  float stretch = 0;
  if (state == ControlState::Hovered) stretch = std::round(0.15f * r.thumb_h);
  if (state == ControlState::Pressed) stretch = std::round(0.35f * r.thumb_h);
  const float w = r.thumb_w + stretch;
  return {{r.track_w, r.track_h, r.track_h / 2},
          {w, r.thumb_h, on ? r.track_w - r.inset - w : r.inset, r.inset, r.thumb_h / 2}};
}

El Switch::raised_switch(bool on, ControlState state, const Kit& kit, const TrackGeometry& track,
                         const ThumbGeometry& thumb) {
  const auto& p = kit.palette;
  // 1. Colours.
  const Color track_colour = on ? p.bg_accent : p.bg_layer_04;
  Color tint = over_backdrop(kit, rgb_alpha(p.light_base, on ? 0.1f : 0.2f), track_colour);
  const Color thumb_fill = on ? p.grey_300 : p.grey_200;
  Color hover_tint = on ? p.overlay_contrast_hover : p.overlay_hover;
  if (on) hover_tint = over_backdrop(kit, hover_tint, track_colour);
  // 2. The thumb.
  const Color depth_top = over_backdrop(kit, p.depth_top, thumb_fill);
  El t = El().key("thumb").absolute(thumb.x, thumb.y);
  layout::size(t, thumb.width, thumb.height);
  t.visual.radius = thumb.radius;
  t.visual.background = thumb_fill;
  t = std::move(t).gradient(depth_top, over_backdrop(kit, p.depth_bottom, thumb_fill)).border(depth_top, 0.5f);
  t = shadows(kit, std::move(t), kit.elevation.elements);
  motion(t, kit);
  // 3. The track.
  El tr;
  layout::size(tr, track.width, track.height);
  tr.visual.radius = track.radius;
  tr = std::move(tr).gradient(over_backdrop(kit, rgb_alpha(p.light_base, 0), kit.blend_over.value_or(Color{})), tint);
  tr = Kit::hover_surface(std::move(tr), track_colour, hover_tint, state == ControlState::Hovered,
                          state == ControlState::Rest);
  tr = shadows(kit, std::move(tr), on ? kit.elevation.switch_on : kit.elevation.switch_off);
  motion(tr, kit);
  tr.push_child(std::move(t));
  return tr;
}

El Switch::build(const Kit& kit) && {
  const auto& p = kit.palette;
  const bool disabled = control_state == ControlState::Disabled;
  El track;
  if (is_flat) {
    // 1. Flat: an outlined track with a round knob.
    Color fill = p.surface_base, border = p.border_weak, knob = p.icon_invert;
    if (disabled) {
      fill = p.surface_disabled;
      border = p.border_disabled;
      knob = p.plain_icon_base;
    } else if (control_state == ControlState::Hovered) {
      fill = p.surface_hover;
      border = p.border_hover;
    } else if (on) {
      fill = border = p.icon_strong;
    }
    layout::size(track, 28, 16);
    track.visual.radius = 8;
    track.visual.background = fill;
    track = std::move(track).border(border, 1);
    motion(track, kit);
    const float s = control_state == ControlState::Pressed ? 4.0f : 0.0f;
    El thumb = El().key("thumb");
    if (on) {
      thumb = std::move(thumb).absolute(13 - s, 1);
      layout::size(thumb, 14 + s, 14);
      thumb.visual.radius = 7;
    } else {
      thumb = std::move(thumb).absolute(0, 0);
      layout::size(thumb, 16 + s, 16);
      thumb.visual.radius = 8;
      thumb = std::move(thumb).border(p.plain_border_base, 1);
    }
    thumb.visual.background = knob;
    thumb = shadows(kit, std::move(thumb), kit.elevation.subtle);
    motion(thumb, kit);
    track.push_child(std::move(thumb));
  } else {
    // 2. Raised styles fade when disabled.
    const SwitchGeometry g = raised_geometry(is_compact, switch_size, control_state, on);
    track = raised_switch(on, control_state, kit, g.track, g.thumb);
    if (disabled) track = std::move(track).layer_opacity(0.5f);
  }
  // 3. Focus look, key.
  track = std::move(track).focus_ring(p.border_focus, 2, 2);
  if (control_state == ControlState::Focused) track = std::move(track).outline(p.border_focus, 2, 2);
  track = std::move(track).key("control").a11y_hidden();
  // 4. The row.
  El row = El().a11y_role("switch").checked(on);
  layout::gap(row, 8);
  layout::center_items(row);
  if (label_text) {
    row = std::move(row).label(*label_text);
    if (!hides_label) {
      tokens::kit::TextStyle s = is_flat ? kit.relaxed : kit.caption;
      s.line_height = 16;
      row.push_child(
          veda::el::text(*label_text).key("label").font(s).color(is_flat ? p.plain_text_base : p.text_faint));
    }
  }
  if (description_text) {
    row = std::move(row).description(veda::el::CowText(*description_text));
    tokens::kit::TextStyle s = kit.small;
    s.line_height = 15.6f;
    row.push_child(veda::el::text(*description_text).key("description").font(s).color(p.plain_text_base));
  }
  row.push_child(std::move(track));
  // 5. Focus and actions.
  row = std::move(row).focusable(!disabled).disabled(disabled);
  return std::move(acts).apply(std::move(row), !disabled);
}

}  // namespace veda_kit::controls::switch_
