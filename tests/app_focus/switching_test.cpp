#include "support.hpp"

#include <velloran/app/hud_event.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::focus::testing {
namespace {

using namespace std::chrono_literals;
using config::choices::MouseFollowsFocus;

// Workspace 1 (shown) tiles alpha's two windows, workspace 2 (hidden) tiles beta's first.
class SwitchTest : public RuntimeFixture {
 protected:
  void SetUp() override { arrange(); }

  void arrange(config::Config config = {}) {
    build(std::move(config));
    tile(ws(1), A11);
    tile(ws(1), A12);
    tile(ws(2), B21);
    focus_in_desktop(10, 11);
  }

  std::optional<WorkspaceId> shown() const {
    auto visible = rt->visible_workspaces(outputs);
    if (visible.empty()) return std::nullopt;
    return visible.front().workspace;
  }
  // More than the sliver a parked window leaves in a corner.
  bool on_screen(std::uint32_t number) const {
    auto f = desktop.window(*desktop.window_key(number))->server_frame;
    double across = std::min(f.x + f.width, 1920.0) - std::max(f.x, 0.0);
    double down = std::min(f.y + f.height, 1080.0) - std::max(f.y, 0.0);
    return across > 20 && down > 20;
  }
  std::expected<CycleStatus, std::string> go(int n, bool repeat = false, std::uint8_t pointer = POINTER_STAYS) {
    return rt->switch_with(ws(n), outputs, cancel, repeat, pointer);
  }

  const PhysicalWindowId A11 = wid(10, 11);
  const PhysicalWindowId A12 = wid(10, 12);
  const PhysicalWindowId B21 = wid(20, 21);
  const PhysicalWindowId B22 = wid(20, 22);
};

TEST_F(SwitchTest, SwitchParksTheOutgoingAndRevealsTheIncoming) {
  auto there = go(2);
  ASSERT_TRUE(there) << there.error();
  EXPECT_EQ(shown(), ws(2));
  EXPECT_TRUE(rt->parked.contains_key(A11));
  EXPECT_TRUE(rt->parked.contains_key(A12));
  EXPECT_FALSE(on_screen(11));
  EXPECT_FALSE(on_screen(12));
  EXPECT_EQ(macos::focused_window(services), B21);
  ASSERT_TRUE(there->hud);
  EXPECT_EQ(there->hud->kind, hud_event::SHOWN_WORKSPACE);
  EXPECT_EQ(rt->focus.current_workspace, ws(2));
  // The outgoing focus is remembered for the way back.
  EXPECT_EQ(rt->workspaces.preferred_focus(ws(1)), A11);

  auto back = go(1);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(shown(), ws(1));
  EXPECT_FALSE(rt->parked.contains_key(A11));
  EXPECT_FALSE(rt->parked.contains_key(A12));
  EXPECT_TRUE(on_screen(11));
  EXPECT_TRUE(rt->parked.contains_key(B21));
  EXPECT_EQ(macos::focused_window(services), A11);
  EXPECT_EQ(rt->focus.previous_workspace, ws(2));
}

TEST_F(SwitchTest, LateRevealKeepsTheOutgoingWorkspace) {
  ASSERT_TRUE(go(2));
  sim::WindowBehaviour slow;
  slow.settle_after = 500ms;  // the window server shows the move only after 500 ms
  desktop.set_window_behaviour(*desktop.window_key(11), slow);

  base::Instant before = clock.now();
  auto back = go(1);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "Workspace 1 stayed inactive because its windows did not finish restoring");
  EXPECT_GE(clock.now().saturating_since(before), 300ms);
  EXPECT_EQ(shown(), ws(2));
  // Rolled back: the incoming windows are parked again, the outgoing one stays.
  EXPECT_TRUE(rt->parked.contains_key(A11));
  EXPECT_TRUE(rt->parked.contains_key(A12));
  EXPECT_FALSE(rt->parked.contains_key(B21));
  EXPECT_TRUE(on_screen(21));
}

TEST_F(SwitchTest, WindowGoneDuringTheSwitchIsForgotten) {
  ASSERT_TRUE(go(2));
  desktop.close_window(*desktop.window_key(12));
  auto back = go(1);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(rt->workspaces.windows(ws(1)), (std::vector<PhysicalWindowId>{A11}));
  EXPECT_FALSE(rt->parked.contains_key(A12));
  EXPECT_EQ(shown(), ws(1));
}

