// Every message Config::parse composes, and the order in which the checks run.
#include <gtest/gtest.h>
#include <velloran/config/config.hpp>

namespace {

using velloran::config::Config;

std::string error_of(std::string_view text) {
  auto parsed = Config::parse(text);
  if (parsed) return "<parsed>";
  return parsed.error();
}

struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view message;
};

void expect_messages(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.text), c.message) << c.text;
  }
}

// One case per composed message, listed in the order the checks run.
TEST(ConfigMessages, EveryComposedMessage) {
  const Case cases[] = {
      {"version", "version = 2\n[[rules]]\naction = \"float\"\n", "unsupported config version 2; expected 1"},
      {"no matcher", "version = 1\n[[rules]]\naction = \"float\"\n", "window rule must contain at least one matcher"},
      {"empty title_contains", "version = 1\n[[rules]]\nbundle_id = \"a\"\ntitle_contains = \"\"\naction = \"float\"\n",
       "title_contains cannot be empty"},
      {"float workspace", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"float\"\nworkspace = 3\n",
       "float rule cannot specify workspace"},
      {"pin workspace", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"pin\"\nworkspace = 3\n",
       "pin rule cannot specify workspace"},
      {"tile workspace and windows",
       "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"tile\"\nworkspace = 3\nwindows = \"all\"\n",
       "tile rule cannot specify workspace"},
      {"ignore workspace", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"ignore\"\nworkspace = \"A\"\n",
       "ignore rule cannot specify workspace"},
      {"pin windows", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"pin\"\nwindows = \"first\"\n",
       "pin rule cannot specify windows"},
      {"float windows", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"float\"\nwindows = \"all\"\n",
       "float rule cannot specify windows"},
      {"route without workspace", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"route\"\n",
       "route rule requires workspace"},
      {"unknown action", "version = 1\n[[rules]]\nbundle_id = \"com.apple.Notes\"\naction = \"Float\"\n",
       "unknown window rule action \"Float\""},
      {"action with a blank", "version = 1\n[[rules]]\nbundle_id = \"a\"\naction = \"route \"\nworkspace = 1\n",
       "unknown window rule action \"route \""},
      {"action escaped", "version = 1\n[[rules]]\nbundle_id = \"a\"\naction = \"a\\\"b\\\\c\\n\"\n",
       "unknown window rule action \"a\\\"b\\\\c\\n\""},
      {"empty monitor", "version = 1\n[[workspaces]]\nworkspace = 3\nmonitor = \"   \"\n",
       "workspace 3 monitor cannot be empty"},
      {"repeated workspace", "version = 1\n[[workspaces]]\nworkspace = \"M\"\nmonitor = \"main\"\n"
                             "[[workspaces]]\nworkspace = \"m\"\nmonitor = \"secondary\"\n",
       "workspace M is configured more than once"},
      {"order repeat", "version = 1\n[settings]\nworkspace_order = [1, 2, 1]\n",
       "workspace 1 appears more than once in settings.workspace_order"},
      {"shortcut modifier", "version = 1\n[shortcuts]\nmodifier = \"ctrl+shift\"\n",
       "shortcuts.modifier \"ctrl+shift\" can't include shift; the built-in Move shortcuts add it"},
      {"shortcut chord", "version = 1\n[shortcuts.bindings]\n\"alt+\" = \"layout\"\n", "shortcut \"alt+\": is missing a key"},
      {"shortcut same chord", "version = 1\n[shortcuts.bindings]\n\"alt+h\" = \"layout\"\n\"option+h\" = \"float\"\n",
       "shortcuts \"alt+h\" and \"option+h\" are the same chord"},
      {"shortcut defaults", "version = 1\n[shortcuts]\ndefaults = false\n",
       "shortcuts.defaults = false needs at least one binding with a command"},
      {"outer", "version = 1\n[settings.gaps]\nouter = 129\n", "settings.gaps.outer must be between 0 and 128 px, got 129"},
      {"outer negative", "version = 1\n[settings.gaps]\nouter = -1\n",
       "settings.gaps.outer must be between 0 and 128 px, got -1"},
      {"inner", "version = 1\n[settings.gaps]\ninner = 49\n", "settings.gaps.inner must be between 0 and 48 px, got 49"},
      {"top", "version = 1\n[settings.gaps]\nouter = 10\ntop = 300\n",
       "settings.gaps.top must be between 0 and 128 px, got 300"},
      {"bottom", "version = 1\n[settings.gaps]\nbottom = 129\n",
       "settings.gaps.bottom must be between 0 and 128 px, got 129"},
      {"left", "version = 1\n[settings.gaps]\nleft = -1\n", "settings.gaps.left must be between 0 and 128 px, got -1"},
      {"right", "version = 1\n[settings.gaps]\nright = 200\n",
       "settings.gaps.right must be between 0 and 128 px, got 200"},
      {"width cap", "version = 1\n[settings]\nsingle_window_max_width = 319\n",
       "settings.single_window_max_width must be 0 (off) or between 320 and 16384 px, got 319"},
      {"height cap", "version = 1\n[settings]\nsingle_window_max_height = 100\n",
       "settings.single_window_max_height must be 0 (off) or between 320 and 16384 px, got 100"},
  };
  expect_messages(cases);
}

