#include <velloran_agent/panes/layout/pane.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/panes/layout/preview.hpp>
#include <velloran_agent/panes/layout/slider.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/el/handlers.hpp>
#include <veda_kit/controls/segmented.hpp>

#include <fmt/format.h>

#include "panes/layout/els.hpp"

namespace velloran_agent::panes::layout {
namespace {

using veda::el::El;
using veda_kit::Kit;
namespace seg = veda_kit::controls::segmented;
namespace els = velloran_agent::panes::els;

bool height_lab(const rules::Doc& doc) {
  const tomledit::Item* labs = doc.doc.root().get("labs");
  const tomledit::TableLike* table = labs ? labs->as_table_like() : nullptr;
  const tomledit::Item* item = table ? table->get("single_window_height") : nullptr;
  const auto on = item ? item->as_bool() : std::nullopt;
  return on.value_or(false);
}

bool edges_equal(const Spacing& g) { return g.top == g.bottom && g.top == g.left && g.top == g.right; }
bool all_equal(const Spacing& g) { return edges_equal(g) && g.inner == g.top; }

std::optional<controls::Description> muted(const Kit& kit, bool shown, std::string_view text) {
  if (!shown) return std::nullopt;
  return controls::Description{std::string(text), kit.palette.text_muted};
}

El gap_row(const Kit& kit, std::string_view key, std::string_view label, std::optional<controls::Description> note,
           std::string_view slider_key, std::int32_t value, const slider::Channel& channel, float hairline) {
  return controls::leading_row(kit, key, std::nullopt, label, std::move(note),
                               slider::slider(kit, slider_key, label, value, channel, hairline));
}

El customize_row(const Kit& kit, bool is_split) {
  const auto& p = kit.palette;
  El label = els::flex(els::styled_text("Customize separately", kit.body, p.text_muted).key("label"), 1, 1);
  const auto* icon = is_split ? kit.icon_chevron_down : kit.icon_caret_right;
  El chevron = veda::el::icon(*icon, 12).key("chevron").color(p.icon_muted);
  El row = controls::row_frame("customize", false)
               .a11y_role("button")
               .label("Customize separately")
               .expanded(is_split)
               .focusable(true)
               .focus_ring(p.border_focus, 2, -2);
  if (p.overlay_pressed.a > 0) row = std::move(row).press(p.overlay_pressed);
  row.set_on_press_tx<Ui>([is_split](Ui& ui, veda::el::Tx&) { ui.separate_gaps = is_split ? 0 : 1; });
  return std::move(row).child(std::move(label)).child(std::move(chevron));
}

El mode_picker(const Kit& kit, velloran::config::LayoutMode mode) {
  El picker = seg::SegmentedControl::make({"Dwindle", "Columns"})
                  .selected(mode == velloran::config::LayoutMode::Columns ? 1 : 0)
                  .label("New windows")
                  .width(seg::SegmentWidth::equal_columns())
                  .on_pick<Ui>([](Ui& ui, std::size_t i, veda::el::Tx&) {
                    if (i == 0) {
                      ui.edit([](rules::Doc& d) { d.set_table_key("settings", "layout", std::nullopt); });
                    } else if (i == 1) {
                      ui.edit([](rules::Doc& d) {
                        d.set_table_key("settings", "layout", tomledit::Item(tomledit::Value(std::string_view("columns"))));
                      });
                    }
                  })
                  .build(kit);
  return std::move(picker).key("layout-mode-picker");
}

El preview_card(const Kit& kit, const Spacing& shown, velloran::config::LayoutMode mode, float hairline) {
  const auto frames = preview::split_frames(shown, mode);
  // Each miniature keeps its own height.
  El displays = els::gap(els::center_items(El().key("displays")), 28);
  displays.push_child(preview::display(kit, "split", "Three windows", 1280, 800, hairline, 300, frames));
  if (shown.single_window_max_width > 0 || shown.single_window_max_height > 0) {
    const std::array<preview::Rect, 1> one{preview::single_frame(shown)};
    displays.push_child(
        preview::display(kit, "single", "One window on an ultrawide display", 3440, 1440, hairline, 196, one));
  }
  El card = els::center_items(els::column(El().key("preview")));
  card = els::fill(els::pad(std::move(card), 24, 16, 24, 16), kit.palette.bg_base)
             .radius(kit.radius_lg)
             .label("Layout preview");
  card = els::shadows(kit, std::move(card), kit.elevation.raised);
  return std::move(card).child(std::move(displays));
}

void highlight(El& row, const Kit& kit) { row.visual.background = kit.palette.bg_layer_02; }

}  // namespace

Spacing with_width(Spacing s, std::int32_t v) {
  s.single_window_max_width = v;
  return s;
}

Spacing with_height(Spacing s, std::int32_t v) {
  s.single_window_max_height = v;
  return s;
}

std::vector<std::pair<std::string, std::int32_t>> cap_options(const std::array<std::int32_t, 3>& options,
                                                              std::int32_t current) {
  std::vector<std::pair<std::string, std::int32_t>> out{{"Off", 0}};
  for (std::int32_t o : options) out.emplace_back(fmt::format("{}", o), o);
  bool listed = false;
  for (const auto& [label, value] : out) listed = listed || value == current;
  if (!listed) out.emplace_back(fmt::format("{} px", current), current);
  return out;
}

El cap_picker(const Kit& kit, std::string_view key, std::string_view label, const std::array<std::int32_t, 3>& options,
              std::int32_t current, CapSetter setter) {
  auto list = cap_options(options, current);
  std::vector<std::string> labels;
  std::optional<std::size_t> selected;
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < list.size(); ++i) {
    labels.push_back(list[i].first);
    values.push_back(list[i].second);
    if (!selected && list[i].second == current) selected = i;
  }
  El picker = seg::SegmentedControl::make(labels)
                  .selected(selected)
                  .label(label)
                  .width(seg::SegmentWidth::equal_columns())
                  .on_pick<Ui>([values, setter](Ui& ui, std::size_t i, veda::el::Tx&) {
                    if (i >= values.size()) return;
                    slider::commit(ui, setter(ui.doc.spacing(), values[i]));
                  })
                  .build(kit);
  return std::move(picker).key(key);
}

