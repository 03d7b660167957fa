// The cycle's passes one at a time: parking hidden workspaces, stranded windows, routing,
// the placement filter and the focus steps.
#include "support.hpp"

#include <velloran/app/cycle/affinity.hpp>
#include <velloran/app/reconcile_cycle/needs_application.hpp>

#include <chrono>

namespace velloran::app::reconcile_cycle::testing {
namespace {

using namespace std::chrono_literals;
using cycle::affinity::FrozenAffinityPolicy;
using cycle::affinity::FrozenWindowAffinity;

class PassTest : public CycleFixture {
 protected:
  live::FrameMap all_frames() {
    return macos::ax::window_server_frame_map(services.window_server, false).value_or(live::FrameMap{});
  }
  std::vector<runtime::ResolvedWorkspace> visible() { return rt->visible_workspaces(outputs()); }
  std::optional<WorkspaceId> park(std::uint64_t& retries) {
    return rt->park_inactive(visible(), outputs(), std::nullopt, all_frames(), cancel, retries);
  }
};

TEST_F(PassTest, HiddenWindowsAreRecordedInOneWriteThenParkedBackToFront) {
  // Front to back: 11, 12, 13.
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}, {12, {200, 200, 600, 400}}, {13, {300, 300, 600, 400}}}));
  build();
  tile(ws(2), wid(10, 11));
  tile(ws(2), wid(10, 12));
  tile(ws(2), wid(10, 13));
  LogCapture log;
  std::uint64_t retries = 0;
  park(retries);
  EXPECT_EQ(retries, 0u);
  EXPECT_EQ(backend->parked_writes, 1);
  const auto text = log.text();
  const auto at = [&](std::uint32_t n) {
    return text.find(fmt::format("park inactive: {} (workspace 2)", wid(10, n)));
  };
  ASSERT_NE(at(13), std::string::npos);
  EXPECT_LT(at(13), at(12));
  EXPECT_LT(at(12), at(11));
  for (std::uint32_t n : {11u, 12u, 13u}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(rt->parked.contains_key(wid(10, n)));
    EXPECT_FALSE(geometry::shows_on(frame_of(n), std::vector<Rect>{MAIN_VISIBLE}));
  }
  EXPECT_EQ(*rt->parked.get(wid(10, 12)), (Rect{200, 200, 600, 400}));
}

TEST_F(PassTest, FailedParkedWriteMovesNothing) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}, {12, {200, 200, 600, 400}}}));
  build();
  tile(ws(3), wid(10, 11));
  tile(ws(3), wid(10, 12));
  backend->parked_error = "disk full";
  LogCapture log;
  std::uint64_t retries = 0;
  park(retries);
  EXPECT_EQ(retries, 2u);
  EXPECT_TRUE(log.has("failed to persist parked windows: disk full"));
  EXPECT_TRUE(rt->parked.empty());
  EXPECT_EQ(frame_of(11), (Rect{100, 100, 600, 400}));
  EXPECT_EQ(frame_of(12), (Rect{200, 200, 600, 400}));
}

TEST_F(PassTest, HiddenWindowAlreadyOffScreenIsSkipped) {
  desktop.launch(app(10, "alpha", {{11, {3000, 100, 600, 400}}}));
  build();
  tile(ws(2), wid(10, 11));
  LogCapture log;
  std::uint64_t retries = 0;
  park(retries);
  EXPECT_TRUE(log.has(fmt::format("park skip: {} already off-screen at {}", wid(10, 11), Rect{3000, 100, 600, 400})));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_EQ(backend->parked_writes, 0);
}

