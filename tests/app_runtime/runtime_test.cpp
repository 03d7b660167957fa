#include <velloran/app/runtime/runtime.hpp>

#include <velloran/config/config.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include "recording_backend.hpp"

#include <atomic>

namespace velloran::app::runtime {
namespace {

using geometry::Rect;
using testing_support::RecordingBackend;

PhysicalWindowId window(std::int32_t pid, std::uint32_t number) { return {{pid, 1000}, number}; }

using testing_support::ws;

macos::displays::DisplayOutput output(std::string id, Rect visible, bool main) {
  return {std::move(id), "Display " + std::string(main ? "main" : "other"), visible, main};
}

DisplayOutputs one_display() {
  return *DisplayOutputs::with_bounds({output("main-uuid", {0, 25, 1000, 775}, true)}, {{0, 0, 1000, 800}});
}

DisplayOutputs two_displays() {
  return *DisplayOutputs::with_bounds(
      {output("main-uuid", {0, 25, 1000, 775}, true), output("side-uuid", {1000, 0, 800, 600}, false)},
      {{0, 0, 1000, 800}, {1000, 0, 800, 600}});
}

class RuntimeTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  platform::sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  RecordingBackend* backend = nullptr;
  std::unique_ptr<WorkspaceRuntime> rt;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  void build(config::Config config = {}, std::optional<workspace::WorkspaceState> saved = std::nullopt,
             ManagedDisplays scope = ManagedDisplays::Both,
             std::unordered_map<PhysicalWindowId, Rect> parked_frames = {}) {
    auto fake = std::make_unique<RecordingBackend>();
    backend = fake.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(fake), scope, parked_frames,
                                                     std::move(config), std::move(saved));
  }

  void tile(WorkspaceId w, const PhysicalWindowId& win) {
    rt->workspaces.adopt_tile(win, w, rt->columns(), Rect{0, 25, 1000, 775}, std::nullopt);
  }
};

TEST_F(RuntimeTest, VisibleWorkspacesPreferExactLanesOverTheMainFallback) {
  build();
  // Workspace 1 is the main lane's front, 6 the secondary's.
  auto shown = rt->visible_workspaces(two_displays());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].name, "main-uuid");
  EXPECT_EQ(shown[0].workspace, ws(1));
  EXPECT_EQ(shown[0].frame, (Rect{0, 0, 1000, 800}));
  EXPECT_EQ(shown[1].name, "side-uuid");
  EXPECT_EQ(shown[1].workspace, ws(6));
  EXPECT_TRUE(shown[1].selector.is_secondary());

  // With one display the secondary lane falls back to the main display, but the exact
  // main lane wins there.
  auto single = rt->visible_workspaces(one_display());
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].workspace, ws(1));
  EXPECT_TRUE(rt->is_visible(ws(1), one_display()));
  EXPECT_FALSE(rt->is_visible(ws(6), one_display()));
}

TEST_F(RuntimeTest, DisplayWithNoLaneOrFrontRecordIsLeftOut) {
  build();
  // Only a lane naming an absent display: the side display resolves nothing exactly.
  rt->workspaces.displays.active.clear();
  rt->workspaces.displays.active[DisplaySelector::preferred("Elsewhere")] = ws(3);
  auto shown = rt->visible_workspaces(two_displays());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].name, "main-uuid");
  EXPECT_EQ(shown[0].workspace, ws(3));
}

TEST_F(RuntimeTest, NewestFrontRecordOfADisplayChoosesItsLane) {
  build();
  rt->workspaces.displays.active[DisplaySelector::preferred("Studio")] = ws(4);
  // Both lanes reach the main display (Studio only through the fallback); the record
  // brought forward last decides.
  rt->workspaces.displays.bring_forward("main-uuid", DisplaySelector::main());
  rt->workspaces.displays.bring_forward("main-uuid", DisplaySelector::preferred("Studio"));
  auto shown = rt->visible_workspaces(one_display());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].workspace, ws(4));
  // A record of another connected display does not count for this one.
  rt->workspaces.displays.fronts.clear();
  rt->workspaces.displays.bring_forward("side-uuid", DisplaySelector::preferred("Studio"));
  EXPECT_EQ(rt->visible_workspaces(two_displays())[0].workspace, ws(1));
}

