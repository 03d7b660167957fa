#include <gtest/gtest.h>
#include <velloran/config/config.hpp>

namespace {

using namespace velloran::config;
using namespace velloran::config::labs;
using choices::MenuBarIcon;

TEST(Labs, FromFnAsksEachKeyOnceInOrder) {
  std::vector<std::string> asked;
  auto labs = LabsConfig::from_fn([&](std::string_view key) {
    asked.emplace_back(key);
    return key == "scratchpad" || key == "focus_follows_mouse";
  });
  const std::vector<std::string> keys = {
      "scratchpad",        "activity",           "portrait_edge_rows",  "physical_displays",   "recent_focus",
      "swipe_switch",      "empty_workspace_focus", "float_follows_display", "workspace_steps", "four_finger_swipe",
      "single_window_height", "route_all_windows", "menu_bar_icon_style", "focus_follows_mouse",
  };
  EXPECT_EQ(asked, keys);
  EXPECT_TRUE(labs.scratchpad);
  EXPECT_TRUE(labs.focus_follows_mouse);
  EXPECT_FALSE(labs.activity);
  for (std::size_t i = 0; i < ALL_FEATURES.size(); ++i) EXPECT_EQ(ALL_FEATURES[i].key(), keys[i]);
}

TEST(Labs, EachKeyReachesItsSwitch) {
  for (auto feature : ALL_FEATURES) {
    SCOPED_TRACE(feature.key());
    auto parsed = Config::parse("version = 1\n[labs]\n" + std::string(feature.key()) + " = true\n");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    LabsConfig expected;
    expected.at(feature) = true;
    EXPECT_EQ(parsed->labs, expected);
    for (auto other : ALL_FEATURES) EXPECT_EQ(parsed->labs.get(other), other == feature);
  }
}

TEST(Labs, TableForms) {
  auto inline_form = Config::parse("version = 1\nlabs = { scratchpad = true, workspace_steps = true }\n");
  ASSERT_TRUE(inline_form.has_value());
  EXPECT_TRUE(inline_form->labs.scratchpad);
  // The shortcut set carries copies of the two switches it plans by.
  EXPECT_TRUE(inline_form->shortcuts.scratchpad);
  EXPECT_TRUE(inline_form->shortcuts.workspace_steps);
  EXPECT_EQ(Config::parse("version = 1\n[labs]\nscratchpad = false\n").value().labs, LabsConfig{});
}

TEST(Labs, SwipeGate) {
  struct Case {
    bool swipe_switch;
    bool four_finger;
    bool trackpad_swipe;
    int fingers;
    bool switches;
  };
  const Case cases[] = {
      {false, false, false, 3, true},  // the setting counts only with swipe_switch on
      {true, false, false, 3, false},  {true, false, true, 3, true},   {false, false, true, 4, false},
      {false, true, true, 3, false},   {false, true, true, 4, true},   {true, true, false, 4, false},
  };
  for (const auto& c : cases) {
    LabsConfig labs;
    labs.swipe_switch = c.swipe_switch;
    labs.four_finger_swipe = c.four_finger;
    EXPECT_EQ(swipe_switches(labs, c.trackpad_swipe, c.fingers), c.switches)
        << c.swipe_switch << c.four_finger << c.trackpad_swipe << c.fingers;
  }
}

TEST(Labs, HeightCapAndMenuBarIcon) {
  LabsConfig labs;
  EXPECT_EQ(single_window_height_cap(labs, 900), 0);
  EXPECT_EQ(effective_menu_bar_icon(labs, MenuBarIcon::Off), MenuBarIcon::Full);
  labs.single_window_height = true;
  labs.menu_bar_icon_style = true;
  EXPECT_EQ(single_window_height_cap(labs, 900), 900);
  EXPECT_EQ(effective_menu_bar_icon(labs, MenuBarIcon::Off), MenuBarIcon::Off);
  EXPECT_EQ(effective_menu_bar_icon(labs, MenuBarIcon::Compact), MenuBarIcon::Compact);
}

}  // namespace