TEST_F(PassTest, StrandedFloatingWindowIsNudgedInsideItsDisplay) {
  struct Case {
    const char* name;
    sim::Frame frame;
    Rect expected;
  };
  const Case cases[] = {
      {"right of the display", {2500, 300, 900, 500}, {1020, 300, 900, 500}},
      {"wider than the display", {-2500, 300, 2000, 500}, {0, 300, 2000, 500}},
      {"below the display", {100, 1500, 900, 500}, {100, 580, 900, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.launch(app(10, "alpha", {{11, c.frame}}));
    build();
    rt->workspaces.float_window(wid(10, 11), ws(1), workspace::FloatOrigin{});
    LogCapture log;
    std::uint64_t retries = 0;
    rt->recover_stranded_visible(visible(), outputs(), all_frames(), cancel, retries);
    EXPECT_EQ(frame_of(11), c.expected);
    EXPECT_EQ(retries, 0u);
    EXPECT_TRUE(log.has("recover stranded floating"));
    desktop.quit(10);
  }
}

TEST_F(PassTest, StrandedTileIsPutBackAloneAndNeighboursStay) {
  desktop.launch(app(10, "alpha", {{11, {0, 25, 960, 1055}}, {12, {960, 25, 960, 1055}}}));
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(1), wid(10, 12));
  // The second tile's centre lies 5 points right of every screen.
  desktop.set_window_frame(*desktop.window_key(12), {1445, 25, 960, 1055});
  LogCapture log;
  std::uint64_t retries = 0;
  rt->recover_stranded_visible(visible(), outputs(), all_frames(), cancel, retries);
  EXPECT_TRUE(log.has(fmt::format("recover stranded tiled {} on workspace 1 from", wid(10, 12))));
  EXPECT_EQ(frame_of(12), (Rect{960, 25, 960, 1055}));
  ASSERT_EQ(backend->applied.size(), 1u);
  ASSERT_EQ(backend->applied[0].size(), 1u);
  EXPECT_EQ(backend->applied[0][0].window, wid(10, 12));

  // With the left button held the pass never runs inside a cycle.
  desktop.set_window_frame(*desktop.window_key(12), {1445, 25, 960, 1055});
  desktop.set_button(platform::cg::MouseButton::Left, true);
  backend->applied.clear();
  (void)run();
  EXPECT_TRUE(std::ranges::none_of(backend->applied, [](const auto& placements) {
    return std::ranges::any_of(placements, [](const reconcile::Placement& p) { return p.window == wid(10, 12); });
  }));
}

TEST_F(PassTest, RouteToAHiddenWorkspaceParksAndAdopts) {
  plug_side();
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}}));
  build();
  const auto shown = visible();
  ASSERT_EQ(shown.size(), 2u);
  FrozenAffinityPolicy policy;
  policy.affinities.emplace(wid(10, 11), FrozenWindowAffinity::explicit_route(ws(7)));
  for (const auto& entry : shown) policy.visible.insert(entry.workspace);
  auto observed = backend->snapshot(std::nullopt, outputs(), {});
  ASSERT_TRUE(observed);
  LogCapture log;
  std::uint64_t retries = 0;
  rt->route_before_reconcile(policy, observed->apps, shown, outputs(), retries);
  EXPECT_EQ(retries, 0u);
  EXPECT_TRUE(log.has(fmt::format("route {} -> workspace 7 (", wid(10, 11))));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), ws(7));
  EXPECT_EQ(policy.affinity(wid(10, 11)), FrozenWindowAffinity::owned(ws(7)));
  ASSERT_TRUE(rt->parked.contains_key(wid(10, 11)));
  // The recovery frame moved with the window to the side display.
  EXPECT_EQ(*rt->parked.get(wid(10, 11)), (Rect{2020, 75, 600, 400}));
  auto placed = rt->memory.recent_placements.find(wid(10, 11));
  ASSERT_NE(placed, rt->memory.recent_placements.end());
  EXPECT_EQ(placed->second.source, memory::PlacementSource::Rule);
}

TEST_F(PassTest, RouteToTheShownWorkspaceIsLeftToReconcile) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}}));
  build();
  FrozenAffinityPolicy policy;
  policy.affinities.emplace(wid(10, 11), FrozenWindowAffinity::explicit_route(ws(1)));
  policy.affinities.emplace(wid(10, 12), FrozenWindowAffinity::inferred(ws(1)));
  policy.visible.insert(ws(1));
  auto observed = backend->snapshot(std::nullopt, outputs(), {});
  ASSERT_TRUE(observed);
  std::uint64_t retries = 0;
  rt->route_before_reconcile(policy, observed->apps, visible(), outputs(), retries);
  EXPECT_FALSE(rt->workspaces.workspace_of(wid(10, 11)));
  EXPECT_EQ(policy.affinity(wid(10, 11)), FrozenWindowAffinity::explicit_route(ws(1)));
  EXPECT_TRUE(rt->parked.empty());
}

TEST(NeedsApplication, OnlyAWindowSeenOutsideTheTolerance) {
  const PhysicalWindowId w = wid(1, 2);
  const std::unordered_map<PhysicalWindowId, Rect> seen{{w, {10, 10, 500, 400}}};
  struct Case {
    const char* name;
    reconcile::Placement placement;
    const std::unordered_map<PhysicalWindowId, Rect>* observed;
    bool expected;
  };
  const std::unordered_map<PhysicalWindowId, Rect> none;
  const Case cases[] = {
      {"no window", {std::nullopt, 1, {0, 0, 10, 10}}, &seen, false},
      {"nothing observed", {w, 1, {0, 0, 10, 10}}, &none, false},
      {"not observed", {wid(1, 3), 1, {0, 0, 10, 10}}, &seen, false},
      {"within 2 points", {w, 1, {12, 8, 502, 398}}, &seen, false},
      {"3 points off in x", {w, 1, {13, 10, 500, 400}}, &seen, true},
      {"3 points off in height", {w, 1, {10, 10, 500, 403}}, &seen, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(live::needs_application(c.placement, *c.observed, 2), c.expected);
  }
}

TEST_F(PassTest, FocusedWorkspaceNeedsExactlyOneHolder) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}, {12, {200, 200, 600, 400}}}));
  build();
  tile(ws(2), wid(10, 11));
  tile(ws(5), wid(10, 12));
  const AppInstanceId alpha{10, LAUNCH_MS};
  // The focused window cannot be read: the application alone decides, and it has two.
  runtime::WorkspaceRuntime::CycleFocus two{alpha, std::nullopt, false};
  EXPECT_FALSE(rt->record_focused_workspace(two, all_frames()));
  // Its window on 5 is not live: only 2 holds it.
  live::FrameMap only_first{{11, {100, 100, 600, 400}}};
  EXPECT_EQ(rt->record_focused_workspace(two, only_first), ws(2));
  // Focused on the frontmost application: the owner of that window.
  runtime::WorkspaceRuntime::CycleFocus focused{alpha, wid(10, 12), true};
  EXPECT_EQ(rt->record_focused_workspace(focused, all_frames()), ws(5));
  // A pinned focused window names none.
  rt->workspaces.float_window(wid(10, 13), ws(3), workspace::FloatOrigin{});
  rt->workspaces.pin(wid(10, 13));
  runtime::WorkspaceRuntime::CycleFocus pinned{alpha, wid(10, 13), true};
  EXPECT_FALSE(rt->record_focused_workspace(pinned, all_frames()));
  // The lock screen: nothing known.
  EXPECT_FALSE(rt->record_focused_workspace({}, all_frames()));
}

