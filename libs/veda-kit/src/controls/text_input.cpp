#include <veda_kit/controls/text_input.hpp>

#include <dudo_veru/model/rich_style.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_input.hpp>
#include <zevo_zovi/theme.hpp>

#include <algorithm>

#include <veda_kit/layout.hpp>

namespace veda_kit::controls::text_input {

namespace {

using veda::el::El;
using zevo_zovi::Color;

const tokens::kit::Shadows& rest_shadow(const Kit& kit) {
  return kit.elevation.input.empty() ? kit.elevation.button_neutral : kit.elevation.input;
}

void set_rich_style(El& el, const dudo_veru::model::RichStyle& style) {
  if (!el.cold.present() || !el.cold->input) return;
  el.cold.deref_mut().input->rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(style);
}

}  // namespace

El EditActs::apply(El el, bool disabled) && {
  for (Decorator& d : always) el = d(std::move(el));
  if (!disabled)
    for (Decorator& d : handlers) el = d(std::move(el));
  always.clear();
  handlers.clear();
  return el;
}

El shell(const Kit& kit, El field, ControlState state, bool invalid, bool focused) {
  const auto& p = kit.palette;
  // 1-3. Radius, motion, fill and the live hover.
  field.visual.radius = kit.radius_md;
  field = std::move(field).token_motion(kit.motion_control.duration, kit.motion_control.bounce);
  const bool quiet = !invalid && !focused;
  field.visual.background =
      state == ControlState::Hovered && quiet ? Kit::composite(p.overlay_hover, p.bg_base) : p.bg_base;
  if (state == ControlState::Rest && quiet) field = std::move(field).hover(p.overlay_hover);
  // 4. Disabled: the rest shadow, faded.
  if (state == ControlState::Disabled) return shadows(kit, std::move(field), rest_shadow(kit)).layer_opacity(0.5f);
  // 5. The high-visibility focus style.
  if (kit.focus_outline) {
    field = invalid ? std::move(field).border(p.text_base, 2).border_dash(4, 3) : std::move(field).border(p.text_base, 1);
    if (focused || state == ControlState::Focused) field = std::move(field).outline(*kit.focus_outline, 2, 2);
    return field;
  }
  // 6. Outlines inside the edge, else the rest shadow.
  if (invalid) return std::move(field).outline(p.danger.fg, 1, -1);
  if (focused || state == ControlState::Focused) return std::move(field).outline(p.border_focus, 1, -1);
  return shadows(kit, std::move(field), rest_shadow(kit));
}

El TextInput::build(const Kit& kit) && {
  const auto& p = kit.palette;
  const bool disabled = control_state == ControlState::Disabled;
  const bool focused = model.focused;
  // 1. Colours.
  Color value = p.text_base, placeholder_colour = p.text_faint;
  if (!disabled && is_invalid && (kit.invalid_text_danger || is_bare)) value = placeholder_colour = p.danger.fg;
  // 2. Style and height.
  const tokens::kit::TextStyle style = font_style.value_or(kit.body_tight);
  const float lh = style.line_height > 0 ? style.line_height : 1.25f * style.size;
  const float h = field_height ? std::max(*field_height, lh) : std::max(is_tall ? 32.0f : 28.0f, lh + 12);
  // 3. The value element.
  El input = veda::el::input::text_input(model, style).single_line().key("input").color(value);
  layout::flex(input, 1, 1);
  layout::min_width(input, 0);
  dudo_veru::model::RichStyle rich;
  rich.second_color = p.text_muted;
  rich.code_background = p.bg_layer_03;
  rich.block_color = p.bg_layer_02;
  rich.link_color = p.text_accent;
  rich.rule_color = p.border_strong;
  set_rich_style(input, rich);
  input = veda::el::input::placeholder(std::move(input), placeholder_text, placeholder_colour);
  Color selection = p.text_accent;
  selection.a = 0.3f;
  if (kit.blend_over) selection = zevo_zovi::theme::for_blend(selection, kit.blend_over->r, kit.blend_over->g, kit.blend_over->b);
  input = veda::el::input::caret(std::move(input), value, selection);
  if (label_text && !label_text->empty())
    input = std::move(input).label(*label_text);
  else if (!placeholder_text.empty())
    input = std::move(input).label(placeholder_text);
  input = std::move(input)
              .description(veda::el::CowText(help_text.value_or(std::string())))
              .disabled(disabled)
              .invalid(is_invalid);
  if (descendant) input = std::move(input).active_descendant(*descendant);
  input = std::move(edit_acts).apply(std::move(input), disabled);
  // 4. The value row.
  El row = El().key("value");
  layout::flex(row, 1, 1);
  layout::min_width(row, 0);
  layout::gap(row, 6);
  layout::center_items(row);
  row = std::move(row).clip_rounded(0);
  if (leading_icon) {
    El lead = El().key("leading").a11y_hidden();
    lead.style.set_pad_left(8);
    layout::center_both(lead);
    lead.push_child(veda::el::icon(*leading_icon, leading_icon_size).color(p.icon_muted));
    row.push_child(std::move(lead));
  } else {
    El spacer;
    layout::width(spacer, 2);
    row.push_child(std::move(spacer));
  }
  row.push_child(std::move(input));
  // 5. The field.
  El field = El().a11y_role("textbox");
  layout::height(field, h);
  field.style.set_pad_right(8);
  layout::gap(field, 8);
  if (field_width)
    layout::width(field, *field_width);
  else
    layout::full_width(field);
  field.push_child(std::move(row));
  // 6. Trailing element.
  if (trailing_el) {
    El wrap = El().key("trailing");
    layout::center_items(wrap);
    veda_layout::style::modify_cold(wrap.style, [](flexgrid::Style& s) { s.align_self = {flexgrid::item_align::CENTER, 0}; });
    wrap.push_child(std::move(*trailing_el));
    field.push_child(std::move(wrap));
  }
  // 7. Copy or Clear; a secure model never offers Copy.
  const bool clear = is_clearable;
  if (clear || (is_copyable && !model.secure)) {
    const float side = clear ? 28 : 20;
    El button = El().key("action").a11y_role("button").label(clear ? "Clear" : "Copy");
    layout::size(button, side, side);
    layout::center_both(button);
    veda_layout::style::modify_cold(button.style, [](flexgrid::Style& s) { s.align_self = {flexgrid::item_align::CENTER, 0}; });
    button.visual.radius = clear ? kit.radius_md : kit.radius_sm;
    button = std::move(button).focus_ring(p.border_focus, 2, -2).disabled(disabled);
    button.push_child(veda::el::icon(clear ? *kit.icon_close_small : *kit.icon_copy, 16).color(p.icon_muted));
    if (clear) button = std::move(button).mr(-8);
    if (!disabled) {
      button = Kit::interactive_with(std::move(button), p.overlay_hover, p.overlay_pressed);
      button = std::move(acts).apply(std::move(button), true);
    }
    field.push_child(std::move(button));
  }
  // 8-10. Bare or with chrome.
  if (is_bare) {
    if (kit.focus_outline && focused && !disabled) field = std::move(field).outline(*kit.focus_outline, 2, 2);
    if (disabled) field = std::move(field).layer_opacity(0.5f);
    return field;
  }
  return shell(kit, std::move(field), control_state, is_invalid && !disabled, focused && !disabled);
}

}  // namespace veda_kit::controls::text_input
