#include "support.hpp"

#include <velloran/macos/snapshot.hpp>

#include <chrono>

namespace velloran::app::focus::testing {
namespace {

using namespace std::chrono_literals;
using config::choices::MouseFollowsFocus;
using navigation::Direction;

class FocusRuntimeTest : public RuntimeFixture {};

TEST_F(FocusRuntimeTest, FocusTileRecordsTheRequestAndTheWorkspace) {
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(1), wid(10, 12));
  tile(ws(2), wid(20, 21));
  focus_in_desktop(20, 21);
  rt->focus.current_workspace = ws(2);

  base::Instant before = clock.now();
  ASSERT_TRUE(rt->focus_tile(wid(20, 21), wid(10, 12), outputs, POINTER_STAYS));

  EXPECT_EQ(macos::frontmost_application(services), (AppInstanceId{10, LAUNCH_MS}));
  EXPECT_EQ(macos::focused_window(services), wid(10, 12));
  ASSERT_TRUE(std::holds_alternative<Pending>(rt->focus.state));
  const auto& pending = std::get<Pending>(rt->focus.state);
  EXPECT_EQ(pending.target, wid(10, 12));
  EXPECT_EQ(pending.explained, (std::vector<std::optional<PhysicalWindowId>>{wid(20, 21)}));
  // The settling window starts once the application is in front, here at once.
  EXPECT_EQ(pending.requested_at, before);
  const auto& engine = rt->workspaces.engine(ws(1));
  EXPECT_EQ(engine.insertion_focus, engine.slot_for_window(wid(10, 12)));
  EXPECT_EQ(rt->focus.current_workspace, ws(1));
  EXPECT_EQ(rt->focus.previous_workspace, ws(2));
}

TEST_F(FocusRuntimeTest, UnconfirmedFocusFailsAndLeavesTheTrackerAlone) {
  build();
  tile(ws(1), wid(10, 11));
  focus_in_desktop(20, 21);
  front.held = 20;  // the application never comes to the front

  base::Instant before = clock.now();
  auto focused = rt->focus_tile(std::nullopt, wid(10, 11), outputs, POINTER_STAYS);
  ASSERT_FALSE(focused);
  EXPECT_EQ(focused.error(), "Target window could not be focused");
  EXPECT_EQ(clock.now().saturating_since(before), 200ms);
  EXPECT_EQ(front.activations, 4);  // the first request and three re-sends
  EXPECT_TRUE(std::holds_alternative<Idle>(rt->focus.state));
  EXPECT_FALSE(rt->focus.current_workspace);
  EXPECT_FALSE(rt->workspaces.engine(ws(1)).insertion_focus);
}

TEST_F(FocusRuntimeTest, FocusTileOnFullscreenWorkspaceSettlesAndRemembersIt) {
  build();
  tile(ws(3), wid(10, 11));
  tile(ws(3), wid(10, 12));
  rt->workspaces.deck[ws(3).index()] = workspace::DeckMode::Monocle;
  rt->focus.fullscreen_awaiting_focus = {ws(3), ws(4)};

  ASSERT_TRUE(rt->focus_tile(std::nullopt, wid(10, 12), outputs, POINTER_STAYS));
  EXPECT_EQ(rt->focus.fullscreen_awaiting_focus, (std::unordered_set<WorkspaceId>{ws(4)}));
  EXPECT_EQ(rt->workspaces.preferred_focus(ws(3)), wid(10, 12));
  // The remembered focus went to the state writer.
  EXPECT_EQ(rt->saved_state, rt->workspaces.state());
}

TEST_F(FocusRuntimeTest, FocusWindowFrameFallsBackInOrder) {
  config::Config config;
  config.spacing.single_window_max_width = 1000;
  build(config);
  tile(ws(1), wid(10, 11));
  tile(ws(1), wid(10, 12));

  // Applied frames win.
  rt->applied_frames[0][wid(10, 11)] = cycle::readback::AppliedFrame{Rect{1, 2, 3, 4}, clock.now()};
  EXPECT_EQ(rt->focus_window_frame(wid(10, 11), ws(1), MAIN_VISIBLE), (Rect{1, 2, 3, 4}));

  // Then the engine's placements on the display.
  auto placed = rt->workspaces.engine(ws(1)).placements(rt->settings_for(MAIN_VISIBLE, 2));
  std::optional<Rect> expected;
  for (const auto& p : placed) {
    if (p.window == wid(10, 12)) expected = p.frame;
  }
  ASSERT_TRUE(expected);
  EXPECT_EQ(rt->focus_window_frame(wid(10, 12), ws(1), MAIN_VISIBLE), expected);

  // In fullscreen layout every tile gets the capped, centred usable area.
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  EXPECT_EQ(rt->focus_window_frame(wid(10, 12), ws(1), MAIN_VISIBLE), (Rect{460, 25, 1000, 1055}));

  // Not tiled there: the window server's frame, then nothing for a window that is gone.
  EXPECT_EQ(rt->focus_window_frame(wid(20, 21), ws(1), MAIN_VISIBLE), (Rect{300, 300, 700, 500}));
  EXPECT_EQ(rt->focus_window_frame(wid(20, 99), ws(1), MAIN_VISIBLE), std::nullopt);
}

TEST_F(FocusRuntimeTest, PointerFollowsFocusOnlyWhenAllowed) {
  struct Case {
    const char* name;
    MouseFollowsFocus mode;
    std::uint8_t pointer;
    platform::cg::Location at;
    bool button_down;
    std::optional<Rect> target;
    std::optional<std::pair<std::int32_t, std::int32_t>> warped;
  };
  const Rect target{100, 100, 400, 300};
  const Case cases[] = {
      {"setting off", MouseFollowsFocus::Off, 1, {5, 5}, false, target, std::nullopt},
      {"pointer stays", MouseFollowsFocus::Window, 2, {5, 5}, false, target, std::nullopt},
      {"button down", MouseFollowsFocus::Window, 1, {5, 5}, true, target, std::nullopt},
      {"window mode, already inside", MouseFollowsFocus::Window, 1, {100, 399}, false, target, std::nullopt},
      {"window mode, on the far edge", MouseFollowsFocus::Window, 1, {500, 200}, false, target, std::pair{300, 250}},
      {"display mode, already on the display", MouseFollowsFocus::Display, 1, {1800, 900}, false, target,
       std::nullopt},
      {"display mode, from the other display", MouseFollowsFocus::Display, 1, {2500, 300}, false, target,
       std::pair{300, 250}},
      {"display mode, no target", MouseFollowsFocus::Display, 1, {2500, 300}, false, std::nullopt,
       std::pair{960, 552}},
      {"any other policy follows", MouseFollowsFocus::Window, 7, {5, 5}, false, target, std::pair{300, 250}},
  };
  outputs = two_displays();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.mouse_follows_focus = c.mode;
    build(config);
    clear_warps();
    desktop.move_pointer(c.at);
    desktop.set_button(platform::cg::MouseButton::Right, c.button_down);
    rt->follow_pointer_to(c.pointer, "MAIN", MAIN_VISIBLE, c.target, outputs);
    desktop.set_button(platform::cg::MouseButton::Right, false);
    if (c.warped) {
      ASSERT_EQ(warps().size(), 1u);
      EXPECT_EQ(warps()[0], *c.warped);
      EXPECT_EQ(desktop.pointer_location(), (platform::cg::Location{double(c.warped->first), double(c.warped->second)}));
      EXPECT_EQ(rt->pointer_warp, (runtime::PointerWarp{c.warped->first, c.warped->second}));
    } else {
      EXPECT_TRUE(warps().empty());
      EXPECT_FALSE(rt->pointer_warp);
    }
  }
}

