#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/controls/modal.hpp>

#include <dovu_diradi/transition.hpp>
#include <veda/el/handlers.hpp>

#include <string>
#include <utility>

namespace velloran_agent::controls::modal {
namespace {

// The sidebar's width and the pane panel's margins of the window frame.
constexpr float SIDEBAR = 220;
constexpr float PANEL_MARGIN = 8;

dovu_diradi::transition::Transition fade(const Kit& kit, float scale) {
  dovu_diradi::transition::Transition t;
  t.enter_spring = kit.motion_popover;
  t.exit_spring = kit.motion_popover;
  t.enter.opacity = 0;
  t.enter.scale = scale;
  t.exit = t.enter;
  return t;
}

}  // namespace

El modal_panel(const Kit& kit, std::string_view key, std::string_view title, std::uint16_t width,
               std::vector<El> body, std::vector<El> footer, float hairline) {
  El panel = El().key(key).a11y_role("dialog").label(title);
  layout::column(panel);
  layout::width(panel, width);
  panel.style.set_pad_top(20);
  panel.style.set_pad_left(16);
  panel.style.set_pad_right(16);
  panel.style.set_pad_bottom(16);
  layout::gap(panel, 16);
  panel.visual.radius = kit.radius_xl;
  panel.visual.background = kit.palette.bg_base;
  panel = std::move(panel).border(kit.palette.border_weak, hairline);

  El heading = veda::el::text(title).font(kit.large_medium).color(kit.palette.text_base).key("title");
  heading.style.set_margin_left(16);
  heading.style.set_margin_right(16);
  panel.push_child(std::move(heading));
  for (El& b : body) panel.push_child(std::move(b));

  El row = El().key("footer");
  row.style.set_margin_left(16);
  row.style.set_margin_right(16);
  layout::gap(row, 8);
  layout::center_items(row);
  layout::justify(row, flexgrid::content_align::FLEX_END);
  for (El& f : footer) row.push_child(std::move(f));
  panel.push_child(std::move(row));
  return panel;
}

void modal_sheet(const Kit& kit, std::string_view key, El panel, Dismiss dismiss, std::vector<El>& overlays) {
  panel = veda_kit::shadows(kit, std::move(panel), kit.elevation.overlay);

  El scrim = El().key(std::string(key) + "-scrim").a11y_hidden();
  layout::fill_parent(scrim);
  scrim.visual.background = kit.palette.scrim;
  scrim = std::move(scrim).transition(fade(kit, 1)).on_press<Ui>([dismiss](Ui& ui) { dismiss(ui); });
  overlays.push_back(std::move(scrim));

  El layer = El().key(std::string(key) + "-layer");
  layout::column(layer);
  layer.style.set_absolute_inset({flexgrid::Dim::length(SIDEBAR), flexgrid::Dim::length(PANEL_MARGIN),
                                  flexgrid::Dim::length(PANEL_MARGIN), flexgrid::Dim::length(PANEL_MARGIN)});
  layout::pad(layer, 24);
  layout::center_items(layer);
  layout::justify(layer, flexgrid::content_align::CENTER);
  layer = std::move(layer).transition(fade(kit, 0.96f));
  layer.push_child(std::move(panel).modal<Ui>([dismiss](Ui& ui) { dismiss(ui); }, true));
  overlays.push_back(std::move(layer));
}

}  // namespace velloran_agent::controls::modal
