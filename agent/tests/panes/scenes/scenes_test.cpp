// The settings panes' scenes: their order, the panes they select, their grouping, and that
// they stay in memory.
#include <velloran_agent/panes/scenes.hpp>

#include <velloran_agent/panes/workspaces/pane.hpp>

#include <support/el_query.hpp>
#include <support/doc_fixture.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace scenes_case {

using velloran_agent::Pane;
using velloran_agent::Ui;
namespace playground = velloran_agent::playground;

Ui opened(std::string_view name) {
  Ui ui = playground::blank_fixture(std::span<const std::string>{});
  for (const auto& s : velloran_agent::panes::SCENES)
    if (s.name == name) s.setup(ui);
  for (const auto& s : velloran_agent::activity::SCENES)
    if (s.name == name) s.setup(ui);
  return ui;
}

TEST(PaneScenes, NamesAndPanesInOrder) {
  const std::pair<const char*, Pane> want[] = {
      {"general", Pane::General},
      {"general-setup", Pane::General},
      {"general-hud-off", Pane::General},
      {"hud-customize", Pane::General},
      {"hud-customize-top", Pane::General},
      {"general-update-ready", Pane::General},
      {"layout", Pane::Layout},
      {"layout-spaced", Pane::Layout},
      {"workspaces", Pane::Workspaces},
      {"workspaces-three-displays", Pane::Workspaces},
      {"workspaces-long-name", Pane::Workspaces},
      {"workspaces-custom-modifier", Pane::Workspaces},
      {"workspaces-four-displays", Pane::Workspaces},
      {"workspaces-unplugged", Pane::Workspaces},
      {"shortcuts", Pane::Shortcuts},
      {"shortcuts-swipe-off", Pane::Shortcuts},
      {"labs", Pane::Labs},
      {"labs-physical-displays", Pane::Labs},
      {"shortcuts-recording", Pane::Shortcuts},
      {"shortcuts-refused", Pane::Shortcuts},
      {"shortcuts-custom", Pane::Shortcuts},
  };
  const auto& scenes = velloran_agent::panes::SCENES;
  ASSERT_EQ(scenes.size(), std::size(want));
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].name, want[i].first);
    Ui ui = playground::blank_fixture(std::span<const std::string>{});
    scenes[i].setup(ui);
    EXPECT_EQ(ui.selected_pane, want[i].second) << scenes[i].name;
    EXPECT_TRUE(ui.in_playground);
    EXPECT_FALSE(ui.config_error.has_value()) << scenes[i].name << ": " << *ui.config_error;
  }
  ASSERT_EQ(velloran_agent::activity::SCENES.size(), 1u);
  EXPECT_EQ(velloran_agent::activity::SCENES[0].name, "activity");
}

TEST(PaneScenes, Setups) {
  EXPECT_EQ(opened("layout-spaced").doc.spacing(), (velloran::spacing::Spacing{10, 32, 8, 8, 8, 1680, 0}));
  EXPECT_FALSE(opened("general-setup").snapshot->automatic);
  EXPECT_EQ(opened("general-update-ready").snapshot->update.version, "0.3.3");
  EXPECT_EQ(opened("workspaces-four-displays").connected_displays.size(), 4u);
  EXPECT_EQ(opened("labs-physical-displays").link_feature, "physical_displays");
  EXPECT_FALSE(opened("workspaces-custom-modifier").recorder.listening());
  EXPECT_TRUE(opened("shortcuts-recording").recorder.listening_for("back-and-forth"));

  const Ui activity = opened("activity");
  EXPECT_EQ(activity.selected_pane, Pane::Activity);
  // The sample configuration keeps the Activity lab off: the pane shows without its item.
  EXPECT_FALSE(activity.activity_lab());
  EXPECT_EQ(activity.activity_pane.vitals, "28 MB · 34 fds");
}

TEST(PaneScenes, SameAssignmentUnderAConnectedOrADisconnectedDisplay) {
  namespace wp = velloran_agent::panes::workspaces;
  const auto& kit = veda_theme_sablecot::kit(false);
  const Ui three = opened("workspaces-three-displays");
  const Ui unplugged = opened("workspaces-unplugged");
  EXPECT_EQ(three.doc.text(), unplugged.doc.text());
  const auto a = wp::pane(three, kit, 1);
  const auto b = wp::pane(unplugged, kit, 1);
  EXPECT_NE(agent_test::find(agent_test::at(a, {"display-2"}), "workspace-9"), nullptr);
  EXPECT_EQ(agent_test::find(a, "unplugged-display"), nullptr);
  EXPECT_NE(agent_test::find(agent_test::at(b, {"unplugged-display"}), "workspace-9"), nullptr);
}

class PaneScenesOnDisk : public agent_test::ScratchDir {};

TEST_F(PaneScenesOnDisk, GroupsAndNothingWritten) {
  const char* old = std::getenv("VELLORAN_APPLICATION_SUPPORT");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("VELLORAN_APPLICATION_SUPPORT", dir_.c_str(), 1);
  const std::span<const playground::Scene> lists[] = {velloran_agent::panes::SCENES,
                                                      velloran_agent::activity::SCENES};
  const auto entries = playground::scenes::build(lists);
  std::map<std::string, int> groups;
  for (const auto& e : entries) {
    const auto slash = e.name.find('/');
    if (slash != std::string::npos) ++groups[e.name.substr(0, slash)];
    Ui ui = playground::blank_fixture(std::span<const std::string>{});
    e.setup(ui);
  }
  EXPECT_EQ(groups, (std::map<std::string, int>{
                        {"General", 6}, {"Layout", 2}, {"Workspaces", 6}, {"Shortcuts", 5}, {"Activity", 1}, {"Labs", 2}}));
  EXPECT_EQ(entries.size(), 44u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  if (saved) {
    ::setenv("VELLORAN_APPLICATION_SUPPORT", saved->c_str(), 1);
  } else {
    ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
  }
}

}  // namespace scenes_case
