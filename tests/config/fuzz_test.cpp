// Mutated documents never crash the reader: each gives a Config or a message.
#include <gtest/gtest.h>

#include "config/fuzz_check.hpp"
#include "support/mutate.hpp"

#include <random>

namespace {

const std::string_view SEEDS[] = {
    R"(version = 1
[settings]
hud = true
hud_style = "layouts"
layout = "columns"
workspace_order = ["B", 2, 3]
single_window_max_width = 1200
[settings.gaps]
outer = 12
inner = 6
left = 0
[labs]
scratchpad = true
route_all_windows = true
[[rules]]
bundle_id = "com.apple.Mail"
title_contains = "Inbox"
action = "route"
workspace = "M"
windows = "all"
[[rules]]
title = "Picture in Picture"
action = "float"
[[workspaces]]
workspace = 7
monitor = "secondary"
[shortcuts]
defaults = false
modifier = "ctrl+alt"
[shortcuts.bindings]
"alt+return" = "fullscreen"
"ctrl+alt+1" = "move 1 --follow"
"alt+h" = "none"
"cmd+shift+f5" = "resize width 800"
)",
    R"(version = 1
settings = { gaps = { outer = 4 }, menu_bar_icon = "compact", mouse_follows_focus = "display" }
labs = { four_finger_swipe = true }
rules = [{ bundle_id = "a", action = "tile" }, { title_contains = " ", action = "ignore" }]
workspaces = [{ workspace = "q", monitor = "Studio Display" }]
shortcuts = { bindings = { "alt+tab" = "move-workspace Studio Display" } }
)",
};

const std::string_view TOKENS[] = {
    "=", "[", "]", "[[", "]]", "{", "}", ",", "\"", "'", "\n", " ", "#", ".", "true", "false", "-1", "0", "1", "11",
    "129", "99999999999999999999", "1.5", "1979-05-27", "\"\"", "\"route\"", "\"Q\"", "workspace", "monitor",
    "action", "[[rules]]", "[[workspaces]]", "[settings]", "[settings.gaps]", "[labs]", "[shortcuts.bindings]",
    "version = 1", "version = 2", "\xff", "\xc3", "\\", "\"\"\"", "'''", "\t", "\r\n", "+", "alt+", "none", "é",
};

TEST(ConfigFuzz, MutatedDocumentsGiveAConfigOrAMessage) {
  std::mt19937 rng(20261215);
  int parsed = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = test_support::mutate(std::string(SEEDS[i % std::size(SEEDS)]), TOKENS, rng);
    auto result = config_fuzz::check(text);
    ASSERT_TRUE(result) << result.error() << "\n" << text;
    parsed += *result;
  }
  // The mutations are mild enough that some documents still parse.
  EXPECT_GT(parsed, 50);
}

}  // namespace
