// The settings panes in a real 920 × 660 settings window, each from its playground scene,
// against golden screenshots.
#include <velloran_agent/map/scenes.hpp>
#include <velloran_agent/panes/scenes.hpp>

#include <support/screen.hpp>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pane_screen_case {

using velloran_agent::Ui;

// The scene's state on a fresh playground; none when no list has that name.
std::optional<Ui> scene_state(std::string_view name) {
  Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  const std::span<const velloran_agent::playground::Scene> lists[] = {
      velloran_agent::panes::SCENES, velloran_agent::activity::SCENES, velloran_agent::map::SCENES};
  for (const auto& list : lists) {
    for (const auto& s : list) {
      if (s.name == name) {
        s.setup(ui);
        return ui;
      }
    }
  }
  return std::nullopt;
}

class PaneScreen : public agent_test::SettingsScreen {
 protected:
  // One window per state, all on this case's screen; the golden is "panes-{name}.png".
  void expect_looks(std::string_view name, Ui ui) {
    SCOPED_TRACE(std::string(name));
    // The Activity pane names the journal's path: keep it the same on every machine.
    ::setenv("VELLORAN_APPLICATION_SUPPORT", "/velloran-screens/data", 1);
    auto shot = shoot(std::move(ui));
    ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 920u);
    EXPECT_EQ(shot->height, 660u);
    agent_test::expect_screen(*shot, std::string(AGENT_TEST_DATA_DIR "/screens/panes-") + std::string(name) + ".png");
  }
  void shoot_scene(std::string_view name) {
    auto ui = scene_state(name);
    ASSERT_TRUE(ui) << name;
    expect_looks(name, std::move(*ui));
  }
  // Several scenes under one screen: a window each, one server start for them all.
  void shoot_scenes(std::initializer_list<std::string_view> names) {
    for (const auto name : names) shoot_scene(name);
  }
};

TEST_F(PaneScreen, Layout) { shoot_scene("layout"); }
TEST_F(PaneScreen, LayoutSpaced) { shoot_scene("layout-spaced"); }
TEST_F(PaneScreen, Workspaces) { shoot_scene("workspaces"); }
TEST_F(PaneScreen, WorkspacesThreeDisplays) { shoot_scene("workspaces-three-displays"); }
TEST_F(PaneScreen, WorkspacesUnplugged) { shoot_scene("workspaces-unplugged"); }
TEST_F(PaneScreen, Activity) { shoot_scene("activity"); }

// Before the engine's first snapshot only the Updates and Configuration sections show; then
// Accessibility and tiling off, and an update waiting.
TEST_F(PaneScreen, GeneralWithoutASnapshotBeforeSetupAndWithAnUpdate) {
  Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  ui.snapshot.reset();
  expect_looks("general-no-snapshot", std::move(ui));
  shoot_scenes({"general-setup", "general-update-ready"});
}

TEST_F(PaneScreen, TheHudSheetAtTheBottomAndAtTheTop) { shoot_scenes({"hud-customize", "hud-customize-top"}); }

TEST_F(PaneScreen, ShortcutsFreshListeningAndRefused) {
  shoot_scenes({"shortcuts", "shortcuts-recording", "shortcuts-refused"});
}

TEST_F(PaneScreen, Labs) { shoot_scene("labs"); }

TEST_F(PaneScreen, RulesPlainDraggingAddingAndFiltering) {
  shoot_scenes({"rules", "rules-drag", "rules-add", "rules-filter", "rules-default"});
}

}  // namespace pane_screen_case
