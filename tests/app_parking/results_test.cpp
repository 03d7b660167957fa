#include "support.hpp"

#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using cycle::readback::ApplyAttempt;
using cycle::readback::AppliedFrame;
using cycle::readback::RefusedFrame;

class ResultsTest : public ParkingFixture {
 protected:
  ResultsTest() {
    desktop.launch(app(10, "alpha", {{11, Rect{0, 25, 720, 875}}, {12, Rect{720, 25, 720, 875}}}));
  }
  const PhysicalWindowId a = wid(10, 11);
  const PhysicalWindowId b = wid(10, 12);
};

TEST_F(ResultsTest, OutcomesBookTheReadbackMaps) {
  build();
  const Rect t{0, 25, 720, 875};
  auto& applied = rt->applied_frames[0];
  auto& refused = rt->refused_frames[0];
  auto& attempts = rt->apply_attempts[0];

  refused[a] = RefusedFrame{t, Rect{}};
  attempts[a] = ApplyAttempt{Rect{1, 1, 1, 1}, 2};
  rt->record_results(ws(1), {ApplyResult{a, t, t, ApplyOutcome::Applied}});
  EXPECT_EQ(applied[a], (AppliedFrame{t, clock.now()}));
  EXPECT_FALSE(refused.contains(a));
  EXPECT_FALSE(attempts.contains(a));

  rt->record_results(ws(1), {ApplyResult{a, t, Rect{0, 25, 800, 875}, ApplyOutcome::Constrained}});
  EXPECT_FALSE(applied.contains(a));
  EXPECT_EQ(refused[a], (RefusedFrame{t, Rect{0, 25, 800, 875}}));
  EXPECT_EQ(attempts[a], (ApplyAttempt{t, 1}));

  rt->record_results(ws(1), {ApplyResult{a, t, std::nullopt, ApplyOutcome::Unavailable}});
  EXPECT_EQ(attempts[a].count, 2);
  applied[a] = AppliedFrame{t, clock.now()};
  rt->record_results(ws(1), {ApplyResult{a, t, std::nullopt, ApplyOutcome::Deferred}});
  EXPECT_FALSE(applied.contains(a));
  EXPECT_TRUE(refused.contains(a));
  rt->record_results(ws(1), {ApplyResult{a, t, std::nullopt, ApplyOutcome::Gone}});
  EXPECT_FALSE(refused.contains(a));
  EXPECT_FALSE(attempts.contains(a));
}

