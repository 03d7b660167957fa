#include <velloran/app/focus/tracker.hpp>

#include <base/clock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velloran::app::focus::Expecting;
using velloran::app::focus::FocusExpectation;
using velloran::app::focus::FocusTracker;
using velloran::app::focus::Idle;
using velloran::app::focus::Pending;
using velloran::app::focus::WorkspaceChoice;
using velloran::model::AppInstanceId;
using velloran::model::PhysicalWindowId;
using velloran::workspace::WorkspaceId;
using Opt = std::optional<PhysicalWindowId>;

const AppInstanceId APP_A{101, 5};
const AppInstanceId APP_B{202, 7};
const PhysicalWindowId A1{APP_A, 1};
const PhysicalWindowId A2{APP_A, 2};
const PhysicalWindowId B1{APP_B, 1};
const PhysicalWindowId B2{APP_B, 2};

WorkspaceId ws(int n) { return WorkspaceId::from_index(static_cast<std::size_t>(n - 1)); }

class TrackerTest : public ::testing::Test {
 protected:
  base::Instant now() const { return clock.now(); }
  const Pending& pending() const { return std::get<Pending>(tracker.state); }

  base::VirtualClock clock;
  FocusTracker tracker;
};

TEST_F(TrackerTest, StartsIdleWithNothingRecorded) {
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));
  EXPECT_FALSE(tracker.choice);
  EXPECT_FALSE(tracker.current_workspace);
  EXPECT_FALSE(tracker.previous_workspace);
  EXPECT_EQ(tracker.effective(now(), A1), Opt(A1));
  EXPECT_EQ(tracker.effective(now(), std::nullopt), std::nullopt);
}

TEST_F(TrackerTest, RequestWithinWindowCarriesExplainedAndTargetMinusNewTarget) {
  tracker.request(now(), A1, Opt(B1), Opt(B2));
  clock.advance(100ms);
  tracker.request(now(), B1, Opt(A2));
  // B1 was explained before but is the new target now; A1 was the old target.
  EXPECT_EQ(pending().explained, (std::vector<Opt>{B2, A1, A2}));
  EXPECT_EQ(pending().target, B1);
  EXPECT_EQ(pending().requested_at, now());
}

TEST_F(TrackerTest, RequestAfterWindowStartsWithOnlyItsEntries) {
  tracker.request(now(), A1, Opt(B1));
  clock.advance(250ms);
  tracker.request(now(), A2, Opt(B2));
  EXPECT_EQ(pending().explained, (std::vector<Opt>{B2}));
}

TEST_F(TrackerTest, RequestDropsTargetAndDuplicatesKeepingOneAbsentEntry) {
  const PhysicalWindowId rest[] = {A1, B1, B2, B1};
  tracker.request(now(), A1, std::nullopt, rest);
  EXPECT_EQ(pending().explained, (std::vector<Opt>{std::nullopt, B1, B2}));

  clock.advance(10ms);
  tracker.request(now(), B2, std::nullopt, std::nullopt);
  // The earlier absent entry survives once; B2 as new target is gone; A1 joins from the old target.
  EXPECT_EQ(pending().explained, (std::vector<Opt>{std::nullopt, B1, A1}));
}