TEST_F(FocusRuntimeTest, PointerAimsAtTheDisplayHoldingTheTarget) {
  config::Config config;
  config.mouse_follows_focus = MouseFollowsFocus::Display;
  outputs = two_displays();
  build(config);
  // Named the main display, but the frame lies on the side one, where the pointer is.
  desktop.move_pointer({2000, 100});
  rt->follow_pointer_to(1, "MAIN", MAIN_VISIBLE, Rect{2000, 50, 400, 400}, outputs);
  EXPECT_TRUE(warps().empty());

  // A failed warp is silent and leaves no memo.
  desktop.set_warp_fails(true);
  desktop.move_pointer({10, 500});
  rt->follow_pointer_to(1, "MAIN", MAIN_VISIBLE, Rect{2000, 50, 400, 400}, outputs);
  EXPECT_EQ(warps(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{2200, 250}}));
  EXPECT_EQ(desktop.pointer_location(), (platform::cg::Location{10, 500}));
  EXPECT_FALSE(rt->pointer_warp);
}

TEST_F(FocusRuntimeTest, PointerForWorkspaceFollowsWindowOrEmptyWorkspace) {
  config::Config config;
  config.mouse_follows_focus = MouseFollowsFocus::Window;
  build(config);
  tile(ws(1), wid(10, 11));
  rt->applied_frames[0][wid(10, 11)] = cycle::readback::AppliedFrame{Rect{200, 200, 200, 100}, clock.now()};

  rt->follow_pointer_for_workspace(1, ws(1), MAIN_VISIBLE, EntryFocus{EntryFocus::Failed{}}, outputs);
  EXPECT_TRUE(warps().empty());
  rt->follow_pointer_for_workspace(1, ws(1), MAIN_VISIBLE, EntryFocus{EntryFocus::Focused{wid(10, 11)}}, outputs);
  // An empty workspace aims at its display; from the menu bar the pointer is outside it.
  desktop.move_pointer({5, 5});
  rt->follow_pointer_for_workspace(1, ws(2), MAIN_VISIBLE, EntryFocus{EntryFocus::Empty{}}, outputs);
  EXPECT_EQ(warps(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{300, 250}, {960, 552}}));
}

