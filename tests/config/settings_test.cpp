#include <gtest/gtest.h>
#include <velloran/config/config.hpp>
#include "parse.hpp"

namespace {

using namespace velloran::config;
using velloran::spacing::Spacing;

using namespace config_tests;


TEST(Settings, Defaults) {
  const Config expected;
  for (auto text : {"version = 1", "version = 1\n[settings]\n", "version = 1\n[settings.gaps]\n[labs]\n[shortcuts]\n",
                    "version = 1\nrules = []\nworkspaces = []\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(text), expected);
  }
  EXPECT_TRUE(expected.hud);
  EXPECT_EQ(expected.hud_style, HudStyle::Icons);
  EXPECT_EQ(expected.hud_position, HudPosition::Bottom);
  EXPECT_EQ(expected.layout, LayoutMode::Dwindle);
  EXPECT_EQ(expected.update_channel, UpdateChannel::Stable);
  EXPECT_EQ(expected.mouse_follows_focus, choices::MouseFollowsFocus::Off);
  EXPECT_TRUE(expected.trackpad_swipe);
  EXPECT_EQ(expected.menu_bar_icon, choices::MenuBarIcon::Full);
  EXPECT_FALSE(expected.pause_on_builtin_display);
  EXPECT_EQ(expected.spacing, Spacing{});
  EXPECT_TRUE(expected.workspace_order.empty());
  EXPECT_TRUE(expected.rules.empty());
  EXPECT_TRUE(expected.workspaces.empty());
  EXPECT_EQ(expected.shortcuts, velloran::shortcuts::Shortcuts{});
  EXPECT_EQ(expected.labs, labs::LabsConfig{});
}

TEST(Settings, EveryValueIsKept) {
  auto config = parse(R"(version = 1
[settings]
hud = false
hud_style = "layouts"
hud_position = "top"
layout = "columns"
update_channel = "dev"
mouse_follows_focus = "window"
trackpad_swipe = false
menu_bar_icon = "compact"
pause_on_builtin_display = true
single_window_max_width = 16384
single_window_max_height = 320
workspace_order = ["B", 2]
)");
  EXPECT_FALSE(config.hud);
  EXPECT_EQ(config.hud_style, HudStyle::Layouts);
  EXPECT_EQ(config.hud_position, HudPosition::Top);
  EXPECT_EQ(config.layout, LayoutMode::Columns);
  EXPECT_EQ(config.update_channel, UpdateChannel::Dev);
  EXPECT_EQ(config.mouse_follows_focus, choices::MouseFollowsFocus::Window);
  EXPECT_FALSE(config.trackpad_swipe);
  EXPECT_EQ(config.menu_bar_icon, choices::MenuBarIcon::Compact);
  EXPECT_TRUE(config.pause_on_builtin_display);
  EXPECT_EQ(config.spacing.single_window_max_width, 16384);
  EXPECT_EQ(config.spacing.single_window_max_height, 320);
  EXPECT_EQ(config.workspace_order, (std::vector{ws("B"), ws("2")}));
}

TEST(Settings, ChoiceSpellings) {
  EXPECT_EQ(spelling(LayoutMode::Columns), "columns");
  EXPECT_EQ(from_spelling<LayoutMode>("dwindle"), LayoutMode::Dwindle);
  EXPECT_EQ(from_spelling<LayoutMode>("Dwindle"), std::nullopt);
  EXPECT_EQ(from_spelling<choices::MenuBarIcon>("off"), choices::MenuBarIcon::Off);
  EXPECT_EQ(from_spelling<choices::MouseFollowsFocus>("display"), choices::MouseFollowsFocus::Display);
  EXPECT_EQ(spelling(HudStyle::Icons), "icons");
  EXPECT_EQ(spelling(RouteWindows::All), "all");
}

TEST(Settings, GapsAndCaps) {
  struct Case {
    std::string_view gaps;  // the body of [settings.gaps]
    Spacing spacing;        // inner, top, bottom, left, right
  };
  const Case cases[] = {
      {"outer = 12", {0, 12, 12, 12, 12, 0, 0}},
      {"outer = 12\nleft = 0\ninner = 6", {6, 12, 12, 0, 12, 0, 0}},
      {"top = 20", {0, 20, 0, 0, 0, 0, 0}},
      {"outer = 10\ntop = 20", {0, 20, 10, 10, 10, 0, 0}},
      {"outer = 128\ninner = 48", {48, 128, 128, 128, 128, 0, 0}},
      {"outer = 0\ninner = 0", {}},
      {"inner = 5\ntop = 1\nbottom = 2\nleft = 3\nright = 4", {5, 1, 2, 3, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gaps);
    EXPECT_EQ(parse("version = 1\n[settings.gaps]\n" + std::string(c.gaps) + "\n").spacing, c.spacing);
  }
  // The inline form reads the same.
  EXPECT_EQ(parse("version = 1\n[settings]\ngaps = { outer = 12, left = 0 }\n").spacing,
            (Spacing{0, 12, 12, 0, 12, 0, 0}));
  for (std::int64_t width : {0, 320, 16384}) {
    EXPECT_TRUE(Config::parse("version = 1\n[settings]\nsingle_window_max_width = " + std::to_string(width)));
  }
  for (std::int64_t width : {319, 16385, -320, 1}) {
    EXPECT_FALSE(Config::parse("version = 1\n[settings]\nsingle_window_max_width = " + std::to_string(width)));
  }
}

TEST(Settings, AcceptedForms) {
  // A lone version line and a HUD style with the HUD off are valid; workspace_order takes both forms.
  auto config = parse("version = 1\n[settings]\nhud = false\nhud_style = \"layouts\"\nworkspace_order = [10, \"+7\", \"k\"]\n");
  EXPECT_EQ(config.workspace_order, (std::vector{ws("10"), ws("7"), ws("K")}));
  EXPECT_EQ(config.hud_style, HudStyle::Layouts);
}

}  // namespace
