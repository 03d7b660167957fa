// Workspace steps, swipes, back and forth, and focus that follows the pointer.
#include "support.hpp"

#include <velloran/macos/snapshot.hpp>

namespace velloran::app::runtime::test {
namespace {

class WorkspaceActions : public ActionsTest {
 protected:
  const PhysicalWindowId a = window(10, 1), b = window(10, 2);

  void desk(config::Config config = {}, DisplayOutputs shown = one_display(),
            ManagedDisplays scope = ManagedDisplays::Both) {
    build(std::move(config), std::move(shown), scope);
    launch(10, "com.example.editor", {1, 2}, {{50, 100, 400, 300}, {500, 100, 400, 300}});
    tile(ws(1), a);
    focus_on(a);
  }
  std::optional<WorkspaceId> shown_on_main() {
    for (const auto& r : rt->visible_workspaces(outputs)) {
      if (r.name == "main-uuid") return r.workspace;
    }
    return std::nullopt;
  }
  config::Config steps() {
    config::Config config;
    config.labs.workspace_steps = true;
    return config;
  }
};

TEST_F(WorkspaceActions, StepsNeedTheirLab) {
  desk();
  const char* message = "Workspace steps are off (set [labs] workspace_steps = true in config.toml)";
  EXPECT_EQ(rt->switch_step(WorkspaceStep::Next, outputs, cancel).error(), message);
  EXPECT_EQ(rt->move_step(WorkspaceStep::Next, false, outputs, cancel).error(), message);
}

TEST_F(WorkspaceActions, DisplayWorkspacesFollowTheConfiguredOrderAndScope) {
  auto config = steps();
  config.workspace_order = {ws(3), ws(1)};
  desk(config, two_displays(), ManagedDisplays::Main);
  rt->workspaces.lanes[3] = DisplaySelector::preferred("main-uuid");  // named lanes need both displays managed
  const auto& main = outputs.outputs[0];
  EXPECT_EQ(rt->display_workspaces(main, outputs), (std::vector<WorkspaceId>{ws(3), ws(1), ws(2), ws(5)}));
  EXPECT_TRUE(rt->display_workspaces(outputs.outputs[1], outputs).empty());
}

TEST_F(WorkspaceActions, SwitchStepSkipsEmptyWorkspacesAndStopsAtTheEnds) {
  desk(steps());
  auto at_end = rt->switch_step(WorkspaceStep::Prev, outputs, cancel);
  ASSERT_TRUE(at_end) << at_end.error();
  EXPECT_EQ(shown_on_main(), ws(1));
  tile(ws(3), b);  // workspace 2 stays empty
  auto stepped = rt->switch_step(WorkspaceStep::Next, outputs, cancel);
  ASSERT_TRUE(stepped) << stepped.error();
  EXPECT_EQ(shown_on_main(), ws(3));
}

TEST_F(WorkspaceActions, MoveStepWithoutAFocusedWindowFails) {
  build(steps());
  EXPECT_EQ(rt->move_step(WorkspaceStep::Next, false, outputs, cancel).error(), "Focused window is unavailable");
}

TEST_F(WorkspaceActions, SwipeNeedsTheConfiguredFingerCount) {
  desk();
  tile(ws(2), b);
  struct Case {
    const char* name;
    bool four_fingers;
    bool backward;
  };
  const Case cases[] = {
      {"four fingers while the lab is off", true, false},
      {"backward from the first listed workspace", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rt->swipe(500, 300, c.backward, c.four_fingers, outputs, cancel));
    EXPECT_EQ(shown_on_main(), ws(1));
  }
  ASSERT_TRUE(rt->swipe(500, 300, false, false, outputs, cancel));
  EXPECT_EQ(shown_on_main(), ws(2));
}

TEST_F(WorkspaceActions, BackAndForthNeedsAPreviousWorkspace) {
  desk();
  EXPECT_EQ(rt->back_and_forth(outputs, cancel).error(), "No previous workspace");
}

TEST_F(WorkspaceActions, BackAndForthSwitchesToAHiddenPreviousWorkspace) {
  desk();
  tile(ws(2), b);
  rt->focus.current_workspace = ws(2);  // the user was on 2 before focusing workspace 1's window
  auto result = rt->back_and_forth(outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(shown_on_main(), ws(2));
}

class HoverFocus : public WorkspaceActions {
 protected:
  void hover_desk() {
    config::Config config;
    config.labs.focus_follows_mouse = true;
    desk(config);
    tile(ws(1), b);
    desktop.move_pointer({700, 250});
  }
  std::expected<CycleStatus, std::string> hover() { return rt->hover_focus(700, 250, 2, outputs, cancel); }
};

TEST_F(HoverFocus, FocusesTheTileUnderThePointer) {
  hover_desk();
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), b);
}

TEST_F(HoverFocus, IgnoresTheEchoOfItsOwnPointerWarpOnce) {
  hover_desk();
  rt->pointer_warp = PointerWarp{700, 250};
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), a);
  EXPECT_FALSE(rt->pointer_warp);
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), b);
}

TEST_F(HoverFocus, DoesNothingWhileAButtonIsDown) {
  hover_desk();
  desktop.set_button(platform::cg::MouseButton::Left, true);
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), a);
}

TEST_F(HoverFocus, DoesNothingOnceThePointerMovedOn) {
  hover_desk();
  desktop.move_pointer({300, 250});
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), a);
}

TEST_F(HoverFocus, DoesNothingOverAFloatingWindow) {
  hover_desk();
  rt->forget_window_on(ws(1), b, rt->settings_for(MAIN_VISIBLE, 2).canvas());
  rt->workspaces.float_window(b, ws(1), workspace::FloatOrigin::Manual);
  ASSERT_TRUE(hover());
  EXPECT_EQ(macos::focused_window(services), a);
}

TEST_F(WorkspaceActions, DirectionalFocusGoesToTheNeighbour) {
  desk();
  tile(ws(1), b);
  ASSERT_TRUE(rt->layout_workspace(ws(1), MAIN_VISIBLE, cancel).first == 0);
  auto result = rt->focus_direction(navigation::Direction::Right, outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(macos::focused_window(services), b);
}

}  // namespace
}  // namespace velloran::app::runtime::test
