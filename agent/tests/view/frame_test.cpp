#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/view.hpp>

#include <veda/runtime/cx.hpp>
#include <veda/testkit/kit.hpp>

#include "support/el_query.hpp"
#include "support/settings_fixture.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::view {
namespace {

using namespace agent_test;

El build(Ui& ui, float scale = 2) {
  veda::runtime::cx::CxCore cx;
  cx.scale = scale;
  cx.dark = false;
  return view(ui, cx);
}

std::vector<std::string> nav_items(const El& root) {
  std::vector<std::string> keys;
  for (const El& slot : at(root, "nav").children) keys.push_back(*slot.children.at(0).key_text);
  return keys;
}

constexpr std::uint16_t WINDOW_DRAG_BITS = veda::el::flag::POINTER_MODE;

TEST(SettingsFrame, SidebarListsActivityOnlyWithItsLab) {
  Ui ui = playground_ui();
  EXPECT_EQ(nav_items(build(ui)),
            (std::vector<std::string>{"general", "layout", "rules", "workspaces", "shortcuts", "labs"}));
  Ui with = playground_ui("[labs]\nactivity = true\n");
  EXPECT_EQ(nav_items(build(with)), (std::vector<std::string>{"general", "layout", "rules", "workspaces", "shortcuts",
                                                              "activity", "labs"}));
  // A selected pane that is not listed is still shown, with no item selected.
  ui.selected_pane = Pane::Activity;
  const El root = build(ui);
  EXPECT_EQ(text_of(at(root, "pane-title")), "Activity");
  for (const El& slot : at(root, "nav").children)
    EXPECT_NE(slot.children.at(0).visual.background, light_kit().palette.bg_layer_02);
}

TEST(SettingsFrame, ErrorRailShowsOneMessageByPrecedence) {
  Ui ui = playground_ui();
  EXPECT_EQ(find(build(ui), "error-rail"), nullptr);
  ui.snapshot = snapshot(true, true);
  ui.snapshot->last_error = "engine error";
  ui.doc.error = "Couldn't read config: Permission denied";
  ui.config_error = "failed edit";
  EXPECT_EQ(text_of(at(at(build(ui), "error-rail"), "copy")), "failed edit");
  ui.config_error.reset();
  EXPECT_EQ(text_of(at(at(build(ui), "error-rail"), "copy")), "Couldn't read config: Permission denied");
  ui.doc.error.reset();
  const El root = build(ui);
  const El& error = at(at(root, "error-rail"), "error");
  EXPECT_EQ(child_keys(error), (std::vector<std::string>{"copy", "dot"}));
  EXPECT_TRUE(at(error, "copy").text->wrap);
  EXPECT_EQ(child_keys(at(root, "panel")), (std::vector<std::string>{"pane-header", "error-rail", "general-body"}));
}

TEST(SettingsFrame, HeaderAndSidebarAloneAreWindowDragAreas) {
  Ui ui = playground_ui();
  const El root = build(ui);
  EXPECT_EQ(at(root, "pane-header").flags & WINDOW_DRAG_BITS, veda::el::flag::WINDOW_DRAG);
  EXPECT_EQ(at(root, "sidebar").flags & WINDOW_DRAG_BITS, veda::el::flag::WINDOW_DRAG);
  for (const char* key : {"nav", "general", "general-slot", "spacer", "panel", "window"})
    EXPECT_EQ(at(root, key).flags & WINDOW_DRAG_BITS, 0u) << key;
  EXPECT_FALSE(has_press(at(root, "spacer")));
  EXPECT_TRUE(has_press(at(root, "general")));
  const El& title = at(root, "pane-title");
  EXPECT_TRUE(title.text->elide);
  EXPECT_FALSE(title.text->wrap);
  EXPECT_EQ(role(title), "heading");
  EXPECT_EQ(text_of(at(root, "version")).rfind("Version ", 0), 0u);
}

TEST(SettingsFrame, OverlaysStackTheSheetAboveTheWindow) {
  Ui ui = playground_ui();
  panes::general::fixture_hud_sheet(ui, false);
  const El root = build(ui);
  EXPECT_EQ(child_keys(root), (std::vector<std::string>{"window", "hud-sheet-scrim", "hud-sheet-layer"}));
  ui.select_pane(Pane::Layout);
  EXPECT_FALSE(ui.sheet);
  EXPECT_EQ(child_keys(build(ui)), (std::vector<std::string>{"window"}));
}

// The settings window headless, at its launch size.
struct Window {
  std::unique_ptr<veda::testkit::Harness<Ui>> h;
  explicit Window(Ui ui, float width = 920, float height = 660) {
    veda::runtime::driver::RuntimeHooks<Ui> hooks;
    hooks.view = [](Ui& u, veda::runtime::cx::CxCore& cx) { return view(u, cx); };
    h = std::make_unique<veda::testkit::Harness<Ui>>(std::move(ui), std::move(hooks), width, height, 2);
    h->instant_motion();
    h->step_until_idle(20);
  }
  Ui& ui() { return h->app(); }
  std::array<float, 4> rect(std::string_view key) {
    auto r = h->rect(key);
    EXPECT_TRUE(r) << key;
    return r.value_or(std::array<float, 4>{});
  }
  // Presses where the pointer rests, as a real press always does.
  void down(float x, float y) {
    h->pointer_move(x, y);
    h->step();
    h->press(x, y);
  }
  void tap(float x, float y) {
    down(x, y);
    h->release(x, y);
    h->step_until_idle(20);
  }
};

TEST(SettingsFrame, PressOnASlotsPaddingSelectsItsPane) {
  Window w(playground_ui());
  const auto slot = w.rect("layout-slot");
  const auto item = w.rect("layout");
  ASSERT_LT(slot[1], item[1]);  // the 2-point padding above the item
  w.tap(slot[0] + 20, slot[1] + 0.5f);
  EXPECT_EQ(w.ui().selected_pane, Pane::Layout);
  const auto labs = w.rect("labs");
  w.tap(labs[0] + labs[2] / 2, labs[1] + labs[3] / 2);
  EXPECT_EQ(w.ui().selected_pane, Pane::Labs);
  EXPECT_EQ(w.h->text_of("pane-title"), "Labs");
}

TEST(SettingsFrame, DragSelectsOnlyWhereItBegan) {
  Window w(playground_ui());
  const auto rules = w.rect("rules");
  const auto labs = w.rect("labs");
  w.down(rules[0] + 20, rules[1] + rules[3] / 2);
  w.h->step_until_idle(20);
  EXPECT_EQ(w.ui().selected_pane, Pane::Rules);  // as the pointer went down
  for (float y = rules[1]; y < labs[1] + 10; y += 6) {
    w.h->pointer_move(rules[0] + 20, y);
    w.h->step();
  }
  w.h->release(labs[0] + 20, labs[1] + labs[3] / 2);
  w.h->step_until_idle(20);
  EXPECT_EQ(w.ui().selected_pane, Pane::Rules);
  EXPECT_EQ(w.rect("labs"), labs);  // the items never move
}

// What the window does with a press is the runtime's title-bar action: 0 a window move.
TEST(SettingsFrame, APressOnTheSidebarsSpacerOrTheHeaderMovesTheWindowAndANavigationItemDoesNot) {
  Window w(playground_ui());
  const auto action_after_press = [&](std::array<float, 4> r, float dx) {
    w.down(r[0] + dx, r[1] + r[3] / 2);
    const auto action = std::exchange(w.h->core.titlebar.result, std::uint8_t{2});
    w.h->release(r[0] + dx, r[1] + r[3] / 2);
    w.h->step_until_idle(20);
    return action;
  };
  EXPECT_EQ(action_after_press(w.rect("spacer"), 20), 0);
  EXPECT_EQ(action_after_press(w.rect("pane-header"), w.rect("pane-header")[2] - 10), 0);
  EXPECT_EQ(action_after_press(w.rect("rules"), 20), 2);
  EXPECT_EQ(w.ui().selected_pane, Pane::Rules);
}

TEST(SettingsFrame, OneCentredColumnOf752Points) {
  Ui ui = playground_ui();
  ui.config_error = "failed edit";
  Window w(std::move(ui), 1400, 800);
  const auto rail = w.rect("rail");
  const auto error = w.rect("error-rail");
  const auto inset = w.rect("inset");
  EXPECT_FLOAT_EQ(rail[2], 752);
  EXPECT_FLOAT_EQ(error[2], 752);
  EXPECT_FLOAT_EQ(inset[2], 752);
  EXPECT_FLOAT_EQ(rail[0], error[0]);
  EXPECT_FLOAT_EQ(rail[0], inset[0]);
  const auto panel = w.rect("panel");
  EXPECT_NEAR(rail[0] - panel[0], panel[0] + panel[2] - (rail[0] + rail[2]), 1.0f);
  EXPECT_FLOAT_EQ(w.ui().content_width, 720);
}

// A playground stage can be narrower than the window ever gets (454 points beside the list and
// the side column of a 920-point playground): the view keeps the window's minimum size there, so
// the Layout pane lays out as in the smallest window instead of breaking its labels letter by
// letter and cutting its controls.
TEST(SettingsFrame, NarrowerThanTheWindowsMinimumLaysOutAsTheSmallestWindow) {
  const auto layout_at = [](float width) {
    Ui ui = playground_ui();
    ui.select_pane(Pane::Layout);
    return std::make_unique<Window>(std::move(ui), width, 660.0f);
  };
  const auto smallest = layout_at(WINDOW_MIN_SIZE.first);
  const auto narrow = layout_at(454);
  EXPECT_FLOAT_EQ(narrow->rect("kit-root")[2], WINDOW_MIN_SIZE.first);
  for (const char* key : {"panel", "preview", "split", "new-windows", "layout-mode-picker", "all"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(narrow->rect(key), smallest->rect(key));
  }
  // One line of label beside the whole control, and the miniature inside its card.
  const auto row = narrow->rect("new-windows");
  const auto picker = narrow->rect("layout-mode-picker");
  EXPECT_FLOAT_EQ(row[3], 48);
  EXPECT_LE(picker[0] + picker[2], row[0] + row[2] - 16);
  const auto card = narrow->rect("preview");
  const auto split = narrow->rect("split");
  EXPECT_GE(split[0], card[0]);
  EXPECT_LE(split[0] + split[2], card[0] + card[2]);
}

TEST(SettingsFrame, ScrimPressClosesThePanelPressDoesNot) {
  Ui ui = playground_ui();
  panes::general::fixture_hud_sheet(ui, false);
  Window w(std::move(ui));
  const auto panel = w.rect("hud-sheet");
  w.tap(panel[0] + panel[2] / 2, panel[1] + 6);  // the panel's own padding
  EXPECT_TRUE(w.ui().sheet);
  w.tap(110, 600);  // over the sidebar, where only the scrim lies
  EXPECT_FALSE(w.ui().sheet);
  EXPECT_EQ(w.ui().selected_pane, Pane::General);

  Ui top = playground_ui();
  panes::general::fixture_hud_sheet(top, true);
  Window again(std::move(top));
  const auto layer = again.rect("hud-sheet-layer");
  again.tap(layer[0] + 4, layer[1] + 4);  // the layer's padding, over the scrim
  EXPECT_FALSE(again.ui().sheet);
}

}  // namespace
}  // namespace velloran_agent::view
