#include <velloran_agent/activity/pane.hpp>
#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/hud/stage.hpp>
#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/panes/icons.hpp>
#include <velloran_agent/panes/labs.hpp>
#include <velloran_agent/panes/layout/pane.hpp>
#include <velloran_agent/panes/workspaces/pane.hpp>
#include <velloran_agent/panes/shortcuts/pane.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/updates.hpp>
#include <velloran_agent/view.hpp>
#include <velloran_agent/onboarding/view.hpp>

#include <velloran/updater/receipt.hpp>

#include <veda/el/handlers.hpp>
#include <veda/runtime/cx.hpp>
#include <veda_kit/acts.hpp>
#include <veda_theme_sablecot/icons.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::view {
namespace {

using veda::el::El;
using veda_kit::Kit;
namespace layout = controls::layout;

constexpr float SIDEBAR_WIDTH = 220;
constexpr float COLUMN_WIDTH = 752;

constexpr std::array<std::string_view, 7> KEYS = {"general", "layout",   "rules", "workspaces",
                                                  "shortcuts", "activity", "labs"};
constexpr std::array<std::string_view, 7> TITLES = {"General",   "Layout",   "Rules", "Workspaces",
                                                    "Shortcuts", "Activity", "Labs"};
const std::array<const rivi_rodu::icon::IconSpec*, 7> ICONS = {
    &panes::GENERAL_ICON,   &panes::LAYOUT_ICON,   &panes::RULES_ICON, &panes::WORKSPACES_ICON,
    &veda_theme_sablecot::icons::KEYBOARD, &panes::ACTIVITY_ICON, &panes::LABS_ICON};

std::size_t index(Pane p) { return static_cast<std::size_t>(p); }

El window_drag(El el) {
  namespace flag = veda::el::flag;
  el.flags = static_cast<std::uint16_t>((el.flags & ~flag::POINTER_MODE) | flag::WINDOW_DRAG);
  return el;
}

// The body of a pane whose builder has not landed yet: an empty page in its scrolling body.
El pending_pane(Pane p) {
  return scroll_body(std::string(pane_key(p)) + "-body", controls::page("sections", {}));
}

El pane_body(Ui& ui, const Kit& kit, float hairline, std::vector<El>& overlays) {
  switch (ui.selected_pane) {
    case Pane::Rules: return map::pane(ui, kit, overlays, hairline);
    case Pane::General: return panes::general::pane(ui, kit, hairline);
    case Pane::Labs: return panes::labs::pane(ui, kit, hairline);
    case Pane::Layout: return panes::layout::pane(ui, kit, hairline);
    case Pane::Workspaces: return panes::workspaces::pane(ui, kit, hairline);
    case Pane::Activity: return activity::pane(ui, kit, hairline);
    case Pane::Shortcuts: return panes::shortcuts::pane(ui, kit, hairline);
    default: return pending_pane(ui.selected_pane);
  }
}

El header(const Kit& kit, Pane p) {
  El title = veda::el::text(TITLES[index(p)])
                 .font(kit.large_medium)
                 .color(kit.palette.text_base)
                 .key("pane-title")
                 .a11y_role("heading")
                 .level(1);
  title.style.set_min_width(flexgrid::Dim::length(0));
  title.style.set_flex_shrink(1);
  title.set_elide(veda::el::Elide::End);
  El row = El().key("title-row");
  row.style.set_height(flexgrid::Dim::percent(1));
  layout::pad_x(row, 32);
  layout::center_items(row);
  row.push_child(std::move(title));
  El rail = column("rail");
  rail.style.set_height(flexgrid::Dim::percent(1));
  rail.push_child(std::move(row));
  El head = El().key("pane-header");
  layout::column(head);
  layout::height(head, 52);
  head.push_child(std::move(rail));
  return window_drag(std::move(head));
}

El error_rail(const Kit& kit, std::string message) {
  El copy = veda::el::text(std::move(message))
                .font(controls::description_style(kit))
                .color(kit.palette.text_base)
                .key("copy")
                .wrap();
  layout::flex(copy, 1, 1);
  copy.style.set_min_width(flexgrid::Dim::length(0));
  El row = El().key("error");
  layout::pad_x(row, 16);
  layout::pad_y(row, 8);
  layout::gap(row, 8);
  layout::center_items(row);
  row.visual.radius = kit.radius_lg;
  row.visual.background = kit.palette.danger.bg;
  row.push_child(std::move(copy));
  row.push_child(controls::status_dot(kit.palette.danger.fg));
  El rail = column("error-rail");
  layout::pad_x(rail, 16);
  rail.style.set_pad_bottom(8);
  rail.push_child(std::move(row));
  return rail;
}

El panel(const Kit& kit, float hairline, El head, std::optional<El> rail, El body) {
  El p = El().key("panel");
  layout::column(p);
  layout::flex(p, 1, 1);
  p.style.set_min_width(flexgrid::Dim::length(0));
  p.style.set_margin_top(8);
  p.style.set_margin_right(8);
  p.style.set_margin_bottom(8);
  p.style.set_padding_all(flexgrid::Dim::length(hairline));
  p.visual.background = kit.palette.bg_base;
  p.visual.radius = kit.radius_lg;
  p = std::move(p).border(kit.palette.border_weak, hairline).clip_rounded(kit.radius_lg);
  p.push_child(std::move(head));
  if (rail) p.push_child(std::move(*rail));
  p.push_child(std::move(body));
  return p;
}

// The pane switches as the pointer goes down; a drag over the other items changes nothing.
// The item carries it too: a press lands on the item, and the runtime does not hand it on.
auto select_on_down(Pane p) {
  return [p](Ui& ui, veda::el::handlers::Drag& drag, veda::el::Tx&) {
    if (drag.phase == veda::el::handlers::Phase::Down) ui.select_pane(p);
  };
}

// One option of the sidebar's list box: a screen reader hears its name, whether it is the
// pane shown, and where it stands ("2 of 6").
El nav_item(const Kit& kit, Pane p, bool selected, std::uint64_t position, std::uint64_t count) {
  const std::size_t i = index(p);
  El hover = El().key("hover");
  layout::fill_parent(hover);
  hover.visual.radius = kit.radius_sm;
  hover.visual.background = kit.palette.overlay_hover;
  hover = std::move(hover).group_opacity(0, 1);
  El label = veda::el::text(TITLES[i])
                 .font(kit.body)
                 .color(selected ? kit.palette.text_base : kit.palette.text_muted)
                 .key("label");
  label.set_elide(veda::el::Elide::End);

  El item = El().key(KEYS[i]).a11y_role("option").label(TITLES[i]);
  layout::height(item, 28);
  layout::pad_x(item, 8);
  layout::gap(item, 8);
  layout::center_items(item);
  item.visual.radius = kit.radius_sm;
  if (selected) item.visual.background = kit.palette.bg_layer_02;
  item = std::move(item)
             .press(kit.palette.overlay_pressed)
             .on_press<Ui>([p](Ui& ui) { ui.select_pane(p); })
             .on_drag<Ui>(select_on_down(p))
             .a11y_role("option")
             .position_in_set(position, count)
             .focusable(true)
             .focus_selected(selected)
             .focus_ring(kit.palette.border_focus, 2, -2);
  item.push_child(std::move(hover));
  item.push_child(veda::el::icon(*ICONS[i], 16)
                      .key("icon")
                      .color(selected ? kit.palette.icon_base : kit.palette.icon_muted));
  item.push_child(std::move(label));
  return item;
}

// The item's padding, which takes the same presses; no accessible of its own, so the item is
// the list's child.
El nav_slot(const Kit& kit, Pane p, bool selected, std::uint64_t position, std::uint64_t count) {
  El slot = El().key(std::string(KEYS[index(p)]) + "-slot").a11y_role("presentation");
  layout::column(slot);
  layout::pad_y(slot, 2);
  // The slot only widens the item's press target: the item inside is the control that takes
  // focus, so the sidebar stays one Tab stop of the list.
  slot = std::move(slot).on_drag<Ui>(select_on_down(p)).on_press<Ui>([p](Ui& ui) { ui.select_pane(p); }).focusable(false);
  slot.push_child(nav_item(kit, p, selected, position, count));
  return slot;
}

El sidebar(Ui& ui, const Kit& kit, float hairline) {
  El nav = El().key("nav").a11y_role("listbox").focus_group().focus_follows();
  layout::column(nav);
  const bool activity = panes::labs::switch_on(ui.doc, panes::labs::LabFeature::Activity);
  std::vector<Pane> shown;
  for (std::size_t i = 0; i < KEYS.size(); ++i) {
    const Pane p = static_cast<Pane>(i);
    if (p != Pane::Activity || activity) shown.push_back(p);
  }
  for (std::size_t i = 0; i < shown.size(); ++i)
    nav.push_child(nav_slot(kit, shown[i], shown[i] == ui.selected_pane, i + 1, shown.size()));
  El spacer = El().key("spacer");
  layout::flex(spacer, 1, 1);
  auto version_style = kit.caption;
  version_style.features = "'tnum' 1";
  El version = veda::el::text("Version " + std::string(velloran::updater::stamp::build_version()))
                   .font(version_style)
                   .color(kit.palette.text_faint)
                   .key("version");
  version.style.set_pad_left(8);

  El side = El().key("sidebar").a11y_role("navigation");
  layout::column(side);
  layout::width(side, SIDEBAR_WIDTH);
  side.style.set_height(flexgrid::Dim::percent(1));
  side.style.set_pad_top(50);
  side.style.set_pad_bottom(16);
  layout::pad_x(side, 8);
  side.push_child(std::move(nav));
  side.push_child(std::move(spacer));
  side.push_child(std::move(version));
  side.push_child(updates::sidebar(ui, kit, hairline));
  return window_drag(std::move(side));
}

}  // namespace

