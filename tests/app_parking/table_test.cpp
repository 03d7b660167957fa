#include <velloran/app/parking/table.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include "clock_names.hpp"

namespace {

using namespace velloran::app::parking::table;
using velloran::geometry::Rect;
using velloran::model::PhysicalWindowId;
using std::chrono::milliseconds;
using std::chrono::seconds;

using parking_tests::win;
using parking_tests::T0;


TEST(ParkTable, FromFileGivesSettledUnstampedRecords) {
  FrameMap file{{win(1), Rect{0, 0, 10, 10}}, {win(2), Rect{5, 5, 20, 20}}, {win(3), Rect{1, 2, 3, 4}}};
  ParkTable table = ParkTable::from(file);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.display_generation, 0u);
  EXPECT_TRUE(table.policies.empty());
  EXPECT_TRUE(table.awaiting_display().empty());
  for (const auto& [window, frame] : file) {
    const ParkRecord* record = table.record(window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, (ParkRecord{std::nullopt, Settled{0}, frame, 0}));
    EXPECT_FALSE(table.last_write(window));
  }
  EXPECT_EQ(table.recovery_frames(), file);
}

TEST(ParkTable, InsertKeepsPhaseAndStampOfAnExistingRecord) {
  ParkTable table;
  EXPECT_FALSE(table.insert(win(1), Rect{0, 0, 100, 100}, "A"));
  table.park_applied(win(1), T0);
  table.repark_applied(win(1), T0);
  table.repark_applied(win(1), T0);
  ASSERT_EQ(table.repark_count(win(1)), 2);
  table.advance_generation();
  table.records[win(1)].phase = Parked{2, T0};  // as it stood before the generation moved
  auto previous = table.insert(win(1), Rect{1, 1, 50, 50}, std::nullopt);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->frame, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(previous->display, "A");
  const ParkRecord& now = *table.record(win(1));
  EXPECT_EQ(now.phase, (ParkPhase{Parked{2, T0}}));
  EXPECT_EQ(now.display_stamp, 0u);
  EXPECT_EQ(now.frame, (Rect{1, 1, 50, 50}));
  EXPECT_EQ(now.display, std::nullopt);
}

TEST(ParkTable, ReparkCounts) {
  ParkTable table;
  table.insert(win(1), Rect{}, std::nullopt);
  table.park_applied(win(1), T0);
  for (int i = 0; i < 3; ++i) table.repark_applied(win(1), T0);
  EXPECT_EQ(table.repark_count(win(1)), 3);

  table.restore_written(win(1), T0);
  EXPECT_EQ(table.repark_count(win(1)), std::nullopt);
  table.repark_applied(win(1), T0);
  EXPECT_EQ(table.repark_count(win(1)), 1);

  table.records[win(1)].phase = Settled{255};
  table.repark_applied(win(1), T0);
  EXPECT_EQ(table.repark_count(win(1)), 255);
}

TEST(ParkTable, SummonsSurviveOnlyRestores) {
  const Rect d{10, 20, 300, 200};
  ParkTable table;
  table.insert(win(1), Rect{}, std::nullopt);
  table.summon_written(win(1), d, T0);
  table.restore_written(win(1), T0 + seconds(1));
  EXPECT_EQ(table.summon_destination(win(1)), d);
  table.move_summon(win(1), Rect{1, 1, 1, 1});
  EXPECT_EQ(table.summon_destination(win(1)), (Rect{1, 1, 1, 1}));

  table.park_applied(win(1), T0);
  EXPECT_EQ(table.records[win(1)].phase, (ParkPhase{Parked{0, T0}}));
  table.restore_written(win(1), T0);
  EXPECT_EQ(table.summon_destination(win(1)), std::nullopt);
  table.move_summon(win(1), d);  // no summon to move
  EXPECT_EQ(table.summon_destination(win(1)), std::nullopt);

  table.summon_written(win(1), d, T0);
  table.cancel_summon(win(1));
  EXPECT_EQ(table.records[win(1)].phase, (ParkPhase{Restored{std::nullopt, T0}}));
}