TEST_F(PassTest, SettlingAWorkspaceWithoutItsRememberedTileCountsNothing) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}}));
  build();
  tile(ws(1), wid(10, 11));
  rt->focus.fullscreen_awaiting_focus.insert(ws(1));
  rt->workspaces.last_focused[ws(1).index()] = model::SlotId{999};
  std::uint64_t retries = 0;
  rt->settle_focus(visible(), {}, std::nullopt, retries);
  EXPECT_EQ(retries, 0u);
  EXPECT_FALSE(rt->focus.fullscreen_awaiting_focus.contains(ws(1)));

  // A hidden workspace keeps its entry.
  rt->focus.fullscreen_awaiting_focus.insert(ws(4));
  rt->settle_focus(visible(), {}, std::nullopt, retries);
  EXPECT_TRUE(rt->focus.fullscreen_awaiting_focus.contains(ws(4)));
}

}  // namespace
}  // namespace velloran::app::reconcile_cycle::testing

namespace velloran::app::reconcile_cycle::testing {
namespace {

class DisplayReconcileTest : public CycleFixture {
 protected:
  std::expected<void, std::string> reconcile(const cycle::affinity::FrozenAffinityPolicy& policy,
                                             std::uint64_t& retries, std::optional<WorkspaceId>& hud) {
    auto observed = backend->snapshot(std::nullopt, outputs(), {});
    if (!observed) return std::unexpected(observed.error());
    std::optional<base::Instant> wake;
    const std::optional<live::FrameMap> none;
    runtime::WorkspaceRuntime::DisplayCycle context{*observed, policy, cancel, retries, wake, hud, none, none};
    return rt->reconcile_display(rt->visible_workspaces(outputs())[0], context);
  }
};

TEST_F(DisplayReconcileTest, WindowHeldByAnotherLayoutStaysOutUnlessOwnedHere) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}, {12, {700, 100, 600, 400}}}));
  build();
  tile(ws(3), wid(10, 12));
  struct Case {
    const char* name;
    std::optional<cycle::affinity::FrozenWindowAffinity> affinity;
    bool bound_here;
  };
  const Case cases[] = {
      {"no affinity", std::nullopt, false},
      {"current display", cycle::affinity::FrozenWindowAffinity::current_display(), false},
      {"owned here", cycle::affinity::FrozenWindowAffinity::owned(ws(1)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cycle::affinity::FrozenAffinityPolicy policy;
    policy.visible.insert(ws(1));
    if (c.affinity) policy.affinities.emplace(wid(10, 12), *c.affinity);
    std::uint64_t retries = 0;
    std::optional<WorkspaceId> hud;
    ASSERT_TRUE(reconcile(policy, retries, hud));
    const auto bound = rt->workspaces.engine(ws(1)).bound_windows();
    EXPECT_EQ(std::ranges::find(bound, wid(10, 12)) != bound.end(), c.bound_here);
    EXPECT_NE(std::ranges::find(bound, wid(10, 11)), bound.end());
    EXPECT_FALSE(hud);
  }
}

TEST_F(DisplayReconcileTest, FullscreenTilesShareTheCentredCappedFrame) {
  desktop.launch(app(10, "alpha", {{11, {100, 100, 600, 400}}, {12, {700, 100, 600, 400}}}));
  config::Config config;
  config.spacing.single_window_max_width = 1001;  // odd difference: the extra point goes right
  build(config);
  rt->workspaces.deck[ws(1).index()] = workspace::DeckMode::Monocle;
  cycle::affinity::FrozenAffinityPolicy policy;
  policy.visible.insert(ws(1));
  std::uint64_t retries = 0;
  std::optional<WorkspaceId> hud;
  ASSERT_TRUE(reconcile(policy, retries, hud));
  EXPECT_EQ(hud, ws(1));
  EXPECT_EQ(retries, 0u);
  // (1920 - 1001) / 2 = 459, truncated.
  EXPECT_EQ(frame_of(11), (Rect{459, 25, 1001, 1055}));
  EXPECT_EQ(frame_of(12), (Rect{459, 25, 1001, 1055}));
}

}  // namespace
}  // namespace velloran::app::reconcile_cycle::testing