TEST_F(RuntimeTest, ADisplayThatStaysKeepsItsWorkspaceWhenAnotherIsUnplugged) {
  build();
  // Workspace 1 brought forward on the main display, then 6 on the side display, last.
  rt->workspaces.displays.bring_forward("main-uuid", DisplaySelector::main());
  rt->workspaces.displays.bring_forward("side-uuid", DisplaySelector::secondary());
  auto shown = rt->visible_workspaces(two_displays());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].workspace, ws(6));
  // The side display goes: its newer record falls back to the main display, which still
  // shows its own workspace.
  auto single = rt->visible_workspaces(one_display());
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].workspace, ws(1));
  // A display with no record of its own takes the gone display's.
  rt->workspaces.displays.forget_front("main-uuid");
  EXPECT_EQ(rt->visible_workspaces(one_display())[0].workspace, ws(6));
}

TEST_F(RuntimeTest, PersistWritesOnlyChanges) {
  config::Config config;
  build(config);
  auto state = rt->workspaces.state();
  build(config, state);
  ASSERT_TRUE(rt->persist_workspace_state_if_changed());
  EXPECT_TRUE(backend->persisted.empty());

  tile(ws(2), window(10, 1));
  backend->persist_error = "disk full";
  auto failed = rt->persist_workspace_state_if_changed();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
  // The next call tries again, then nothing more is written.
  backend->persist_error.reset();
  ASSERT_TRUE(rt->persist_workspace_state_if_changed());
  ASSERT_TRUE(rt->persist_workspace_state_if_changed());
  EXPECT_EQ(backend->persisted.size(), 1u);

  rt->flush_workspace_state();
  EXPECT_EQ(backend->flushes, 1);
}

TEST_F(RuntimeTest, GapsMakeTheFirstLayoutExact) {
  struct Case {
    const char* name;
    std::int32_t inner;
    std::int32_t first_tolerance;
  };
  const Case cases[] = {{"gaps", 8, 0}, {"no gaps", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.spacing.inner = c.inner;
    build(config);
    tile(ws(1), window(10, 1));
    tile(ws(1), window(10, 2));
    rt->layout_workspace(ws(1), {0, 25, 1000, 775}, cancel);
    rt->layout_workspace(ws(1), {0, 25, 1000, 775}, cancel);
    ASSERT_EQ(backend->applies.size(), 2u);
    EXPECT_EQ(backend->applies[0].tolerance, c.first_tolerance);
    EXPECT_EQ(backend->applies[1].tolerance, 2);
    EXPECT_FALSE(rt->refit_pending.contains(ws(1)));
  }
}

TEST_F(RuntimeTest, CancelledLayoutStaysPendingForRefit) {
  config::Config config;
  config.spacing.inner = 8;
  build(config);
  tile(ws(1), window(10, 1));
  cancel->store(true);
  rt->layout_workspace(ws(1), {0, 25, 1000, 775}, cancel);
  EXPECT_TRUE(rt->refit_pending.contains(ws(1)));
}

TEST_F(RuntimeTest, FullscreenLayoutGivesEveryTileTheCentredCappedFrame) {
  config::Config config;
  config.spacing.single_window_max_width = 600;
  config.spacing.single_window_max_height = 500;  // ignored without the labs switch
  build(config);
  for (std::uint32_t n = 1; n <= 3; ++n) tile(ws(1), window(10, n));
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  auto outcome = rt->apply_layout(ws(1), {0, 25, 1000, 775}, std::nullopt, cancel);
  EXPECT_EQ(outcome.failed, 0u);
  EXPECT_FALSE(outcome.incomplete);
  ASSERT_EQ(backend->applies.size(), 1u);
  ASSERT_EQ(backend->applies[0].placements.size(), 3u);
  for (const auto& p : backend->applies[0].placements) EXPECT_EQ(p.frame, (Rect{200, 25, 600, 775}));

  config.labs.single_window_height = true;
  build(config);
  for (std::uint32_t n = 1; n <= 3; ++n) tile(ws(1), window(10, n));
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  rt->apply_layout(ws(1), {0, 25, 1000, 775}, std::nullopt, cancel);
  // (775 - 500) / 2 = 137, rounded toward zero.
  for (const auto& p : backend->applies[0].placements) EXPECT_EQ(p.frame, (Rect{200, 162, 600, 500}));
}

TEST_F(RuntimeTest, OutcomesCountAsFailedAndIncomplete) {
  struct Case {
    ApplyOutcome second;
    std::uint64_t failed;
    bool incomplete;
  };
  const Case cases[] = {{ApplyOutcome::Applied, 0, false},
                        {ApplyOutcome::Constrained, 1, false},
                        {ApplyOutcome::Deferred, 1, false},
                        {ApplyOutcome::Gone, 1, true},
                        {ApplyOutcome::Unavailable, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.second));
    build();
    tile(ws(1), window(10, 1));
    tile(ws(1), window(10, 2));
    backend->outcomes[window(10, 2)] = c.second;
    auto outcome = rt->apply_layout(ws(1), {0, 25, 1000, 775}, std::nullopt, cancel);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.incomplete, c.incomplete);
  }
}

