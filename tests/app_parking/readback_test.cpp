#include <velloran/app/cycle/readback.hpp>
#include <velloran/app/parking/stale.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include "clock_names.hpp"

namespace {

using namespace velloran::app::cycle::readback;
using velloran::app::stale_parked::UnmovableStale;
using velloran::geometry::Rect;
using velloran::macos::apply::ApplyOutcome;
using velloran::macos::apply::ApplyResult;
using velloran::model::PhysicalWindowId;
using velloran::reconcile::Placement;
using velloran::workspace::WorkspaceId;
using std::chrono::milliseconds;
using std::chrono::seconds;

using parking_tests::win;
using parking_tests::T0;
const Rect SCREEN{0, 0, 1440, 900};

TEST(ApplyAttempts, FreezesOnTheThirdBounceOfOneTarget) {
  ApplyAttempts attempts;
  const Rect t{0, 0, 700, 900};
  ApplyResult r{win(1), t, Rect{0, 0, 800, 900}, ApplyOutcome::Constrained};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) record_apply_attempt(attempts, WorkspaceId(), r, t);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(attempts[win(1)].count, 5);
  EXPECT_THAT(log, testing::HasSubstr("workspace 1: freezing PhysicalWindowId { app: AppInstanceId { pid: 100, "
                                      "launched_at: 5 }, window_id: 1 } after 3 bounced/rejected applications for "
                                      "Rect { x: 0, y: 0, width: 700, height: 900 }"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // A new target restarts the count.
  record_apply_attempt(attempts, WorkspaceId(), r, Rect{1, 1, 1, 1});
  EXPECT_EQ(attempts[win(1)], (ApplyAttempt{Rect{1, 1, 1, 1}, 1}));

  attempts[win(1)] = ApplyAttempt{t, 255};
  record_apply_attempt(attempts, WorkspaceId(), r, t);
  EXPECT_EQ(attempts[win(1)].count, 255);
}

struct Maps {
  AppliedFrames applied;
  RefusedFrames refused;
  ApplyAttempts attempts;
  ReadbackMaps view() { return ReadbackMaps{applied, refused, attempts}; }
};

TEST(Readback, HeldPlacementIsForgottenHalfASecondAfterItsApply) {
  const Rect t{0, 0, 700, 900};
  std::vector<Placement> placements{Placement{win(1), 1, t}};
  std::unordered_map<PhysicalWindowId, Rect> observed{{win(1), Rect{1, 0, 700, 901}}};
  Maps m;
  m.applied[win(1)] = AppliedFrame{t, T0};
  m.attempts[win(1)] = ApplyAttempt{t, 1};
  read_back_before_apply(m.view(), WorkspaceId(), placements, observed, SCREEN, T0 + milliseconds(499), 2);
  EXPECT_TRUE(m.applied.contains(win(1)));
  EXPECT_TRUE(m.attempts.contains(win(1)));
  read_back_before_apply(m.view(), WorkspaceId(), placements, observed, SCREEN, T0 + milliseconds(500), 2);
  EXPECT_TRUE(m.applied.empty());
  EXPECT_TRUE(m.attempts.empty());
}

TEST(Readback, RefusalOfAnAppliedFrameUnlessDraggedAway) {
  const Rect t{0, 0, 700, 900};
  struct Case {
    const char* name;
    Rect observed;
    bool refusal;
  };
  const Case cases[] = {
      {"bounced to its own size", Rect{0, 0, 800, 900}, true},
      {"dragged to another display", Rect{1500, 0, 700, 900}, false},
      {"pushed off screen but resized", Rect{1500, 0, 900, 900}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Maps m;
    m.applied[win(1)] = AppliedFrame{t, T0};
    m.refused[win(1)] = RefusedFrame{Rect{9, 9, 9, 9}, Rect{}};  // an old target's refusal
    std::vector<Placement> placements{Placement{win(1), 1, t}};
    read_back_before_apply(m.view(), WorkspaceId(), placements, {{win(1), c.observed}}, SCREEN, T0, 2);
    EXPECT_TRUE(m.applied.empty());
    EXPECT_EQ(m.refused.contains(win(1)), c.refusal);
    if (c.refusal) {
      EXPECT_EQ(m.refused[win(1)], (RefusedFrame{t, c.observed}));
    }
    EXPECT_EQ(m.attempts.contains(win(1)), c.refusal);
  }
}

TEST(Readback, WithholdsFrozenAndStillRefusedPlacements) {
  const Rect t{0, 0, 700, 900};
  const Placement p{win(1), 1, t};
  Maps m;
  EXPECT_FALSE(withheld(m.refused, m.attempts, p, {}, 2));
  m.attempts[win(1)] = ApplyAttempt{t, 3};
  EXPECT_TRUE(withheld(m.refused, m.attempts, p, {}, 2));
  m.attempts[win(1)] = ApplyAttempt{t, 2};
  m.refused[win(1)] = RefusedFrame{t, Rect{0, 0, 800, 900}};
  EXPECT_FALSE(withheld(m.refused, m.attempts, p, {}, 2));
  EXPECT_TRUE(withheld(m.refused, m.attempts, p, {{win(1), Rect{2, 0, 802, 900}}}, 2));
  EXPECT_FALSE(withheld(m.refused, m.attempts, p, {{win(1), Rect{3, 0, 800, 900}}}, 2));
  EXPECT_FALSE(withheld(m.refused, m.attempts, Placement{win(1), 1, Rect{0, 0, 600, 900}},
                        {{win(1), Rect{0, 0, 800, 900}}}, 2));
}

TEST(UnmovableStale, BacksOffAndForgetsMovedWindows) {
  UnmovableStale stale;
  const Rect f{1439, 899, 400, 300};
  std::vector<Rect> displays{SCREEN};
  stale.refresh(displays, {{7, f}});
  base::Instant now = T0;
  for (int expected : {2, 4, 8, 16, 32, 32}) {
    SCOPED_TRACE(expected);
    stale.failed(7, f, now);
    EXPECT_TRUE(stale.backing_off(7, now + seconds(expected) - milliseconds(1)));
    now = now + seconds(expected);
    EXPECT_FALSE(stale.backing_off(7, now));
  }
  stale.unmovable[8] = f;
  stale.refresh(displays, {{7, f}, {8, f}});
  EXPECT_TRUE(stale.failures.contains(7));
  EXPECT_TRUE(stale.unmovable.contains(8));
  stale.refresh(displays, {{7, Rect{0, 0, 1, 1}}, {8, f}});
  EXPECT_FALSE(stale.failures.contains(7));
  EXPECT_TRUE(stale.unmovable.contains(8));

  stale.failed(7, f, now);
  std::vector<Rect> changed{Rect{0, 0, 1280, 800}};
  stale.refresh(changed, {{7, f}, {8, f}});
  EXPECT_TRUE(stale.failures.empty());
  EXPECT_TRUE(stale.unmovable.empty());
  EXPECT_EQ(stale.displays, changed);
}

}  // namespace