std::string_view pane_key(Pane pane) { return KEYS[index(pane) < KEYS.size() ? index(pane) : 0]; }

std::optional<std::string> error_message(const Ui& ui) {
  if (ui.config_error) return ui.config_error;
  if (ui.doc.error) return ui.doc.error;
  if (ui.snapshot && ui.snapshot->last_error) return ui.snapshot->last_error;
  return std::nullopt;
}

El column(std::string_view key) {
  El el = El().key(key);
  layout::column(el);
  el.style.set_width(flexgrid::Dim::percent(1));
  el.style.set_max_width(flexgrid::Dim::length(COLUMN_WIDTH));
  layout::align_self_center(el);
  return el;
}

El scroll_body(std::string_view key, El content) {
  El inner = column("inset");
  layout::pad_x(inner, 16);
  inner.style.set_pad_top(18);
  inner.style.set_pad_bottom(28);
  inner = std::move(inner).on_layout<Ui>([](Ui& ui, veda::el::Rect4 r, veda::el::Tx&) { ui.content_width = r[2] - 32; });
  inner.push_child(std::move(content));

  El outer = El().key(key);
  layout::column(outer);
  layout::flex(outer, 1, 1);
  outer.style.set_min_width(flexgrid::Dim::length(0));
  outer.style.set_min_height(flexgrid::Dim::length(0));
  outer.style.set_margin_top(-14);
  outer.set_scroll(0);
  outer = std::move(outer).clip_fade(0, 18, 0, 28);
  outer.push_child(std::move(inner));
  return outer;
}