TEST_F(ResultsTest, ClippedAtANeighbourDisplaysBottomIsNoRefusal) {
  build(config::Config{}, {}, two_displays());
  // Aimed at the side display, cut short where the main display's bottom lies.
  const Rect t{1500, 400, 600, 600};
  struct Case {
    const char* name;
    Rect actual;
    bool refusal;
  };
  const Case cases[] = {
      {"bottom at the main display's edge", Rect{1502, 398, 600, 500}, false},
      {"bottom three points away", Rect{1500, 400, 600, 497}, true},
      {"moved three points across", Rect{1503, 400, 600, 500}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt->refused_frames[5].clear();
    rt->apply_attempts[5].clear();
    rt->record_results(ws(6), {ApplyResult{a, t, c.actual, ApplyOutcome::Constrained}});
    EXPECT_EQ(rt->refused_frames[5].contains(a), c.refusal);
    EXPECT_EQ(rt->apply_attempts[5][a].count, 1);
  }
  // Without known displays nothing counts as clipped.
  rt->displays.current.reset();
  rt->refused_frames[5].clear();
  rt->record_results(ws(6), {ApplyResult{a, t, cases[0].actual, ApplyOutcome::Constrained}});
  EXPECT_TRUE(rt->refused_frames[5].contains(a));
}

// Every window lands on its tile, except that window 11 comes out `extra` points wider.
std::vector<ApplyResult> widen(std::span<const reconcile::Placement> placements, const PhysicalWindowId& wide,
                               std::function<std::int32_t(const Rect&)> width_of) {
  std::vector<ApplyResult> results;
  for (const auto& p : placements) {
    if (!p.window) continue;
    Rect actual = p.frame;
    if (*p.window == wide) actual.width = width_of(p.frame);
    results.push_back(ApplyResult{*p.window, p.frame, actual,
                                  actual == p.frame ? ApplyOutcome::Applied : ApplyOutcome::Constrained});
  }
  return results;
}

TEST_F(ResultsTest, WiderWindowTeachesItsMinimumAndIsRefitted) {
  build();
  tile(ws(1), a);
  tile(ws(1), b);
  backend->apply = [&](std::span<const reconcile::Placement> p, const backend::ApplyContext&) {
    return widen(p, a, [](const Rect& f) { return std::max(f.width, 760); });
  };
  auto first = rt->apply_layout(ws(1), MAIN_VISIBLE, std::nullopt, nullptr);
  ASSERT_EQ(first.results.size(), 2u);
  capture_log();
  auto summary = rt->refit_minimum_sizes(ws(1), MAIN_VISIBLE, first.results, nullptr);
  EXPECT_THAT(captured_log(), HasSubstr("minimum size: refit workspace 1 around windows that refused their tile size"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->first, 0u);
  EXPECT_EQ(rt->min_sizes[a], (std::pair<std::int32_t, std::int32_t>{760, 0}));
  EXPECT_EQ(backend->apply_tolerances, (std::vector<std::int32_t>{2, 0}));
  EXPECT_FALSE(rt->refit_pending.contains(ws(1)));
}

TEST_F(ResultsTest, RefitStopsAtItsPassLimit) {
  build();
  tile(ws(1), a);
  tile(ws(1), b);
  // Never satisfied: always 30 points wider than it is given.
  backend->apply = [&](std::span<const reconcile::Placement> p, const backend::ApplyContext&) {
    return widen(p, a, [](const Rect& f) { return f.width + 30; });
  };
  auto first = rt->apply_layout(ws(1), MAIN_VISIBLE, std::nullopt, nullptr);
  rt->refit_minimum_sizes(ws(1), MAIN_VISIBLE, first.results, nullptr);
  // The first apply and three re-applications for two windows.
  EXPECT_EQ(backend->apply_tolerances.size(), 4u);
}

TEST_F(ResultsTest, WindowsWiderThanTheDisplayTeachNothing) {
  build();
  tile(ws(1), a);
  tile(ws(1), b);
  backend->apply = [&](std::span<const reconcile::Placement> p, const backend::ApplyContext&) {
    return widen(p, a, [](const Rect&) { return 1441; });
  };
  auto first = rt->apply_layout(ws(1), MAIN_VISIBLE, std::nullopt, nullptr);
  EXPECT_EQ(rt->refit_minimum_sizes(ws(1), MAIN_VISIBLE, first.results, nullptr), std::nullopt);
  EXPECT_FALSE(rt->min_sizes.contains(a));
  // Nor does a workspace in the fullscreen layout refit.
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  backend->apply = [&](std::span<const reconcile::Placement> p, const backend::ApplyContext&) {
    return widen(p, a, [](const Rect& f) { return f.width + 40; });
  };
  EXPECT_EQ(rt->refit_minimum_sizes(ws(1), MAIN_VISIBLE, rt->apply_layout(ws(1), MAIN_VISIBLE, std::nullopt, nullptr).results,
                                    nullptr),
            std::nullopt);
}

TEST_F(ResultsTest, AMinimumThatLeavesTheOthersSliversFloatsItsWindow) {
  build();
  const PhysicalWindowId c = wid(10, 13), d = wid(10, 14);
  for (const auto& w : {a, b, c, d}) tile(ws(1), w);
  // Window a wants 1400 x 850 of the 1440 x 875 points: stacked or side by side, the other
  // tiles would share 40 points.
  backend->apply = [&](std::span<const reconcile::Placement> placements, const backend::ApplyContext&) {
    std::vector<ApplyResult> results;
    for (const auto& p : placements) {
      Rect actual = p.frame;
      if (*p.window == a) actual = Rect{p.frame.x, p.frame.y, std::max(p.frame.width, 1400), std::max(p.frame.height, 850)};
      results.push_back(ApplyResult{*p.window, p.frame, actual,
                                    actual == p.frame ? ApplyOutcome::Applied : ApplyOutcome::Constrained});
    }
    return results;
  };
  auto first = rt->apply_layout(ws(1), MAIN_VISIBLE, std::nullopt, nullptr);
  capture_log();
  rt->refit_minimum_sizes(ws(1), MAIN_VISIBLE, first.results, nullptr);
  const std::string log = captured_log();
  EXPECT_THAT(log, HasSubstr("minimum size: workspace 1 cannot fit its windows' minimum sizes"));
  EXPECT_THAT(log, HasSubstr("floats on workspace 1: its minimum size leaves no room for the other tiles"));
  EXPECT_EQ(rt->workspaces.floating_workspace_of(a), ws(1));
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{b, c, d}));
  // The three left share the display in usable tiles.
  const auto placements = rt->workspaces.engine(ws(1)).placements(rt->settings_for(MAIN_VISIBLE, 2));
  for (const auto& p : placements) EXPECT_GE(p.frame.width, 64) << fmt::format("{}", p.frame);
}