TEST_F(TrackerTest, RequestClearsChoiceAndCarriesExpectation) {
  struct Case {
    const char* name;
    std::function<void(FocusTracker&, base::Instant)> before;
    std::optional<FocusExpectation> carried;
  };
  const FocusExpectation e{B1, APP_B};
  const Case cases[] = {
      {"idle", [](FocusTracker&, base::Instant) {}, std::nullopt},
      {"expecting with failure", [&](FocusTracker& t, base::Instant n) {
         t.expect(B1, APP_B);
         t.follow_failed(n);
       }, e},
      {"pending with expectation", [&](FocusTracker& t, base::Instant n) {
         t.request(n, A2, std::nullopt);
         t.expect(B1, APP_B);
       }, e},
      {"pending without expectation", [](FocusTracker& t, base::Instant n) { t.request(n, A2, std::nullopt); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusTracker t;
    t.choice = WorkspaceChoice{B1, ws(3)};
    c.before(t, now());
    t.request(now(), A1, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Pending>(t.state));
    EXPECT_EQ(std::get<Pending>(t.state).expectation, c.carried);
    EXPECT_FALSE(t.choice);
  }
}

TEST_F(TrackerTest, ResolveAbsentObservationKeepsRequestUntilWindowEnds) {
  tracker.request(now(), A1, Opt(B1));
  clock.advance(249ms);
  EXPECT_EQ(tracker.resolve(now(), std::nullopt), Opt(A1));
  EXPECT_TRUE(std::holds_alternative<Pending>(tracker.state));
  clock.advance(1ms);
  EXPECT_EQ(tracker.resolve(now(), std::nullopt), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));
}

TEST_F(TrackerTest, ResolveEndsOnTargetOrUnexplainedObservation) {
  struct Case {
    const char* name;
    Opt observed;
    Opt answer;
    bool still_pending;
  };
  const Case cases[] = {
      {"target itself", A1, A1, false},
      {"explained window", B1, A1, true},
      {"unexplained window", B2, B2, false},
      {"no window", std::nullopt, A1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusTracker t;
    t.request(now(), A1, Opt(B1));
    t.expect(A1, APP_A);
    EXPECT_EQ(t.effective(now(), c.observed), c.answer);
    EXPECT_TRUE(std::holds_alternative<Pending>(t.state));
    EXPECT_EQ(t.resolve(now(), c.observed), c.answer);
    if (c.still_pending) {
      EXPECT_TRUE(std::holds_alternative<Pending>(t.state));
    } else {
      // The expectation outlives the request.
      ASSERT_TRUE(std::holds_alternative<Expecting>(t.state));
      EXPECT_EQ(std::get<Expecting>(t.state).expectation, (FocusExpectation{A1, APP_A}));
      EXPECT_FALSE(std::get<Expecting>(t.state).failed_at);
    }
  }
}

TEST_F(TrackerTest, ExplainedAfterWindowIsTheObservation) {
  tracker.request(now(), A1, Opt(B1));
  clock.advance(300ms);
  EXPECT_EQ(tracker.effective(now(), B1), Opt(B1));
  EXPECT_EQ(tracker.resolve(now(), B1), Opt(B1));
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));
}

TEST_F(TrackerTest, HoldsBack) {
  enum class Setup { Idle, PendingBare, PendingOld, Expecting, ExpectingAbsent };
  struct Case {
    const char* name;
    Setup setup;
    Opt window;
    std::optional<AppInstanceId> app;
    bool by_window;
    bool held;
  };
  const Case cases[] = {
      {"by app, no app observed, idle", Setup::Idle, A1, std::nullopt, false, true},
      {"by app, no app observed, expecting", Setup::Expecting, B2, std::nullopt, false, true},
      {"by app, matching app", Setup::Expecting, B2, APP_A, false, true},
      {"by app, other app", Setup::Expecting, A2, APP_B, false, false},
      {"by app, no expectation", Setup::Idle, A1, APP_A, false, false},
      {"by app, pending without expectation", Setup::PendingBare, A1, APP_A, false, false},
      {"by window, no expectation, no window", Setup::Idle, std::nullopt, APP_A, true, true},
      {"by window, no expectation, a window", Setup::Idle, A1, std::nullopt, true, false},
      {"by window, expected window", Setup::Expecting, A1, APP_B, true, true},
      {"by window, other window", Setup::Expecting, A2, APP_A, true, false},
      {"by window, absent matches absent", Setup::ExpectingAbsent, std::nullopt, std::nullopt, true, true},
      {"by window, absent expected, window seen", Setup::ExpectingAbsent, A1, std::nullopt, true, false},
      {"explained window within window", Setup::PendingBare, B1, APP_B, true, true},
      {"explained window by app", Setup::PendingBare, B1, APP_B, false, true},
      {"explained window after window", Setup::PendingOld, B1, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::VirtualClock local;
    FocusTracker t;
    switch (c.setup) {
      case Setup::Idle: break;
      case Setup::PendingBare: t.request(local.now(), A1, Opt(B1)); break;
      case Setup::PendingOld:
        t.request(local.now(), A1, Opt(B1));
        local.advance(250ms);
        break;
      case Setup::Expecting: t.expect(A1, APP_A); break;
      case Setup::ExpectingAbsent: t.expect(std::nullopt, std::nullopt); break;
    }
    auto before = t.state;
    EXPECT_EQ(t.holds_back(local.now(), c.window, c.app, c.by_window), c.held);
    EXPECT_EQ(t.state, before);
  }
}

TEST_F(TrackerTest, ExplainAsTargetOnlyGrowsAPendingList) {
  EXPECT_FALSE(tracker.explain_as_target(B1));
  tracker.request(now(), A1, Opt(B1));
  EXPECT_FALSE(tracker.explain_as_target(B1));
  EXPECT_FALSE(tracker.explain_as_target(A1));  // the target stays out of its own list
  EXPECT_TRUE(tracker.explain_as_target(B2));
  EXPECT_EQ(pending().explained, (std::vector<Opt>{B1, B2}));
  tracker.finish_pending();
  EXPECT_FALSE(tracker.explain_as_target(A2));
}

TEST_F(TrackerTest, FollowFailedKeepsOrMakesAnExpectation) {
  tracker.follow_failed(now());
  ASSERT_TRUE(std::holds_alternative<Expecting>(tracker.state));
  EXPECT_EQ(std::get<Expecting>(tracker.state).expectation, FocusExpectation{});
  EXPECT_EQ(std::get<Expecting>(tracker.state).failed_at, now());

  tracker.request(now(), A1, Opt(B1));
  tracker.expect(A1, APP_A);
  clock.advance(5ms);
  tracker.follow_failed(now());
  ASSERT_TRUE(std::holds_alternative<Expecting>(tracker.state));
  EXPECT_EQ(std::get<Expecting>(tracker.state).expectation, (FocusExpectation{A1, APP_A}));
  EXPECT_EQ(std::get<Expecting>(tracker.state).failed_at, now());
}

TEST_F(TrackerTest, ExpectForgetAndFinishTransitions) {
  // expect on Idle and Expecting replaces the state; on Pending only the expectation.
  tracker.expect(A1, APP_A);
  tracker.follow_failed(now());
  tracker.expect(B1, APP_B);
  EXPECT_EQ(tracker.state, (velloran::app::focus::FocusState{Expecting{{B1, APP_B}, std::nullopt}}));

  tracker.request(now(), A2, Opt(B2));
  tracker.expect(A2, APP_A);
  EXPECT_EQ(pending().expectation, (FocusExpectation{A2, APP_A}));
  EXPECT_EQ(pending().explained, (std::vector<Opt>{B2}));

  tracker.forget_expectation();
  EXPECT_FALSE(pending().expectation);
  tracker.finish_pending();
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));

  tracker.expect(A1, std::nullopt);
  tracker.forget_expectation();
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));
  tracker.finish_pending();  // nothing pending: no change
  EXPECT_TRUE(std::holds_alternative<Idle>(tracker.state));
}