TEST_F(RuntimeTest, DragAppliesThroughTheDragPathWithTolerance) {
  config::Config config;
  config.spacing.inner = 8;
  build(config);
  tile(ws(1), window(10, 1));
  rt->layout_workspace_during_drag(ws(1), {0, 25, 1000, 775}, window(10, 1), cancel);
  ASSERT_EQ(backend->applies.size(), 1u);
  EXPECT_EQ(backend->applies[0].dragged, window(10, 1));
  EXPECT_EQ(backend->applies[0].tolerance, 2);
  EXPECT_TRUE(rt->refit_pending.contains(ws(1)));
}

TEST_F(RuntimeTest, AppliedWindowsLeaveTheParkTable) {
  build({}, std::nullopt, ManagedDisplays::Both, {{window(10, 1), Rect{5, 5, 300, 300}}});
  tile(ws(1), window(10, 1));
  rt->recent_moves[window(10, 1)] = clock.now();
  rt->apply_layout(ws(1), {0, 25, 1000, 775}, std::nullopt, cancel);
  EXPECT_FALSE(rt->parked.contains_key(window(10, 1)));
  EXPECT_FALSE(rt->recent_moves.contains(window(10, 1)));
}

TEST_F(RuntimeTest, ForgettingTheLastFullscreenWindowReturnsToSplit) {
  build();
  tile(ws(2), window(10, 1));
  rt->workspaces.deck[1] = workspace::DeckMode::Monocle;
  rt->focus.fullscreen_awaiting_focus.insert(ws(2));
  rt->min_sizes[window(10, 1)] = {400, 0};
  rt->forget_window(ws(2), window(10, 1));
  EXPECT_FALSE(rt->workspaces.deck[1].is_monocle());
  EXPECT_FALSE(rt->focus.fullscreen_awaiting_focus.contains(ws(2)));
  EXPECT_TRUE(rt->workspaces.engine(ws(2)).model.slots.empty());
  EXPECT_FALSE(rt->min_sizes.contains(window(10, 1)));
}

TEST_F(RuntimeTest, SavedFullscreenWorkspacesAwaitFocusWithinScope) {
  build();
  tile(ws(2), window(10, 1));
  tile(ws(7), window(10, 2));
  rt->workspaces.deck[1] = workspace::DeckMode::Monocle;
  rt->workspaces.deck[6] = workspace::DeckMode::Monocle;
  auto state = rt->workspaces.state();
  build({}, state, ManagedDisplays::Main);
  EXPECT_TRUE(rt->focus.fullscreen_awaiting_focus.contains(ws(2)));
  EXPECT_FALSE(rt->focus.fullscreen_awaiting_focus.contains(ws(7)));
  EXPECT_TRUE(rt->app_bundles[1].contains(window(10, 1).app));
}

TEST_F(RuntimeTest, EnsureManagedWorkspaceMessages) {
  config::Config config;
  config.workspaces.push_back({ws(4), DisplaySelector::preferred("Studio")});
  build(config, std::nullopt, ManagedDisplays::Main);
  EXPECT_TRUE(rt->ensure_managed_workspace(ws(1))->is_main());
  EXPECT_EQ(rt->ensure_managed_workspace(ws(4)).error(), "Workspace 4 is outside the managed display scope");
  EXPECT_EQ(rt->ensure_managed_workspace(ws(7)).error(), "Workspace 7 is outside the managed display scope");
  EXPECT_EQ(rt->ensure_managed_workspace(*WorkspaceId::named(U'A')).error(), "Workspace A is not configured");
}

TEST_F(RuntimeTest, BundleIdComesFromMemoryThenTheFirstWorkspaceThatKnows) {
  build();
  const model::AppInstanceId app{10, 1000};
  rt->app_bundles[0][app] = "";
  rt->app_bundles[1][app] = "com.example.Real";
  EXPECT_EQ(rt->bundle_id(app), std::nullopt);
  rt->app_bundles[0].erase(app);
  EXPECT_EQ(rt->bundle_id(app), "com.example.Real");
  rt->memory.app_bundles[app] = "";
  EXPECT_EQ(rt->bundle_id(app), "");
}

TEST_F(RuntimeTest, RestoredWindowMemoryIsStampedNow) {
  build();
  clock.advance(std::chrono::seconds(3));
  rt->restore_window_memory(window_memory::WindowMemory{});
  EXPECT_EQ(rt->memory.loaded_at, clock.now());
}

}  // namespace
}  // namespace velloran::app::runtime