TEST_F(FocusRuntimeTest, CurrentFocusHonoursAStandingEmptyChoice) {
  config::Config config;
  config.labs.empty_workspace_focus = true;
  build(config);
  tile(ws(1), wid(10, 11));
  focus_in_desktop(10, 11);
  // Workspace 2 is empty and the front of the main lane.
  rt->workspaces.switch_on("MAIN", ws(2), true, ws(1));
  rt->focus.current_workspace = ws(2);
  rt->focus.choice = WorkspaceChoice{wid(10, 11), ws(2)};

  EXPECT_TRUE(rt->empty_choice_stands(wid(10, 11)));
  EXPECT_EQ(rt->current_focus(), std::nullopt);
  EXPECT_TRUE(rt->focus.choice);

  struct Case {
    const char* name;
    std::function<void(WorkspaceRuntime&)> change;
  };
  const Case cases[] = {
      {"switch off", [](WorkspaceRuntime& r) { r.config.labs.empty_workspace_focus = false; }},
      {"focus moved", [](WorkspaceRuntime& r) { r.focus.choice->window = wid(20, 21); }},
      {"another current workspace", [](WorkspaceRuntime& r) { r.focus.current_workspace = ws(3); }},
      {"workspace got a window", [](WorkspaceRuntime& r) {
         r.workspaces.adopt_tile(wid(20, 22), ws(2), false, MAIN_VISIBLE, std::nullopt);
       }},
      {"not in front anywhere", [](WorkspaceRuntime& r) { r.workspaces.switch_on("MAIN", ws(1), true, ws(2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(config);
    tile(ws(1), wid(10, 11));
    rt->workspaces.switch_on("MAIN", ws(2), true, ws(1));
    rt->focus.current_workspace = ws(2);
    rt->focus.choice = WorkspaceChoice{wid(10, 11), ws(2)};
    c.change(*rt);
    EXPECT_FALSE(rt->empty_choice_stands(wid(10, 11)));
    EXPECT_EQ(rt->current_focus(), wid(10, 11));
    EXPECT_FALSE(rt->focus.choice);
  }
}

TEST_F(FocusRuntimeTest, CurrentFocusAnswersTheSettlingTarget) {
  build();
  focus_in_desktop(20, 21);
  rt->focus.request(clock.now(), wid(10, 11), wid(20, 21));
  EXPECT_EQ(rt->current_focus(), wid(10, 11));
  clock.advance(250ms);
  EXPECT_EQ(rt->current_focus(), wid(20, 21));
  EXPECT_TRUE(std::holds_alternative<Idle>(rt->focus.state));
}

TEST_F(FocusRuntimeTest, FocusTargetAmongTiles) {
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(1), wid(10, 12));
  auto placed = rt->workspaces.engine(ws(1)).placements(rt->settings_for(MAIN_VISIBLE, 2));
  ASSERT_EQ(placed.size(), 2u);
  // Two tiles side by side: 11 on the left.
  ASSERT_LT(placed[0].frame.x, placed[1].frame.x);
  const auto left = *placed[0].window;
  const auto right = *placed[1].window;
  EXPECT_EQ(rt->focus_target(left, Direction::Right, outputs), right);
  EXPECT_EQ(rt->focus_target(right, Direction::Left, outputs), left);
  EXPECT_EQ(rt->focus_target(left, Direction::Left, outputs), std::nullopt);

  // Fullscreen layout steps through the windows, and falls back to navigation at the ends.
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  auto order = rt->workspaces.engine(ws(1)).bound_windows();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(rt->focus_target(order[0], Direction::Down, outputs), order[1]);
  EXPECT_EQ(rt->focus_target(order[1], Direction::Up, outputs), order[0]);
  EXPECT_EQ(rt->focus_target(order[0], Direction::Left, outputs),
            [&] {
              auto tiles = rt->navigation_tiles_for(rt->visible_workspaces(outputs));
              const auto* hit = navigation::target(tiles, order[0], Direction::Left);
              return hit ? std::optional(hit->window) : std::nullopt;
            }());
}

TEST_F(FocusRuntimeTest, FocusTargetFromNoTile) {
  outputs = two_displays();
  build();
  tile(ws(1), wid(10, 11));  // main display
  rt->workspaces.adopt_tile(wid(10, 12), ws(6), false, rt->settings_for(SIDE_VISIBLE, 2).canvas(), std::nullopt);

  // A floating window on the main display goes right onto the side display's tile.
  desktop.set_window_frame(*desktop.window_key(21), {50, 50, 100, 100});
  EXPECT_EQ(rt->focus_target(wid(20, 21), Direction::Right, outputs), wid(10, 12));

  // A parked source, or none: from the display of the current workspace.
  rt->focus.current_workspace = ws(6);
  EXPECT_EQ(rt->focus_target(std::nullopt, Direction::Left, outputs), wid(10, 11));
  rt->parked.insert(wid(20, 21), Rect{50, 50, 100, 100}, std::nullopt);
  EXPECT_EQ(rt->focus_target(wid(20, 21), Direction::Left, outputs), wid(10, 11));
}

}  // namespace
}  // namespace velloran::app::focus::testing
