#include <velloran/macos/tabs.hpp>

#include "sim_support.hpp"

#include <gtest/gtest.h>

namespace velloran::macos::tabs {
namespace {

using namespace velloran::macos::testing;

const LocalizedTitles& table() {
  static const LocalizedTitles titles(TEST_DATA_DIR "/tab_titles.json");
  return titles;
}

sim::MenuItemSpec item(std::optional<std::string> title, std::optional<std::string> identifier = std::nullopt,
                       std::optional<bool> enabled = true) {
  sim::MenuItemSpec i;
  i.title = std::move(title);
  i.identifier = std::move(identifier);
  i.enabled = enabled;
  return i;
}

sim::MenuSpec menu(std::string title, std::vector<sim::MenuItemSpec> items) {
  sim::MenuSpec m;
  m.title = std::move(title);
  m.items = std::move(items);
  return m;
}

const model::PhysicalWindowId WINDOW{{60, 1000}, 1};

TEST(Tabs, DetachFindsTheCommand) {
  struct Case {
    const char* name;
    std::vector<sim::MenuSpec> menus;
    Detach outcome;
    const char* pressed;  // element pressed, "" for none
  };
  const Case cases[] = {
      {"identifier in an unknown language",
       {menu("Fenêtre", {item("Verschieben nach", "moveTabToNewWindow:")})}, Detach::Pressed, "menu item Fenêtre/0"},
      {"lower-case title with blanks", {menu("Window", {item("  move tab to new window \t")})}, Detach::Pressed,
       "menu item Window/0"},
      {"plural title", {menu("Window", {item("Move Tab(s) to New Window")})}, Detach::Pressed, "menu item Window/0"},
      {"localized title from the table",
       {menu("Fenster", {item("Minimieren"), item("Tab in neues Fenster bewegen")})}, Detach::Pressed,
       "menu item Fenster/1"},
      {"identifier match beats an earlier title match",
       {menu("File", {}), menu("Help", {item("Other", "moveTabToNewWindow:")}),
        menu("Window", {item("Move Tab to New Window")})},
       Detach::Pressed, "menu item Help/0"},
      {"disabled item", {menu("Window", {item("Move Tab to New Window", std::nullopt, false)})}, Detach::NoTab, ""},
      {"item without AXEnabled", {menu("Window", {item("Move Tab to New Window", std::nullopt, std::nullopt)})},
       Detach::Pressed, "menu item Window/0"},
      {"nothing matches", {menu("Window", {item("Zoom"), item(std::nullopt)})}, Detach::NoTab, ""},
      {"fifth menu from the end is never searched",
       {menu("App", {item("Move Tab to New Window")}), menu("File", {}), menu("Edit", {}), menu("View", {}),
        menu("Help", {})},
       Detach::NoTab, ""},
      {"fewer than four menus are all searched",
       {menu("App", {item("Move Tab to New Window")}), menu("Help", {})}, Detach::Pressed, "menu item App/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::VirtualClock clock;
    sim::Desktop desktop(clock);
    sim::AppSpec app = app_spec(60, 1.0);
    app.menus = c.menus;
    desktop.launch(app);
    auto outcome = detach_tab(desktop, WINDOW, table());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, c.outcome);
    auto actions = desktop.actions();
    if (*c.pressed == '\0') {
      EXPECT_TRUE(actions.empty());
    } else {
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0].element, c.pressed);
      EXPECT_EQ(actions[0].action, "AXPress");
    }
  }
}

TEST(Tabs, AnUnreadableMenuCountsTowardTheLimit) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  sim::AppSpec app = app_spec(60, 1.0);
  app.menus = {menu("App", {item("Move Tab to New Window")}), menu("File", {}), menu("Edit", {}), menu("View", {}),
               menu("Help", {})};
  app.menus[4].unreadable = true;
  desktop.launch(app);
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()), Detach::NoTab);
  app.menus.erase(app.menus.begin() + 1);
  desktop.reuse_pid(app);
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()), Detach::Pressed);
}

TEST(Tabs, PressingSplitsTheTab) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  sim::AppSpec app = app_spec(60, 1.0);
  app.windows.push_back(window_spec(1, {0, 0, 600, 400}, "first"));
  app.windows[0].tabs = {"first", "second"};
  app.focused = 1;
  sim::MenuItemSpec move = item("Move Tab to New Window", "moveTabToNewWindow:");
  move.splits_tab = true;
  app.menus = {menu("Window", {move})};
  desktop.launch(app);
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()), Detach::Pressed);
  EXPECT_EQ(desktop.windows_of(60).size(), 2u);
}

TEST(Tabs, AccessibilityFailuresNameTheStep) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  sim::AppSpec app = app_spec(60, 1.0);
  app.menus = {menu("Window", {item("Move Tab to New Window")})};
  desktop.launch(app);
  desktop.set_hangs(60, true);
  base::Instant start = clock.now();
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()).error(), "AXMenuBar: AXError(-25204)");
  EXPECT_EQ(clock.now().saturating_since(start), std::chrono::milliseconds(500));
  desktop.set_hangs(60, false);
  desktop.set_app_attribute(60, "AXMenuBar", platform::ax::ErrorValue{-25205});
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()).error(), "AXMenuBar: AXError(-25205)");
  // No such process at all.
  EXPECT_EQ(detach_tab(desktop, {{61, 1}, 1}, table()).error(), "AXMenuBar: AXError(-25204)");
}

TEST(Tabs, LocalizedTitleTable) {
  auto titles = load_localized_titles(TEST_DATA_DIR "/tab_titles.json");
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ(*titles, (std::set<std::string>{"Déplacer l’onglet vers une nouvelle fenêtre",
                                            "Tab in neues Fenster bewegen"}));
  EXPECT_EQ(load_localized_titles(TEST_DATA_DIR "/missing.json"), std::nullopt);
  // With the table missing, only the identifier and the English titles are known.
  LocalizedTitles missing(TEST_DATA_DIR "/missing.json");
  EXPECT_TRUE(missing.titles().empty());
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  sim::AppSpec app = app_spec(60, 1.0);
  app.menus = {menu("Fenster", {item("Tab in neues Fenster bewegen")})};
  desktop.launch(app);
  EXPECT_EQ(detach_tab(desktop, WINDOW, missing), Detach::NoTab);
  EXPECT_EQ(detach_tab(desktop, WINDOW, table()), Detach::Pressed);
}

TEST(Tabs, ShippedTableReads) {
  auto titles = load_localized_titles(TEST_DATA_DIR "/../../../data/tab_titles.json");
  ASSERT_TRUE(titles.has_value());
  EXPECT_FALSE(titles->empty());
}

}  // namespace
}  // namespace velloran::macos::tabs