// Where two faults meet, the earlier check decides.
TEST(ConfigMessages, CheckOrder) {
  const Case cases[] = {
      {"version before rules", "version = 2\n[[rules]]\naction = \"float\"\n", "unsupported config version 2; expected 1"},
      {"first rule in file order", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"route\"\n"
                                   "[[rules]]\naction = \"float\"\n",
       "route rule requires workspace"},
      {"rules before workspaces", "version = 1\n[[workspaces]]\nworkspace = 3\nmonitor = \"\"\n"
                                  "[[rules]]\naction = \"float\"\n",
       "window rule must contain at least one matcher"},
      {"matcher before empty title_contains", "version = 1\n[[rules]]\ntitle_contains = \"\"\naction = \"bogus\"\n",
       "title_contains cannot be empty"},
      {"emptiness before repetition", "version = 1\n[[workspaces]]\nworkspace = 3\nmonitor = \"main\"\n"
                                      "[[workspaces]]\nworkspace = 3\nmonitor = \" \"\n",
       "workspace 3 monitor cannot be empty"},
      {"workspaces before order", "version = 1\n[settings]\nworkspace_order = [3, 3]\n"
                                  "[[workspaces]]\nworkspace = 3\nmonitor = \"\"\n",
       "workspace 3 monitor cannot be empty"},
      {"order before shortcuts", "version = 1\n[settings]\nworkspace_order = [3, \"A\", 3]\n"
                                 "[shortcuts]\ndefaults = false\n",
       "workspace 3 appears more than once in settings.workspace_order"},
      {"order compares workspaces", "version = 1\n[settings]\nworkspace_order = [\"c\", \"C\"]\n",
       "workspace C appears more than once in settings.workspace_order"},
      {"order compares numbers and texts", "version = 1\n[settings]\nworkspace_order = [3, \"3\"]\n",
       "workspace 3 appears more than once in settings.workspace_order"},
      {"order before gaps", "version = 1\n[settings]\nworkspace_order = [1, 1]\n[settings.gaps]\nouter = 500\n",
       "workspace 1 appears more than once in settings.workspace_order"},
      {"shortcuts before gaps", "version = 1\n[settings.gaps]\nouter = 500\n[shortcuts]\nmodifier = \"shift\"\n",
       "shortcuts.modifier \"shift\" needs at least one of alt, cmd, or ctrl"},
      {"outer before inner", "version = 1\n[settings.gaps]\ninner = 60\nouter = 200\n",
       "settings.gaps.outer must be between 0 and 128 px, got 200"},
      {"gaps before caps", "version = 1\n[settings]\nsingle_window_max_width = 5\n[settings.gaps]\nright = 129\n",
       "settings.gaps.right must be between 0 and 128 px, got 129"},
      {"width before height", "version = 1\n[settings]\nsingle_window_max_height = 5\nsingle_window_max_width = 16385\n",
       "settings.single_window_max_width must be 0 (off) or between 320 and 16384 px, got 16385"},
  };
  expect_messages(cases);
}