El view(Ui& ui, veda::runtime::cx::CxCore& cx) {
  const Kit& kit = veda_theme_sablecot::kit(cx.dark);
  const float hairline = cx.scale > 0 ? 1.0f / cx.scale : 1.0f;
  std::vector<El> overlays;
  El body = pane_body(ui, kit, hairline, overlays);
  std::optional<El> rail;
  if (auto message = error_message(ui)) rail = error_rail(kit, std::move(*message));
  El window = El().key("window").a11y_role("window");
  window.visual.background = kit.palette.bg_deep;
  window = std::move(window).hover_motion_within(dovu_diradi::curve::Anim{}, dovu_diradi::curve::Anim{});
  window.push_child(sidebar(ui, kit, hairline));
  window.push_child(panel(kit, hairline, header(kit, ui.selected_pane), std::move(rail), std::move(body)));

  if (ui.sheet) {
    if (auto* hud_sheet = std::get_if<HudSheet>(&*ui.sheet))
      panes::general::hud_sheet(ui, hud_sheet->preview, kit, cx.reduce_motion, overlays, hairline);
    if (auto* filter_sheet = std::get_if<FilterSheet>(&*ui.sheet))
      map::filter::sheet(ui, filter_sheet->draft, kit, overlays, hairline);
  }
  // The tour covers the whole window while it runs.
  if (auto tour = onboarding::view::overlay(ui, kit, cx.reduce_motion, hairline)) window.push_child(std::move(*tour));
  if (ui.stage_preview) overlays.push_back(hud::stage::stage(*ui.stage_preview, kit, cx.reduce_motion, hairline));
  El root = veda_kit::root(std::move(window), std::move(overlays));
  root.style.set_min_width(flexgrid::Dim::length(WINDOW_MIN_SIZE.first));
  root.style.set_min_height(flexgrid::Dim::length(WINDOW_MIN_SIZE.second));
  return root;
}

}  // namespace velloran_agent::view