TEST_F(ResultsTest, HiddenTilesHoldTheFullscreenLayout) {
  build();
  tile(ws(1), a);
  tile(ws(1), b);
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  auto hide = [&](const PhysicalWindowId& w) {
    auto before = rt->settle_fullscreen_set_aside(ws(1));
    rt->workspaces.engine(ws(1)).take_slot_with(w, false, Rect{0, 25, 1440, 875});
    backend->set_aside.insert(w);
    rt->settle_fullscreen_set_aside(ws(1), before, {});
  };
  hide(a);
  ASSERT_TRUE(rt->set_aside.contains(ws(1)));
  EXPECT_FALSE(rt->set_aside[ws(1)].holding);
  capture_log();
  hide(b);
  EXPECT_THAT(captured_log(), HasSubstr("fullscreen layout: workspace 1 emptied by hide or minimize; holding the "
                                        "mode for 2 window(s)"));
  EXPECT_TRUE(rt->set_aside[ws(1)].holding);

  // The empty workspace went back to the plain mode; a set-aside window returns.
  rt->workspaces.deck[0] = workspace::DeckMode::Off;
  auto before = rt->settle_fullscreen_set_aside(ws(1));
  EXPECT_TRUE(rt->set_aside.contains(ws(1)));
  tile(ws(1), a);
  capture_log();
  rt->settle_fullscreen_set_aside(ws(1), before, {a});
  EXPECT_THAT(captured_log(), HasSubstr("fullscreen layout: a set-aside window returned to workspace 1; resuming"));
  EXPECT_TRUE(rt->workspaces.deck[0].is_monocle());
  ASSERT_TRUE(rt->set_aside.contains(ws(1)));
  EXPECT_FALSE(rt->set_aside[ws(1)].holding);
  EXPECT_EQ(rt->set_aside[ws(1)].windows, (std::unordered_set<PhysicalWindowId>{b}));
}

TEST_F(ResultsTest, RoutedBackBeforeAcceptingResumes) {
  build();
  rt->set_aside[ws(1)] = cycle::deck::SetAsideTiles{{a, b}, true};
  tile(ws(1), a);
  capture_log();
  auto before = rt->settle_fullscreen_set_aside(ws(1));
  EXPECT_THAT(captured_log(), HasSubstr("a set-aside window was routed back to workspace 1; resuming"));
  EXPECT_TRUE(before.deck);
  EXPECT_TRUE(rt->workspaces.deck[0].is_monocle());
  EXPECT_EQ(rt->set_aside[ws(1)].windows, (std::unordered_set<PhysicalWindowId>{b}));
  // Neither holding nor in the fullscreen layout any more: forgotten.
  rt->set_aside[ws(1)].holding = false;
  rt->workspaces.deck[0] = workspace::DeckMode::Off;
  rt->settle_fullscreen_set_aside(ws(1));
  EXPECT_FALSE(rt->set_aside.contains(ws(1)));
}

}  // namespace
}  // namespace velloran::app::parking::testing