TEST_F(SwitchTest, RefusedRestoreRollsBack) {
  ASSERT_TRUE(go(2));
  sim::WindowBehaviour stuck;
  stuck.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(12), stuck);
  auto back = go(1);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "Workspace 1 could not restore all of its windows");
  EXPECT_EQ(shown(), ws(2));
  EXPECT_TRUE(rt->parked.contains_key(A11));
  EXPECT_FALSE(on_screen(11));
  EXPECT_TRUE(on_screen(21));
}

TEST_F(SwitchTest, CancelWhileParkingRestoresParkedAndReparksIncoming) {
  ASSERT_TRUE(go(2));
  ASSERT_TRUE(go(1));
  ASSERT_TRUE(rt->parked.contains_key(B21));

  bool laid_out = false;
  hooks->after_apply = [&] { laid_out = true; };
  // The first outgoing window's park writes the parked file; the cancel arrives then.
  hooks->after_parked_write = [&] {
    if (laid_out) cancel->store(true);
  };
  auto there = go(2);
  ASSERT_FALSE(there);
  EXPECT_EQ(there.error(), "workspace switch cancelled");
  EXPECT_EQ(shown(), ws(1));
  EXPECT_FALSE(rt->parked.contains_key(A11));
  EXPECT_FALSE(rt->parked.contains_key(A12));
  EXPECT_TRUE(on_screen(11));
  EXPECT_TRUE(on_screen(12));
  EXPECT_TRUE(rt->parked.contains_key(B21));
  EXPECT_FALSE(on_screen(21));
}

TEST_F(SwitchTest, CancelBeforeRevealChangesNothing) {
  ASSERT_TRUE(go(2));
  cancel->store(true);
  auto back = go(1);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "workspace switch cancelled");
  EXPECT_EQ(shown(), ws(2));
  EXPECT_TRUE(rt->parked.contains_key(A11));
}

TEST_F(SwitchTest, WindowsSetAsideWhileAwayAreReleased) {
  rt->workspaces.float_window(B22, ws(2), workspace::residency::FloatOrigin::Manual);
  desktop.set_hidden(20, true);
  auto there = go(2);
  ASSERT_TRUE(there) << there.error();
  EXPECT_EQ(shown(), ws(2));
  // The hidden tile left the layout; the hidden floating window stays but is not focused.
  EXPECT_EQ(rt->workspaces.windows(ws(2)), (std::vector<PhysicalWindowId>{B22}));
  EXPECT_NE(macos::focused_window(services), B22);
  EXPECT_EQ(hooks->focus_calls, 0);
}

TEST_F(SwitchTest, RepeatSwitchCyclesTilesAndKeepsALoneOne) {
  ASSERT_TRUE(go(1, true));
  EXPECT_EQ(macos::focused_window(services), A12);
  ASSERT_TRUE(go(1, true));
  EXPECT_EQ(macos::focused_window(services), A11);
  EXPECT_EQ(rt->workspaces.preferred_focus(ws(1)), A11);

  // Without repeat_cycles the focus stays.
  ASSERT_TRUE(go(1, false));
  EXPECT_EQ(macos::focused_window(services), A11);

  ASSERT_TRUE(go(2));
  auto again = go(2, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(macos::focused_window(services), B21);
  ASSERT_TRUE(again->hud);
  EXPECT_EQ(again->hud->workspace, ws(2));
}

TEST_F(SwitchTest, FailedEntryFocusStillSwitches) {
  front.held = 10;  // alpha stays in front whatever is asked
  auto there = go(2);
  ASSERT_TRUE(there) << there.error();
  EXPECT_EQ(shown(), ws(2));
  EXPECT_TRUE(rt->parked.contains_key(A11));
}

TEST_F(SwitchTest, EmptyWorkspaceFocusesNothingAndThePointerGoesToTheDisplay) {
  config::Config config;
  config.mouse_follows_focus = MouseFollowsFocus::Window;
  arrange(config);
  desktop.move_pointer({5, 5});
  auto there = go(3, false, POINTER_FOLLOWS);
  ASSERT_TRUE(there) << there.error();
  EXPECT_EQ(shown(), ws(3));
  EXPECT_EQ(warps(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{960, 552}}));
  EXPECT_FALSE(on_screen(11));
}

TEST_F(SwitchTest, UnconfiguredWorkspaceIsRefused) {
  auto there = go(15);
  ASSERT_FALSE(there);
  EXPECT_EQ(there.error(), "Workspace E is not configured");
}

