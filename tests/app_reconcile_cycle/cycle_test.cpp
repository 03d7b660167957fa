// Whole cycles on the simulated desktop: windows open, close and move for real.
#include "support.hpp"

#include <velloran/app/cycle/affinity.hpp>
#include <velloran/app/hud_event.hpp>

#include <chrono>

namespace velloran::app::reconcile_cycle::testing {
namespace {

using namespace std::chrono_literals;

class CycleTest : public CycleFixture {};

TEST_F(CycleTest, NewWindowIsTiledAndTheNextSplitsTheDisplay) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  focus_in_desktop(10, 11);
  build();
  LogCapture log;
  auto first = run();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(frame_of(11), MAIN_VISIBLE);
  EXPECT_TRUE(log.has("workspace 1: bound PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: "
                      "1700000000000 }, window_id: 11 } (com.example.alpha, "));
  EXPECT_EQ(first->failed, 0u);
  ASSERT_TRUE(rt->last_observation);

  desktop.open_window(10, window_spec(12, {300, 300, 500, 400}));
  auto second = run();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(frame_of(11), (Rect{0, 25, 960, 1055}));
  EXPECT_EQ(frame_of(12), (Rect{960, 25, 960, 1055}));
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows().size(), 2u);

  // Nothing changed: nothing is written again.
  const auto applies = backend->applied.size();
  ASSERT_TRUE(run());
  EXPECT_EQ(backend->applied.size(), applies);
}

// An application the observation cannot read keeps its windows unbound: that is said once
// per reason, not every cycle, and again when it reads.
TEST_F(CycleTest, AnUnreadableApplicationIsLoggedOncePerReason) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  build();
  const AppInstanceId alpha{10, 1700000000000};
  auto unreadable = [&](const char* reason) {
    observation::NativeObservation o;
    o.apps.push_back(observation::Unavailable{reason, alpha});
    backend->observation = o;
  };
  LogCapture log;
  const std::string line = "observation: AppInstanceId { pid: 10, launched_at: 1700000000000 } unreadable (";
  unreadable("AXSize settable: AXError(-25202)");
  ASSERT_TRUE(run());
  ASSERT_TRUE(run());
  EXPECT_EQ(log.count(line + "AXSize settable: AXError(-25202))"), 1u);
  unreadable("AX frame was unavailable");
  ASSERT_TRUE(run());
  EXPECT_EQ(log.count(line), 2u);
  backend->observation.reset();
  ASSERT_TRUE(run());
  ASSERT_TRUE(run());
  EXPECT_EQ(log.count("observation: AppInstanceId { pid: 10, launched_at: 1700000000000 } readable again"), 1u);
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows().size(), 1u);
}

TEST_F(CycleTest, ClosedWindowLeavesAndTheRestRetile) {
  desktop.launch(app(10, "alpha", {{11, {0, 25, 600, 500}}, {12, {600, 25, 600, 500}}, {13, {100, 100, 600, 500}}}));
  focus_in_desktop(10, 11);
  build();
  ASSERT_TRUE(run());
  ASSERT_EQ(rt->workspaces.engine(ws(1)).bound_windows().size(), 3u);

  LogCapture log;
  desktop.close_window(*desktop.window_key(13));
  auto after = run();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(log.has("workspace 1: retired slot"));
  const auto left = rt->workspaces.engine(ws(1)).bound_windows();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(frame_of(11), (Rect{0, 25, 960, 1055}));
  EXPECT_EQ(frame_of(12), (Rect{960, 25, 960, 1055}));
}

TEST_F(CycleTest, CancelledCycleMovesNothing) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  build();
  cancel->store(true);
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "workspace operation cancelled");
  EXPECT_EQ(frame_of(11), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(backend->snapshots, 0);
}

TEST_F(CycleTest, CancelDuringParkingEndsTheCycleBeforeObserving) {
  // Two windows of hidden workspace 2 still on screen: the park pass writes their records.
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}, {12, {200, 200, 800, 600}}}));
  build();
  tile(ws(2), wid(10, 11));
  tile(ws(2), wid(10, 12));
  backend->before_parked_write = [this] { cancel->store(true); };
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "workspace operation cancelled");
  EXPECT_EQ(backend->snapshots, 0);
  // The parking already decided is carried out: both windows left the display.
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 12)));
  EXPECT_FALSE(geometry::shows_on(frame_of(11), std::vector<Rect>{MAIN_VISIBLE}));
}