// The reader's own errors: the wording is ours, but each names what is wrong and where.
TEST(ConfigMessages, ReaderErrors) {
  struct ReaderCase {
    std::string_view name;
    std::string_view text;
    std::vector<std::string_view> parts;
  };
  const ReaderCase cases[] = {
      {"empty document", "", {"missing key \"version\" in struct RawConfig"}},
      {"unknown top-level key", "version = 1\n[setting]\n",
       {"unknown key \"setting\"; expected one of version, settings, labs, rules, workspaces, shortcuts", "line 2"}},
      {"unknown setting", "version = 1\n[settings]\ncolour = \"red\"\n",
       {"settings: unknown key \"colour\"; expected one of hud, hud_style, hud_position, layout, update_channel, "
        "mouse_follows_focus, trackpad_swipe, menu_bar_icon, pause_on_builtin_display, single_window_max_width, "
        "single_window_max_height, workspace_order, gaps",
        "line 3, column 1"}},
      {"unknown gap", "version = 1\n[settings.gaps]\nmiddle = 3\n",
       {"settings.gaps: unknown key \"middle\"; expected one of inner, outer, top, bottom, left, right"}},
      {"unknown rule key", "version = 1\n[[rules]]\napp = \"x\"\naction = \"float\"\n",
       {"rules[0]: unknown key \"app\"; expected one of bundle_id, title, title_contains, action, workspace, windows"}},
      {"unknown workspace key", "version = 1\n[[workspaces]]\nworkspace = 1\ndisplay = \"main\"\n",
       {"workspaces[0]: unknown key \"display\"; expected one of workspace, monitor"}},
      {"unknown shortcuts key", "version = 1\n[shortcuts]\nbase = \"alt\"\n",
       {"shortcuts: unknown key \"base\"; expected one of defaults, modifier, bindings"}},
      {"unknown lab", "version = 1\n[labs]\nteleport = true\n", {"labs: unknown key \"teleport\"; expected one of scratchpad"}},
      {"missing action", "version = 1\n[[rules]]\ntitle = \"x\"\n",
       {"rules[0]: missing key \"action\" in struct RawWindowRule", "line 2"}},
      {"missing monitor", "version = 1\n[[workspaces]]\nworkspace = 1\n",
       {"workspaces[0]: missing key \"monitor\" in struct RawWorkspace"}},
      {"missing workspace", "version = 1\nworkspaces = [{ monitor = \"main\" }]\n",
       {"workspaces[0]: missing key \"workspace\" in struct RawWorkspace"}},
      {"bool as string", "version = 1\n[settings]\nhud = \"yes\"\n", {"settings.hud: expected a boolean, got a string"}},
      {"size as float", "version = 1\n[settings]\nsingle_window_max_width = 800.0\n",
       {"settings.single_window_max_width: expected an integer, got a float"}},
      {"gap as string", "version = 1\n[settings.gaps]\ninner = \"4\"\n",
       {"settings.gaps.inner: expected an integer, got a string"}},
      {"choice as number", "version = 1\n[settings]\nlayout = 1\n",
       {"settings.layout: expected enum LayoutMode, got an integer"}},
      {"choice as table", "version = 1\n[settings]\nlayout = { columns = {} }\n",
       {"settings.layout: expected enum LayoutMode, got a table"}},
      {"record as array", "version = 1\nsettings = [true, \"icons\"]\n",
       {"settings: expected struct RawSettings, got an array"}},
      {"gaps not a table", "version = 1\n[settings]\ngaps = 4\n", {"settings.gaps: expected struct RawGaps, got an integer"}},
      {"order not an array", "version = 1\n[settings]\nworkspace_order = \"1\"\n",
       {"settings.workspace_order: expected an array of workspaces (integers 1 to 10, or strings naming one), got a string"}},
      {"labs not a table", "version = 1\nlabs = true\n", {"labs: expected struct LabsConfig, got a boolean"}},
      {"lab as string", "version = 1\n[labs]\nscratchpad = \"true\"\n", {"labs.scratchpad: expected a boolean, got a string"}},
      {"rules as one table", "version = 1\n[rules]\naction = \"float\"\n",
       {"rules: expected an array of struct RawWindowRule, got a table"}},
      {"workspaces as a string", "version = 1\nworkspaces = \"1\"\n",
       {"workspaces: expected an array of struct RawWorkspace, got a string"}},
      {"binding not a string", "version = 1\n[shortcuts.bindings]\n\"alt+h\" = 3\n",
       {"shortcuts.bindings.\"alt+h\": expected a string, got an integer"}},
      {"defaults as string", "version = 1\n[shortcuts]\ndefaults = \"no\"\n",
       {"shortcuts.defaults: expected a boolean, got a string"}},
      {"version negative", "version = -1\n", {"version: expected an unsigned 32-bit integer, got -1"}},
      {"version too large", "version = 4294967296\n", {"version: expected an unsigned 32-bit integer, got 4294967296"}},
      {"version as string", "version = \"1\"\n", {"version: expected an unsigned 32-bit integer, got a string"}},
      {"unknown spelling", "version = 1\n[settings]\nlayout = \"Columns\"\n",
       {"settings.layout: unknown value \"Columns\" of enum LayoutMode; expected one of \"dwindle\", \"columns\""}},
      {"unknown channel", "version = 1\n[settings]\nupdate_channel = \" dev\"\n",
       {"unknown value \" dev\" of enum UpdateChannel; expected one of \"stable\", \"dev\""}},
      {"unknown hud style", "version = 1\n[settings]\nhud_style = \"icon\"\n",
       {"enum HudStyle; expected one of \"layouts\", \"icons\""}},
      {"unknown hud position", "version = 1\n[settings]\nhud_position = \"left\"\n",
       {"enum HudPosition; expected one of \"bottom\", \"top\""}},
      {"unknown pointer", "version = 1\n[settings]\nmouse_follows_focus = \"on\"\n",
       {"enum MouseFollowsFocus; expected one of \"off\", \"display\", \"window\""}},
      {"unknown icon", "version = 1\n[settings]\nmenu_bar_icon = \"tiny\"\n",
       {"enum MenuBarIcon; expected one of \"full\", \"compact\", \"off\""}},
      {"unknown windows", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"route\"\nworkspace = 1\nwindows = \"every\"\n",
       {"rules[0].windows: unknown value \"every\" of enum RouteWindows; expected one of \"first\", \"all\""}},
      {"order element", "version = 1\n[settings]\nworkspace_order = [1, 11]\n",
       {"settings.workspace_order[1]: workspace must be 1 through 10 or A through Z, got 11"}},
      {"rule workspace", "version = 1\n[[rules]]\ntitle = \"x\"\naction = \"route\"\nworkspace = \"AB\"\n",
       {"rules[0].workspace: workspace must be 1 through 10 or A through Z, got \"AB\""}},
      {"workspace as float", "version = 1\n[[workspaces]]\nworkspace = 1.0\nmonitor = \"main\"\n",
       {"workspaces[0].workspace: expected a workspace"}},
      {"duplicate key", "version = 1\nversion = 1\n", {"TOML syntax error", "line 2"}},
      {"duplicate table", "version = 1\n[settings]\n[settings]\n", {"TOML syntax error"}},
      {"syntax", "version = \n", {"TOML syntax error"}},
      {"first unknown in file order", "version = 1\n[settings]\nzzz = 1\naaa = 2\n", {"unknown key \"zzz\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = error_of(c.text);
    for (auto part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

TEST(ConfigMessages, LabsListsEveryKeyInOrder) {
  EXPECT_NE(error_of("version = 1\n[labs]\nx = true\n")
                .find("expected one of scratchpad, activity, portrait_edge_rows, physical_displays, recent_focus, "
                      "swipe_switch, empty_workspace_focus, float_follows_display, workspace_steps, four_finger_swipe, "
                      "single_window_height, route_all_windows, menu_bar_icon_style, focus_follows_mouse"),
            std::string::npos);
}

TEST(ConfigMessages, PathPrefix) {
  auto parsed = velloran::config::parse_path("/tmp/x/config.toml", "version = 3\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "/tmp/x/config.toml: unsupported config version 3; expected 1");
  EXPECT_TRUE(velloran::config::parse_path("/tmp/x/config.toml", "version = 1\n").has_value());
}

}  // namespace