TEST_F(SwitchTest, EntryFocusPrefersObservedThenFloatThenRememberedThenFirst) {
  struct Case {
    const char* name;
    std::optional<PhysicalWindowId> observed;
    bool prefer;
    std::optional<PhysicalWindowId> remembered;
    PhysicalWindowId focused;
  };
  const Case cases[] = {
      {"observed among candidates", A12, true, A11, A12},
      {"observed not preferred", A12, false, A11, A11},
      {"remembered", std::nullopt, true, A12, A12},
      {"first", B21, true, std::nullopt, A11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arrange();
    if (c.remembered) rt->workspaces.remember_focus(ws(1), *c.remembered);
    auto entry = rt->focus_workspace_entry(ws(1), {A11, A12}, c.observed, std::nullopt, c.prefer);
    ASSERT_TRUE(entry.focused());
    EXPECT_EQ(*entry.focused(), c.focused);
  }
  arrange();
  EXPECT_EQ(rt->focus_workspace_entry(ws(3), {}, A11, std::nullopt, true), EntryFocus{EntryFocus::Empty{}});
  front.held = 20;
  EXPECT_EQ(rt->focus_workspace_entry(ws(1), {A11}, B21, std::nullopt, true), EntryFocus{EntryFocus::Failed{}});
  // Observed outside: the tracker expects the observation again.
  ASSERT_TRUE(std::holds_alternative<Expecting>(rt->focus.state));
  EXPECT_EQ(std::get<Expecting>(rt->focus.state).expectation.window, B21);
}

}  // namespace
}  // namespace velloran::app::focus::testing

namespace velloran::app::focus::testing {
namespace {

class FocusedLookupTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    build();
    tile(ws(1), wid(10, 11));
    tile(ws(1), wid(10, 12));
    rt->workspaces.float_window(wid(20, 21), ws(1), workspace::residency::FloatOrigin::Manual);
    tile(ws(2), wid(20, 22));
  }
};

TEST_F(FocusedLookupTest, CycleFocusWrapsThroughTheWorkspaceWindows) {
  // Tiles in layout order, then the floating window.
  ASSERT_EQ(rt->workspaces.windows(ws(1)), (std::vector<PhysicalWindowId>{wid(10, 11), wid(10, 12), wid(20, 21)}));
  struct Case {
    const char* name;
    std::pair<std::int32_t, std::uint32_t> from;
    bool backward;
    PhysicalWindowId to;
  };
  const Case cases[] = {
      {"forward", {10, 11}, false, wid(10, 12)},
      {"forward wraps", {20, 21}, false, wid(10, 11)},
      {"backward wraps", {10, 11}, true, wid(20, 21)},
      {"backward", {10, 12}, true, wid(10, 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt->focus.state = Idle{};
    focus_in_desktop(c.from.first, c.from.second);
    auto cycled = rt->cycle_focus_by(outputs, cancel, c.backward);
    ASSERT_TRUE(cycled) << cycled.error();
    EXPECT_EQ(macos::focused_window(services), c.to);
  }
}

TEST_F(FocusedLookupTest, FocusedLookupsReportWhyTheyFail) {
  focus_in_desktop(20, 22);  // tiled on hidden workspace 2
  auto owner = rt->focused_owner_workspace(outputs, cancel);
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), "Focused window is not on an active workspace");

  focus_in_desktop(20, 21);  // floating on shown workspace 1
  owner = rt->focused_owner_workspace(outputs, cancel);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(*owner, (std::pair{wid(20, 21), ws(1)}));
  // Only tiles count for the active workspace; without adopting no cycle runs.
  auto active = rt->focused_active_workspace(outputs, cancel, false);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error(), "Focused window is not managed by Velloran");

  desktop.set_focused_window(20, std::nullopt);
  owner = rt->focused_owner_workspace(outputs, cancel);
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), "Focused window is unavailable");
}

TEST_F(FocusedLookupTest, EmptyWorkspaceChoiceIsNotedOnlyWhenFocusStaysElsewhere) {
  rt->config.labs.empty_workspace_focus = true;
  outputs = two_displays();
  rt->displays.current = outputs;
  focus_in_desktop(10, 11);  // on workspace 1, main display
  // Workspace 6 (side display, empty) is the current one.
  rt->focus.current_workspace = ws(6);
  rt->note_workspace_choice(ws(6), outputs);
  ASSERT_TRUE(rt->focus.choice);
  EXPECT_EQ(*rt->focus.choice, (WorkspaceChoice{wid(10, 11), ws(6)}));
  EXPECT_TRUE(rt->empty_choice_stands(wid(10, 11)));
  EXPECT_EQ(rt->current_focus(), std::nullopt);

  // A workspace with windows is no empty choice.
  rt->focus.current_workspace = ws(1);
  rt->note_workspace_choice(ws(1), outputs);
  EXPECT_FALSE(rt->focus.choice);
}

}  // namespace
}  // namespace velloran::app::focus::testing
