// Moving a workspace to the other display, and every way such a move is undone.
#include "support.hpp"

#include <velloran/app/hud_event.hpp>

namespace velloran::app::runtime::test {
namespace {

class MoveWorkspace : public ActionsTest {
 protected:
  const PhysicalWindowId a = window(10, 1), b = window(10, 2), c = window(20, 5);

  // Workspace 1 with two tiles on the main display, workspace 6 with one on the side.
  void desk(ManagedDisplays scope = ManagedDisplays::Both) {
    build({}, two_displays(), scope);
    launch(10, "com.example.editor", {1, 2}, {{50, 100, 400, 300}, {500, 100, 400, 300}});
    launch(20, "com.example.mail", {5}, {{1100, 100, 400, 300}});
    tile(ws(1), a);
    tile(ws(1), b);
    tile(ws(6), c);
    focus_on(a);
  }

  // Workspace 2 gets a tile that is parked, as a hidden workspace's windows are.
  PhysicalWindowId parked_replacement(std::uint32_t number) {
    launch(50 + static_cast<std::int32_t>(number), "com.example.notes", {number}, {{200, 200, 300, 300}});
    const auto d = window(50 + static_cast<std::int32_t>(number), number);
    tile(ws(2), d);
    Rect toward = MAIN_VISIBLE;
    EXPECT_EQ(rt->park_window_toward(d, toward, parking::KeepFrame{}, outputs), ApplyOutcome::Applied);
    EXPECT_TRUE(rt->parked.contains_key(d));
    return d;
  }

  std::expected<CycleStatus, std::string> move(DisplayTarget target = {DisplayTarget::Next{}}) {
    return rt->move_workspace_to_display(target, outputs, cancel);
  }

  // Nothing of the move is left behind.
  void expect_stayed() {
    EXPECT_EQ(rt->workspaces.lanes[0], DisplaySelector::main());
    EXPECT_TRUE(backend->monitors.empty() || backend->monitor_error);
    EXPECT_TRUE(rt->config.workspaces.empty());
    EXPECT_FALSE(rt->parked.contains_key(c));
    const auto shown = rt->visible_workspaces(outputs);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].workspace, ws(1));
    EXPECT_EQ(shown[1].workspace, ws(6));
  }
};

TEST_F(MoveWorkspace, MovesToTheNextDisplay) {
  desk();
  auto result = move();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(rt->workspaces.lanes[0], DisplaySelector::secondary());
  ASSERT_EQ(backend->monitors.size(), 1u);
  EXPECT_EQ(backend->monitors[0].second, DisplaySelector::secondary());
  EXPECT_TRUE(rt->parked.contains_key(c));  // the displaced workspace's window
  const auto shown = rt->visible_workspaces(outputs);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].workspace, ws(2));  // the replacement
  EXPECT_EQ(shown[1].workspace, ws(1));
  EXPECT_TRUE(SIDE_VISIBLE.x <= server_frame(a).x);
  ASSERT_TRUE(result->hud);
  EXPECT_EQ(result->hud->kind, hud_event::SHOWN_WORKSPACE);
  EXPECT_EQ(result->hud->workspace, ws(1));
}

