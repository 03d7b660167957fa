// The Rules pane in a headless window: a pointer drag of an app chip from one column to
// another writes the new workspace to config.toml and nothing else.
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/el/input/canvas_input.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_kit/acts.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace map_live_test {

using velloran_agent::Ui;
using velloran_agent::rules::Doc;
namespace map = velloran_agent::map;

constexpr const char* TEXT =
    "# Velloran configuration.\n"
    "version = 1\n"
    "\n"
    "# Chat goes next to the browser.\n"
    "[[rules]]\n"
    "bundle_id = \"com.tinyspeck.slackmacgap\"\n"
    "action = \"route\"\n"
    "workspace = 2   # for now\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Notes\"\n"
    "action = \"float\"\n";

veda::runtime::driver::RuntimeHooks<Ui> hooks() {
  veda::runtime::driver::RuntimeHooks<Ui> h;
  h.view = [](Ui& ui, veda::runtime::cx::CxCore&) {
    std::vector<veda::el::El> layers;
    veda::el::El pane = map::pane(ui, veda_theme_sablecot::kit(false), layers, 1);
    return veda_kit::root(std::move(pane), std::move(layers));
  };
  return h;
}

std::array<float, 2> centre(const std::array<float, 4>& r) { return {r[0] + r[2] / 2, r[1] + r[3] / 2}; }

class MapLive : public agent_test::ScratchDir {};

TEST_F(MapLive, APointerDragMovesTheChipToColumnFive) {
  const auto path = dir_ / "config.toml";
  agent_test::write_file(path, TEXT);
  Ui ui(Doc::load_from(path));
  ui.selected_pane = velloran_agent::Pane::Rules;
  veda::testkit::Harness<Ui> h(std::move(ui), hooks(), 720, 900);
  h.instant_motion();
  h.step_until_idle(30);
  const auto chip = h.rect("rule-0");
  const auto column = h.rect("tile-5");
  ASSERT_TRUE(chip && column);
  const auto from = centre(*chip);
  const auto to = centre(*column);
  h.press(from[0], from[1]);
  h.step();
  h.pointer_move(from[0] + 2, from[1] + 1);
  h.step();
  ASSERT_TRUE(h.app().pending_rule.has_value());
  EXPECT_FALSE(h.app().pending_rule->moved);
  h.pointer_move(to[0], to[1]);
  h.step();
  ASSERT_TRUE(h.app().pending_rule.has_value());
  EXPECT_TRUE(h.app().pending_rule->moved);
  EXPECT_NE(h.node("ghost"), nullptr);
  h.release(to[0], to[1]);
  h.step_until_idle(30);
  EXPECT_FALSE(h.app().pending_rule.has_value());
  EXPECT_FALSE(h.app().config_error.has_value()) << *h.app().config_error;
  std::string want = TEXT;
  want.replace(want.find("workspace = 2"), 13, "workspace = 5");
  EXPECT_EQ(agent_test::read_file(path), want);
  EXPECT_EQ(h.node("ghost"), nullptr);
  // The chip now sits in column 5.
  const auto moved = h.rect("rule-0");
  ASSERT_TRUE(moved.has_value());
  const auto col = *h.rect("tile-5");
  EXPECT_GE((*moved)[0], col[0]);
  EXPECT_LE((*moved)[0] + (*moved)[2], col[0] + col[2]);
}

TEST_F(MapLive, TheAddButtonOpensTheMenuAndAnItemAddsTheApp) {
  Ui ui(Doc::parse(TEXT));
  ui.in_playground = true;
  ui.selected_pane = velloran_agent::Pane::Rules;
  veda::testkit::Harness<Ui> h(std::move(ui), hooks(), 720, 900);
  h.instant_motion();
  h.step_until_idle(30);
  h.click("add-float");
  h.step_until_idle(30);
  ASSERT_TRUE(h.app().map_menu.has_value());
  ASSERT_NE(h.node("add-float-menu-menu"), nullptr);
  // Stickies is the fifth fixture app and has no rule yet.
  h.click("add-float-menu-item5");
  h.step_until_idle(30);
  EXPECT_FALSE(h.app().map_menu.has_value());
  EXPECT_EQ(h.app().doc.app_place("com.apple.Stickies"), velloran_agent::rules::Place::of(velloran_agent::rules::Place::Float));
  EXPECT_NE(h.node("rule-2"), nullptr);
}

TEST_F(MapLive, ASecondaryPressOpensTheAppMenuWhereItWasPressed) {
  const auto path = dir_ / "config.toml";
  agent_test::write_file(path, TEXT);
  Ui ui(Doc::load_from(path));
  ui.selected_pane = velloran_agent::Pane::Rules;
  veda::testkit::Harness<Ui> h(std::move(ui), hooks(), 720, 900);
  h.instant_motion();
  h.step_until_idle(30);
  const auto at = centre(*h.rect("rule-0"));
  using Button = veda::input::canvas_input::PointerButton;
  h.core.button_down(Button{Button::Kind::Secondary}, at[0], at[1]);
  h.core.button_up(Button{Button::Kind::Secondary}, at[0], at[1]);
  h.step_until_idle(30);
  ASSERT_TRUE(h.app().map_menu.has_value());
  EXPECT_EQ(*h.app().map_menu, velloran_agent::map::MapMenu::rule(0, at));
  const auto point = h.rect("rule-0-menu-point");
  ASSERT_TRUE(point.has_value());
  EXPECT_FLOAT_EQ((*point)[0], at[0]);
  // "Title contains…", then "Float" for a routed app.
  h.click("rule-0-menu-item1");
  h.step_until_idle(30);
  EXPECT_FALSE(h.app().map_menu.has_value());
  std::string want = TEXT;
  want.replace(want.find("action = \"route\"\nworkspace = 2   # for now\n"),
               std::string("action = \"route\"\nworkspace = 2   # for now\n").size(), "action = \"float\"\n");
  EXPECT_EQ(agent_test::read_file(path), want);
}

}  // namespace map_live_test
