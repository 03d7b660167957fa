// The Layout, Workspaces and Activity panes in a real 920 × 660 settings window, each from
// its playground scene, against golden screenshots.
#include <velloran_agent/panes/scenes.hpp>

#include <support/screen.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace pane_screen_case {

using velloran_agent::Ui;

class PaneScreen : public agent_test::SettingsScreen {
 protected:
  void shoot_scene(std::string_view name) {
    // The Activity pane names the journal's path: keep it the same on every machine.
    ::setenv("VELLORAN_APPLICATION_SUPPORT", "/velloran-screens/data", 1);
    Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
    bool found = false;
    for (const auto& s : velloran_agent::panes::SCENES) {
      if (s.name == name) {
        s.setup(ui);
        found = true;
      }
    }
    for (const auto& s : velloran_agent::activity::SCENES) {
      if (s.name == name) {
        s.setup(ui);
        found = true;
      }
    }
    ASSERT_TRUE(found) << name;
    auto shot = shoot(std::move(ui));
    ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    ASSERT_TRUE(shot) << name;
    EXPECT_EQ(shot->width, 920u);
    EXPECT_EQ(shot->height, 660u);
    agent_test::expect_screen(*shot, std::string(AGENT_TEST_DATA_DIR "/screens/panes-") + std::string(name) + ".png");
  }
};

TEST_F(PaneScreen, Layout) { shoot_scene("layout"); }
TEST_F(PaneScreen, LayoutSpaced) { shoot_scene("layout-spaced"); }
TEST_F(PaneScreen, Workspaces) { shoot_scene("workspaces"); }
TEST_F(PaneScreen, WorkspacesThreeDisplays) { shoot_scene("workspaces-three-displays"); }
TEST_F(PaneScreen, WorkspacesUnplugged) { shoot_scene("workspaces-unplugged"); }
TEST_F(PaneScreen, Activity) { shoot_scene("activity"); }

}  // namespace pane_screen_case