TEST_F(MoveWorkspace, RefusesADisplayThatIsNotConnected) {
  desk();
  auto result = move({DisplayTarget::Named{"Nowhere"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Display \"Nowhere\" is not connected");
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(MoveWorkspace, RefusesADisplayOutsideTheManagedScope) {
  desk(ManagedDisplays::Main);
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Display Side is outside the managed display scope");
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(MoveWorkspace, NeedsTwoDisplays) {
  build();
  launch(10, "com.example.editor", {1});
  tile(ws(1), a);
  focus_on(a);
  EXPECT_EQ(move().error(), "Only one display is connected");
}

TEST_F(MoveWorkspace, TheSourceDisplayAsTargetChangesNothing) {
  desk();
  auto result = move({DisplayTarget::Main{}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(backend->monitors.empty());
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(MoveWorkspace, PreviousWrapsAroundToo) {
  desk();
  ASSERT_TRUE(move({DisplayTarget::Prev{}}));
  EXPECT_EQ(rt->workspaces.lanes[0], DisplaySelector::secondary());
}

TEST_F(MoveWorkspace, DisplacedWindowThatCannotBeParkedUndoesTheMove) {
  desk();
  // A window that refuses the move; one whose application does not answer does not undo it.
  sim::WindowBehaviour refuses;
  refuses.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(5), refuses);
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace 1 stayed on Main because a window could not be parked");
  desktop.set_window_behaviour(*desktop.window_key(5), {});
  expect_stayed();
  EXPECT_LT(server_frame(a).x, SIDE_VISIBLE.x);  // laid out on the main display again
}

TEST_F(MoveWorkspace, ConfigWriteFailureUndoesTheMove) {
  desk();
  backend->monitor_error = "disk full";
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace 1 stayed on Main because config could not be saved: disk full");
  expect_stayed();
  EXPECT_EQ(server_frame(c).x, 1100);  // brought back from parking
  EXPECT_LT(server_frame(b).x, SIDE_VISIBLE.x);
}

TEST_F(MoveWorkspace, LayoutFailureOnTheTargetUndoesTheMove) {
  desk();
  backend->force[a] = ApplyOutcome::Unavailable;
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace 1 stayed on Main because its windows could not be laid out on Side");
  backend->force.clear();
  expect_stayed();
}

TEST_F(MoveWorkspace, UnreadableFloatingWindowUndoesTheMove) {
  desk();
  launch(40, "com.example.palette", {7}, {{300, 400, 200, 100}});
  rt->workspaces.float_window(window(40, 7), ws(1), workspace::FloatOrigin::Manual);
  desktop.set_hangs(40, true);
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace 1 stayed on Main because a floating window could not be moved");
  desktop.set_hangs(40, false);
  expect_stayed();
}

TEST_F(MoveWorkspace, FloatingWindowKeepsItsOffsetOnTheTarget) {
  desk();
  launch(40, "com.example.palette", {7}, {{300, 400, 200, 100}});
  rt->workspaces.float_window(window(40, 7), ws(1), workspace::FloatOrigin::Manual);
  ASSERT_TRUE(move());
  EXPECT_EQ(server_frame(window(40, 7)), (Rect{1300, 375, 200, 100}));
}

TEST_F(MoveWorkspace, ReplacementThatCannotBeRestoredUndoesTheMove) {
  desk();
  const auto d = parked_replacement(9);
  // A window that refuses the move; one whose application does not answer does not undo it.
  sim::WindowBehaviour refuses;
  refuses.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(9), refuses);
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Workspace 1 stayed on Main because the replacement workspace could not restore all of its windows");
  desktop.set_window_behaviour(*desktop.window_key(9), {});
  expect_stayed();
  EXPECT_TRUE(rt->parked.contains_key(d));
}

TEST_F(MoveWorkspace, ReplacementThatCannotBeLaidOutUndoesTheMove) {
  desk();
  const auto d = parked_replacement(9);
  const auto recovery = rt->parked.get(d);
  backend->force[d] = ApplyOutcome::Unavailable;
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace 1 stayed on Main because replacement windows could not be laid out");
  backend->force.clear();
  expect_stayed();
  EXPECT_TRUE(rt->parked.contains_key(d));
  EXPECT_EQ(rt->parked.get(d), recovery);
}

TEST_F(MoveWorkspace, CancelWhileRevealingParksTheReplacementAgain) {
  desk();
  const auto d1 = parked_replacement(8);
  const auto d2 = parked_replacement(9);
  const auto r1 = rt->parked.get(d1);
  // The reveal's restore is the move's first apply; the park table is written only at the end.
  backend->after_apply = [&] { cancel->store(true); };
  auto result = move();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "workspace move cancelled");
  backend->after_apply = nullptr;
  EXPECT_TRUE(rt->parked.contains_key(d1));
  EXPECT_TRUE(rt->parked.contains_key(d2));
  EXPECT_EQ(rt->parked.get(d1), r1);
  expect_stayed();
}

}  // namespace
}  // namespace velloran::app::runtime::test
