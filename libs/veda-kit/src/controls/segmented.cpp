#include <veda_kit/controls/segmented.hpp>

#include <fmt/format.h>

#include <veda_kit/layout.hpp>

namespace veda_kit::controls::segmented {

namespace {

using veda::el::El;
using veda::el::visuals::Shadow;

Shadow hairline(zevo_zovi::Color c) { return {.x = 0, .y = 0, .blur = 0, .spread = 0.5f, .color = c, .inset = false}; }

}  // namespace

El SegmentedControl::build(const Kit& kit) && {
  const auto& p = kit.palette;
  const std::size_t n = std::max<std::size_t>(items.size(), 1);
  const SegmentWidth::Tag mode = segment_width.tag;
  // 1. The group.
  El group = El().a11y_role("radiogroup").focus_group();
  layout::height(group, 28);
  layout::center_items(group);
  group.visual.radius = 6;
  group.visual.background = p.bg_layer_01;
  group = std::move(group).box_shadow(hairline(p.border_base));
  if (group_label) group = std::move(group).label(*group_label);
  // 2. Width.
  if (mode == SegmentWidth::Tag::Fixed) layout::width(group, segment_width.width);
  if (mode == SegmentWidth::Tag::Fill) layout::full_width(group);
  if (mode == SegmentWidth::Tag::EqualColumns) group = std::move(group).equal_columns(static_cast<std::uint32_t>(n));
  // 3. The indicator slides under the selected segment through its key and spring.
  if (selected_index && mode != SegmentWidth::Tag::Fill) {
    const std::size_t s = *selected_index;
    El indicator = El().key("indicator");
    layout::height(indicator, 28);
    indicator.visual.radius = 6;
    indicator.visual.background = p.bg_base;
    indicator = std::move(indicator)
                    .box_shadow(hairline(p.border_strong))
                    .token_motion(kit.motion_control.duration, kit.motion_control.bounce)
                    .a11y_hidden();
    if (mode == SegmentWidth::Tag::Fixed) {
      const float w = segment_width.width / static_cast<float>(n);
      indicator = std::move(indicator).absolute(static_cast<float>(s) * w, 0);
      layout::width(indicator, w);
    } else {
      indicator = std::move(indicator).grid_cell(static_cast<std::uint16_t>(s));
    }
    group.push_child(std::move(indicator));
  }
  // 4. The segments.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ControlState st = i < segment_states.size() ? segment_states[i] : ControlState::Rest;
    const bool sel = selected_index == i;
    const bool live = !sel && st == ControlState::Rest && static_cast<bool>(pick);
    const bool disabled = st == ControlState::Disabled;
    tokens::kit::TextStyle style = kit.body;
    style.line_height = 13;
    El label = veda::el::text(items[i])
                   .key("label")
                   .font(style)
                   .color(sel || st == ControlState::Hovered ? p.text_base : p.text_muted)
                   .a11y_hidden();
    label.set_elide(veda::el::Elide::End);
    if (live) label = std::move(label).group_color(p.text_base);
    El seg = El()
                 .key(fmt::format("segment{}", i))
                 .a11y_role("radio")
                 .focusable(!disabled)
                 .focus_selected(sel)
                 .disabled(disabled)
                 .label(items[i])
                 .position_in_set(i + 1, n)
                 .focus_ring(p.border_focus, 2, -2);
    layout::flex(seg, 1, 1);
    layout::min_width(seg, 0);
    layout::height(seg, 28);
    layout::pad_x(seg, 12);
    layout::center_both(seg);
    seg.visual.radius = 6;
    seg.push_child(std::move(label));
    if (st == ControlState::Focused) seg = std::move(seg).outline(p.border_focus, 2, -2);
    if (mode == SegmentWidth::Tag::EqualColumns) seg = std::move(seg).grid_cell(static_cast<std::uint16_t>(i));
    if (mode == SegmentWidth::Tag::Fill && sel) {
      seg.visual.background = p.bg_base;
      seg = std::move(seg).box_shadow(hairline(p.border_strong));
    }
    if (disabled) {
      seg = std::move(seg).layer_opacity(0.45f);
    } else if (st == ControlState::Hovered && !sel) {
      seg.visual.background = p.overlay_hover;
    }
    if (live) seg = Kit::interactive_with(std::move(seg), p.overlay_hover, p.overlay_pressed);
    if (pick && !disabled) seg = pick(i)(std::move(seg));
    group.push_child(std::move(seg));
  }
  return group;
}

}  // namespace veda_kit::controls::segmented
