#include <velloran_agent/map/drag.hpp>
#include <velloran_agent/map/filter.hpp>
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/map/scenes.hpp>

#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>

namespace velloran_agent::map {
namespace {

WorkspaceId ws(std::uint8_t n) { return WorkspaceId::make(n).value(); }

void start(Ui& ui) {
  playground::reset_fixture(ui, Pane::Rules);
  fixture(ui);
}

}  // namespace

void fixture(Ui& ui) {
  ui.edit([](rules::Doc& d) {
    d.add_rule("com.apple.Safari", "Work", Place::route(ws(1)));
    d.add_rule("com.apple.Safari", "Claude", Place::route(ws(2)));
  });
}

const std::array<playground::Scene, 6> SCENES = {{
    {"rules", [](Ui& ui) { start(ui); }},
    {"rules-drag",
     [](Ui& ui) {
       start(ui);
       ui.pending_rule = drag::Drag::fixture(ui.doc, ui.content_width);
     }},
    {"rules-add",
     [](Ui& ui) {
       start(ui);
       ui.open_add_menu(Place::route(ws(3)));
     }},
    {"rules-filter",
     [](Ui& ui) {
       start(ui);
       filter::fixture_sheet(ui, "Docs");
     }},
    {"rules-filter-taken",
     [](Ui& ui) {
       start(ui);
       ui.edit([](rules::Doc& d) { d.add_rule("com.apple.Safari", std::nullopt, Place::route(ws(4))); });
       filter::fixture_sheet(ui, "");
     }},
    {"rules-default",
     [](Ui& ui) {
       start(ui);
       ui.set_default_float("com.apple.calculator", Place::of(Place::Tile));
       ui.map_menu = MapMenu::default_chip(0);
     }},
}};

}  // namespace velloran_agent::map