TEST(ParkTable, StayedParkedWaitsForTwoWholeSeconds) {
  ParkTable table;
  table.insert(win(1), Rect{}, std::nullopt);
  table.park_applied(win(1), T0);
  table.repark_applied(win(1), T0);
  table.stayed_parked(win(1), T0 + milliseconds(1900));
  EXPECT_TRUE(std::holds_alternative<Parked>(table.records[win(1)].phase));
  EXPECT_TRUE(table.settling(win(1), T0 + milliseconds(1999)));
  table.stayed_parked(win(1), T0 + seconds(2));
  EXPECT_EQ(table.records[win(1)].phase, (ParkPhase{Settled{1}}));
  EXPECT_FALSE(table.last_write(win(1)));

  table.restore_written(win(1), T0);
  table.stayed_parked(win(1), T0 + seconds(100));
  EXPECT_TRUE(std::holds_alternative<Restored>(table.records[win(1)].phase));
  // A write stamped after now counts as zero seconds old.
  EXPECT_TRUE(table.settling(win(1), T0 - seconds(5)));
}

TEST(ParkTable, HealsExemptOnlyWithinThreeHundredSeconds) {
  struct Case {
    const char* name;
    seconds gap;
    bool second;
  };
  const Case cases[] = {{"299 s", seconds(299), true}, {"300 s", seconds(300), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParkTable table;
    EXPECT_FALSE(table.note_heal(win(1), T0));
    EXPECT_EQ(table.note_heal(win(1), T0 + c.gap), c.second);
    EXPECT_EQ(table.is_exempt(win(1)), c.second);
  }
}

TEST(ParkTable, ExemptionOutlivesForgetHealsAndTime) {
  ParkTable table;
  table.note_heal(win(1), T0);
  table.note_heal(win(1), T0 + seconds(1));
  table.forget_heals(win(1));
  EXPECT_TRUE(table.is_exempt(win(1)));
  EXPECT_TRUE(table.note_heal(win(1), T0 + seconds(10'000)));
  EXPECT_EQ(table.exempt_windows(), std::vector{win(1)});

  table.note_heal(win(2), T0);
  table.forget_heals(win(2));
  EXPECT_FALSE(table.note_heal(win(2), T0 + seconds(1)));
}

TEST(ParkTable, GenerationsMarkRecordsAwaitingTheDisplay) {
  ParkTable table;
  table.insert(win(1), Rect{}, std::nullopt);
  table.insert(win(2), Rect{}, std::nullopt);
  table.park_applied(win(1), T0);
  table.repark_applied(win(1), T0);
  table.restore_written(win(2), T0);
  table.advance_generation();
  EXPECT_EQ(table.display_generation, 1u);
  EXPECT_TRUE(table.awaits_display(win(1)));
  EXPECT_TRUE(table.awaits_display(win(2)));
  EXPECT_EQ(table.repark_count(win(1)), 0);
  EXPECT_EQ(table.awaiting_display().size(), 2u);

  table.park_applied(win(1), T0);
  EXPECT_FALSE(table.awaits_display(win(1)));
  table.insert(win(3), Rect{}, std::nullopt);
  EXPECT_FALSE(table.awaits_display(win(3)));
  EXPECT_EQ(table.awaiting_display(), std::vector{win(2)});
  EXPECT_FALSE(table.awaits_display(win(9)));
}

TEST(ParkTable, AbsentWindowsAreIgnored) {
  ParkTable table;
  table.park_applied(win(1), T0);
  table.restore_written(win(1), T0);
  table.stamp(win(1));
  table.restore_failed(win(1), T0);
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.remove(win(1)));
  EXPECT_FALSE(table.get(win(1)));
  EXPECT_FALSE(table.settling(win(1), T0));
  EXPECT_TRUE(table.restore_due(win(1), T0));
}

TEST(ParkTable, RestoreBackoffDoublesToThirtyTwoSeconds) {
  ParkTable table;
  table.insert(win(1), Rect{}, std::nullopt);
  base::Instant now = T0;
  for (int expected : {2, 4, 8, 16, 32, 32}) {
    SCOPED_TRACE(expected);
    table.restore_failed(win(1), now);
    EXPECT_FALSE(table.restore_due(win(1), now + seconds(expected) - milliseconds(1)));
    now = now + seconds(expected);
    EXPECT_TRUE(table.restore_due(win(1), now));
  }
  table.remove(win(1));
  EXPECT_EQ(table.restore_backoff(win(1)), nullptr);
}

}  // namespace