TEST_F(CycleTest, SpaceTransitionDefersTheWholeCycle) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  build();
  LogCapture log;
  macos::spaces::record_space_change(clock);
  clock.advance(400ms);  // settles 300 ms from now
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(log.has("space transition: holding layout for 300ms"));
  ASSERT_TRUE(result->retry_at);
  EXPECT_EQ(*result->retry_at, clock.now() + 300ms);
  EXPECT_EQ(backend->snapshots, 0);
  EXPECT_EQ(frame_of(11), (Rect{100, 100, 800, 600}));

  clock.advance(300ms);
  ASSERT_TRUE(run());
  EXPECT_EQ(frame_of(11), MAIN_VISIBLE);
}

TEST_F(CycleTest, MainScopeReconcilesOnlyTheMainDisplay) {
  plug_side();
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  desktop.launch(app(20, "beta", {{21, {2000, 100, 600, 400}}}));
  focus_in_desktop(10, 11);
  build({}, runtime::ManagedDisplays::Main);
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(frame_of(11), MAIN_VISIBLE);
  // Workspace 6 on the side display is shown but not managed: its window stays.
  EXPECT_EQ(frame_of(21), (Rect{2000, 100, 600, 400}));
  EXPECT_TRUE(rt->workspaces.engine(ws(6)).bound_windows().empty());
}

TEST_F(CycleTest, NewWindowOnAFullscreenWorkspaceRaisesTheHudEvent) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  focus_in_desktop(10, 11);
  build();
  ASSERT_TRUE(run());
  rt->workspaces.deck[ws(1).index()] = workspace::DeckMode::Monocle;
  // One bound window: no event yet even when a window arrives alone.
  auto quiet = run();
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->hud);

  desktop.open_window(10, window_spec(12, {300, 300, 500, 400}));
  auto second = run();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(second->hud);
  // Every tile takes the whole display in the fullscreen layout.
  EXPECT_EQ(frame_of(12), MAIN_VISIBLE);
  EXPECT_EQ(frame_of(11), MAIN_VISIBLE);

  // The next cycle binds nothing new: no event.
  auto third = run();
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->hud);
}

TEST_F(CycleTest, UnrestorableUnownedParkedWindowsNeverStopTiling) {
  // Two parked windows whose workspaces are gone and that refuse to be moved back.
  desktop.launch(app(10, "alpha", {{11, {100, 100, 800, 600}}}));
  auto stuck = app(30, "gamma", {{31, {1919, 1079, 500, 400}}, {32, {1919, 1079, 500, 400}}});
  for (auto& w : stuck.windows) w.behaviour.position_settable = false;
  desktop.launch(stuck);
  focus_in_desktop(10, 11);
  std::unordered_map<PhysicalWindowId, Rect> parked{{wid(30, 31), {10, 40, 500, 400}},
                                                    {wid(30, 32), {20, 50, 500, 400}}};
  build({}, runtime::ManagedDisplays::Both, parked);
  LogCapture log;
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  // The visible window is tiled all the same; the two count as retries and are logged.
  EXPECT_EQ(frame_of(11), MAIN_VISIBLE);
  EXPECT_GE(result->failed, 2u);
  EXPECT_TRUE(log.has("Recovery pending for 2 unowned parked window(s)"));
  // The next cycle comes when their back-off ends.
  ASSERT_TRUE(result->retry_at);
  EXPECT_GT(*result->retry_at, clock.now());
  EXPECT_TRUE(rt->parked.contains_key(wid(30, 31)));

  // Inside the back-off they are not written again, and still count.
  const auto moved_before = log.count("restore: ");
  auto again = run();
  ASSERT_TRUE(again) << again.error();
  EXPECT_GE(again->failed, 2u);
  EXPECT_EQ(log.count("restore: "), moved_before);
}

}  // namespace
}  // namespace velloran::app::reconcile_cycle::testing