TEST_F(TrackerTest, RecordWorkspace) {
  int asked = 0;
  auto fallback_to = [&](std::optional<WorkspaceId> answer) {
    return [&asked, answer]() -> std::optional<WorkspaceId> {
      ++asked;
      return answer;
    };
  };

  // First ever: the previous one comes from the display map, unless it is the same one.
  tracker.record_workspace(ws(2), fallback_to(ws(2)));
  EXPECT_EQ(tracker.current_workspace, ws(2));
  EXPECT_EQ(tracker.previous_workspace, std::nullopt);

  FocusTracker fresh;
  fresh.record_workspace(ws(2), fallback_to(ws(4)));
  EXPECT_EQ(fresh.previous_workspace, ws(4));

  // Same workspace again: nothing changes, but a choice of another one goes.
  tracker.choice = WorkspaceChoice{A1, ws(5)};
  asked = 0;
  tracker.record_workspace(ws(2), fallback_to(ws(9)));
  EXPECT_FALSE(tracker.choice);
  EXPECT_EQ(tracker.previous_workspace, std::nullopt);
  EXPECT_EQ(asked, 0);

  // A choice of the recorded workspace stays.
  tracker.choice = WorkspaceChoice{A1, ws(3)};
  tracker.record_workspace(ws(3), fallback_to(ws(9)));
  EXPECT_TRUE(tracker.choice);
  EXPECT_EQ(tracker.current_workspace, ws(3));
  EXPECT_EQ(tracker.previous_workspace, ws(2));
  EXPECT_EQ(asked, 0);

  tracker.record_workspace(ws(11), nullptr);
  EXPECT_EQ(tracker.current_workspace, ws(11));
  EXPECT_EQ(tracker.previous_workspace, ws(3));
}

TEST_F(TrackerTest, SettleFullscreenRemovesOnlyThatWorkspace) {
  tracker.fullscreen_awaiting_focus = {ws(1), ws(4)};
  tracker.settle_fullscreen(ws(4));
  tracker.settle_fullscreen(ws(7));
  EXPECT_EQ(tracker.fullscreen_awaiting_focus, (std::unordered_set<WorkspaceId>{ws(1)}));
}

TEST_F(TrackerTest, DebugForms) {
  EXPECT_EQ(fmt::format("{}", velloran::app::focus::FocusState{}), "Idle");
  FocusExpectation e{std::nullopt, APP_A};
  EXPECT_EQ(fmt::format("{}", e),
            "FocusExpectation { window: None, app: Some(AppInstanceId { pid: 101, launched_at: 5 }) }");
}

}  // namespace