Spacing shown_gaps(const Ui& ui) { return ui.gap_drag.value_or(ui.doc.spacing()); }

bool split(std::uint8_t separate_gaps, const Spacing& gaps) {
  if (separate_gaps == 0) return false;
  if (separate_gaps == 1) return true;
  return !all_equal(gaps);
}

El pane(const Ui& ui, const Kit& kit, float hairline) {
  const auto mode = ui.doc.layout();
  const bool height_on = height_lab(ui.doc);
  Spacing shown = shown_gaps(ui);
  if (!height_on) shown.single_window_max_height = 0;
  const bool is_split = split(ui.separate_gaps, shown);
  const std::string_view anchor = ui.link_anchor ? std::string_view(*ui.link_anchor) : std::string_view();

  std::vector<El> gap_rows;
  if (is_split) {
    gap_rows.push_back(gap_row(kit, "inner", "Between windows", std::nullopt, "inner-slider", shown.inner,
                               slider::INNER, hairline));
    gap_rows.push_back(customize_row(kit, true));
    gap_rows.push_back(gap_row(kit, "edges", "Screen edges", muted(kit, !edges_equal(shown), "Each edge is set on its own"),
                               "edges-slider", shown.top, slider::EDGES, hairline));
    struct Edge {
      std::string_view name, label;
      const slider::Channel& channel;
      std::int32_t value;
    };
    const Edge edges[] = {{"top", "Top edge", slider::TOP, shown.top},
                          {"bottom", "Bottom edge", slider::BOTTOM, shown.bottom},
                          {"left", "Left edge", slider::LEFT, shown.left},
                          {"right", "Right edge", slider::RIGHT, shown.right}};
    for (const Edge& e : edges) {
      gap_rows.push_back(gap_row(kit, fmt::format("edge-{}", e.name), e.label, std::nullopt,
                                 fmt::format("{}-slider", e.name), e.value, e.channel, hairline));
    }
  } else {
    gap_rows.push_back(gap_row(kit, "all", "Window gaps", muted(kit, !all_equal(shown), "Dragging evens out every gap"),
                               "all-slider", shown.inner, slider::ALL, hairline));
    gap_rows.push_back(customize_row(kit, false));
  }
  if (anchor == "gaps") {
    for (El& row : gap_rows) highlight(row, kit);
  }

  std::vector<El> wide_rows;
  wide_rows.push_back(controls::leading_row(
      kit, "single-width", std::nullopt, "Single-window width",
      muted(kit, true, "Centers a lone window, and Fullscreen Layout, at this width"),
      cap_picker(kit, "width-picker", "Single-window width", WIDTH_OPTIONS, shown.single_window_max_width, with_width)));
  if (anchor == "single-width" || anchor == "max-width") highlight(wide_rows.back(), kit);
  if (height_on) {
    wide_rows.push_back(controls::leading_row(
        kit, "single-height", std::nullopt, "Single-window height",
        muted(kit, true, "Centers a lone window, and Fullscreen Layout, at this height"),
        cap_picker(kit, "height-picker", "Single-window height", HEIGHT_OPTIONS, shown.single_window_max_height, with_height)));
  }

  std::vector<El> new_windows;
  new_windows.push_back(controls::leading_row(kit, "new-windows", std::nullopt, "New windows", std::nullopt,
                                              mode_picker(kit, mode)));

  std::vector<El> sections;
  sections.push_back(preview_card(kit, shown, mode, hairline));
  sections.push_back(controls::card(kit, "new-windows-card", std::move(new_windows), hairline));
  sections.push_back(controls::section(kit, "gaps", "Gaps", std::move(gap_rows), hairline));
  sections.push_back(controls::section(kit, "wide", "Wide displays", std::move(wide_rows), hairline));
  return view::scroll_body("layout-body", controls::page("sections", std::move(sections)));
}

}  // namespace velloran_agent::panes::layout