namespace velloran::app::reconcile_cycle::testing {
namespace {

class FocusFollowTest : public CycleFixture {};

TEST_F(FocusFollowTest, FocusOnAHiddenWorkspaceSwitchesToIt) {
  desktop.launch(app(10, "alpha", {{11, {0, 25, 1920, 1055}}}));
  desktop.launch(app(20, "beta", {{21, {3000, 2000, 600, 400}}}));
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(4), wid(20, 21));
  rt->parked.insert(wid(20, 21), {100, 100, 600, 400}, std::nullopt);
  focus_in_desktop(20, 21);
  LogCapture log;
  auto result = run();
  EXPECT_TRUE(log.has(fmt::format("focus follow: Some({}) (frontmost Some({})) -> workspace 4 (",
                                  wid(20, 21), AppInstanceId{20, LAUNCH_MS})));
  ASSERT_TRUE(result) << result.error();
  const auto shown = rt->visible_workspaces(outputs());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].workspace, ws(4));
}

TEST_F(FocusFollowTest, PinnedFocusedWindowNeverSwitches) {
  desktop.launch(app(10, "alpha", {{11, {0, 25, 1920, 1055}}}));
  desktop.launch(app(20, "beta", {{21, {200, 200, 600, 400}}}));
  build();
  tile(ws(1), wid(10, 11));
  rt->workspaces.float_window(wid(20, 21), ws(4), workspace::FloatOrigin{});
  rt->workspaces.pin(wid(20, 21));
  focus_in_desktop(20, 21);
  LogCapture log;
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(log.has("focus follow: "));
  EXPECT_EQ(rt->visible_workspaces(outputs())[0].workspace, ws(1));
}

// Unplugging the display whose window had the focus: the display left keeps showing its own
// workspace; only a focus moved afterwards to that window's workspace brings it there.
TEST_F(FocusFollowTest, AFocusLeftOnAnUnpluggedDisplayDoesNotTakeTheOtherToItsWorkspace) {
  plug_side();
  desktop.launch(app(10, "alpha", {{11, {0, 25, 1920, 1055}}}));
  desktop.launch(app(20, "beta", {{21, {1920, 0, 1280, 800}}}));
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(6), wid(20, 21), SIDE_VISIBLE);
  focus_in_desktop(20, 21);
  ASSERT_TRUE(run());
  ASSERT_EQ(rt->visible_workspaces(outputs()).size(), 2u);

  desktop.unplug_display(test_support::wide_desk::side_display().number);
  LogCapture log;
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(run());
  EXPECT_FALSE(log.has("focus follow: "));
  ASSERT_EQ(rt->visible_workspaces(outputs()).size(), 1u);
  EXPECT_EQ(rt->visible_workspaces(outputs())[0].workspace, ws(1));
  // The HUD shown there marks 1, and lists the gone display's 6 beside it; also for an event
  // about 6 that started on the gone display.
  for (const auto& [about, origin] : {std::pair{ws(1), std::optional<WorkspaceId>{}}, std::pair{ws(6), std::optional{ws(6)}}}) {
    const auto hud = rt->hud_for(about, velloran::app::hud_event::SHOWN_WORKSPACE, false, origin, outputs());
    ASSERT_EQ(hud.displays.size(), 1u);
    EXPECT_EQ(hud.displays[0].active, ws(1)) << about.text();
    EXPECT_FALSE(hud.displays[0].previous) << about.text();
    std::vector<WorkspaceId> listed;
    for (const auto& w : hud.displays[0].workspaces) listed.push_back(w.workspace);
    EXPECT_EQ(listed, (std::vector<WorkspaceId>{ws(1), ws(6)})) << about.text();
  }

  // The user goes to the window after all.
  focus_in_desktop(10, 11);
  ASSERT_TRUE(run());
  focus_in_desktop(20, 21);
  ASSERT_TRUE(run());
  EXPECT_TRUE(log.has("focus follow: "));
  EXPECT_EQ(rt->visible_workspaces(outputs())[0].workspace, ws(6));
}

}  // namespace
}  // namespace velloran::app::reconcile_cycle::testing
