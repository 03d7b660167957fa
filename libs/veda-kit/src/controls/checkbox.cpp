#include <veda_kit/controls/checkbox.hpp>

#include <veda_kit/layout.hpp>

namespace veda_kit::controls::checkbox {

using veda::el::El;

El Checkbox::build(const Kit& kit) && {
  const auto& p = kit.palette;
  const bool on = checked || is_mixed;
  // 1. Box colours, first match wins.
  tokens::kit::Color fill{}, border = p.border_weak;
  if (control_state == ControlState::Hovered) {
    fill = p.surface_hover;
    border = p.border_hover;
  } else if (control_state == ControlState::Disabled) {
    fill = p.surface_disabled;
    border = p.border_disabled;
  } else if (on) {
    fill = p.surface_weak;
    border = p.plain_border_base;
  }
  // 2. The mark is always built, so checking only fades it in.
  const tokens::kit::IconSpec& mark_icon = custom_icon ? *custom_icon : is_mixed ? *kit.icon_dash : *kit.icon_check;
  El mark = veda::el::icon(mark_icon, custom_icon ? 14.0f : 10.0f).key("mark").color(p.plain_icon_base);
  mark.visual.opacity = on ? 1.0f : 0.0f;
  // 3. The box.
  El box = El().key("control");
  layout::size(box, 16, 16);
  layout::center_both(box);
  box.visual.radius = kit.radius_sm;
  box.visual.background = fill;
  box = std::move(box).border(border, 1).token_motion(kit.motion_control.duration, kit.motion_control.bounce);
  box.push_child(std::move(mark));
  if (control_state == ControlState::Rest) box = std::move(box).hover(p.surface_hover);
  box = std::move(box).focus_ring(p.border_focus, 2, 2);
  if (control_state == ControlState::Focused) box = std::move(box).outline(p.border_focus, 2, 2);
  box = std::move(box).a11y_hidden();
  // 4. The row.
  El row = El().a11y_role("checkbox");
  layout::gap(row, 12);
  layout::center_items(row);
  row = is_mixed ? std::move(row).checked_mixed() : std::move(row).checked(checked);
  if (description_text) row = std::move(row).description(veda::el::CowText(*description_text));
  row.push_child(std::move(box));
  // 5. Label and description.
  if (label_text) {
    row = std::move(row).label(*label_text);
    El content = El().key("content").a11y_hidden();
    layout::column(content);
    if (!hides_label) {
      tokens::kit::TextStyle s = kit.relaxed;
      s.line_height = 24;
      content.push_child(veda::el::text(*label_text).key("label").font(s).color(p.plain_text_base));
    }
    if (description_text) {
      tokens::kit::TextStyle s = kit.small;
      s.line_height = 15.6f;
      content.push_child(veda::el::text(*description_text).key("description").font(s).color(p.plain_text_base));
    }
    row.push_child(std::move(content));
  }
  // 6-7. Focus and actions.
  const bool enabled = control_state != ControlState::Disabled;
  row = std::move(row).focusable(enabled).disabled(!enabled);
  return std::move(acts).apply(std::move(row), enabled);
}

}  // namespace veda_kit::controls::checkbox
