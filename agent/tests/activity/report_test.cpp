// The journal digest: the day window, row texts and tones, plurals and the figures.
#include <velloran_agent/activity/report.hpp>

#include <velloran/journal/doctor.hpp>

#include <gtest/gtest.h>

namespace {

namespace a = velloran_agent::activity;
namespace journal = velloran::journal;
namespace ev = velloran::journal::event;
using velloran::workspace::WorkspaceId;

constexpr std::uint64_t NOW = 1'700'000'000'000;

journal::JournalLine at(std::uint64_t t, journal::JournalEvent e) { return {t, std::move(e)}; }

WorkspaceId ws(std::size_t index) { return WorkspaceId::from_index(index); }

TEST(DoctorReport, EmptyJournal) {
  const auto r = a::DoctorReport::from_lines({}, NOW, 3);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.events, 0u);
  EXPECT_EQ(r.skipped, 3u);
  EXPECT_EQ(r.top_halvorn, std::nullopt);
  EXPECT_EQ(r.last_saved, std::nullopt);
  EXPECT_EQ(r.starts + r.restores + r.failed_restores + r.recalled + r.halvorn_count, 0u);
}

TEST(DoctorReport, SixteenNewestRowsAndSilentKinds) {
  std::vector<journal::JournalLine> lines;
  for (std::uint64_t i = 0; i < 40; ++i) {
    lines.push_back(at(NOW - 3'600'000 + i * 1000, ev::Recall{"com.example.App" + std::to_string(i),
                                                               static_cast<std::uint32_t>(i), ws(0), false}));
    // Lines that count as events but never become rows.
    lines.push_back(at(NOW - 3'600'000 + i * 1000 + 1, ev::Snapshot{}));
  }
  lines.push_back(at(NOW - 10, ev::Diff{}));
  lines.push_back(at(NOW - 9, ev::RecallExpired{"com.x", 1}));
  lines.push_back(at(NOW - 8, ev::Remembered{"com.x", 2}));
  const auto r = a::DoctorReport::from_lines(lines, NOW, 0);
  ASSERT_EQ(r.rows.size(), 16u);
  EXPECT_EQ(r.rows[0].title, "Recalled App39 to Workspace 1");
  EXPECT_EQ(r.rows[15].title, "Recalled App24 to Workspace 1");
  EXPECT_EQ(r.rows[0].detail, "Matched remembered tiled placement (com.example.App39)");
  EXPECT_EQ(r.events, 83u);
}

TEST(DoctorReport, LinesOlderThanADayCountNowhere) {
  const std::uint64_t old = NOW - a::DoctorReport::WINDOW_MS - 1;
  const std::vector<journal::JournalLine> lines = {
      at(old, ev::Start{"1.0", 1, false, 1, 0, 0}),
      at(old, ev::Restore{"pause", 2, 1}),
      at(NOW - a::DoctorReport::WINDOW_MS, ev::Stop{}),
  };
  const auto r = a::DoctorReport::from_lines(lines, NOW, 0);
  EXPECT_EQ(r.events, 1u);
  EXPECT_EQ(r.starts, 0u);
  EXPECT_EQ(r.restores, 0u);
  EXPECT_EQ(r.failed_restores, 0u);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].title, "Agent stopped cleanly");
  // A clock before the first day still has a window from 0.
  EXPECT_EQ(a::DoctorReport::from_lines(lines, 5, 0).events, 3u);
}

TEST(DoctorReport, RowTexts) {
  journal::Halvorn leaked{journal::HalvornKind::ParkedVisible, 7, "com.apple.Safari", ws(2), {}, {}};
  journal::Halvorn nowhere{journal::HalvornKind::ConstrainedOverlap, 8, "org.example.", {}, {}, {}};
  struct Case {
    journal::JournalEvent event;
    const char* title;
    const char* detail;
    std::uint8_t tone;
  };
  const Case cases[] = {
      {ev::Start{"0.3.7", 9, true, 6, 3, 9}, "Agent started (v0.3.7)",
       "Resumed saved workspaces · 6 slots, 3 parked, 9 apps in memory", 0},
      {ev::Start{"0.3.7", 9, false, 1, 1, 1}, "Agent started (v0.3.7)",
       "Fresh workspace state · 1 slots, 1 parked, 1 apps in memory", 0},
      {ev::Halvorn{journal::HalvornState::Begin, leaked, {}}, "Parked but visible: Safari on Workspace 3",
       "Marked hidden but on screen", 2},
      {ev::Halvorn{journal::HalvornState::Begin, nowhere, {}}, "Constrained overlap: org.example.",
       "A tile that resisted resizing overlaps another visible tile on its workspace", 2},
      {ev::Restore{"pause", 3, 1}, "Window restore had 1 failure", "Paused automatic tiling", 2},
      {ev::Restore{"restore all", 3, 2}, "Window restore had 2 failures", "Paused or quitting Velloran", 2},
      {ev::Restore{"startup without saved workspaces", 1, 0}, "Restored 1 parked window",
       "Startup recovery without saved workspaces", 1},
      {ev::Restore{"Pause", 2, 0}, "Restored 2 parked windows", "Pause", 1},
      {ev::Restore{"", 0, 0}, "Restored 0 parked windows", "", 1},
      {ev::Recall{"com.apple.Notes", 4, ws(10), true}, "Recalled Notes to Workspace A",
       "Matched remembered floating placement (com.apple.Notes)", 0},
      {ev::WrongPlacement{"com.apple.mail", 5, journal::PlacementSource::Rule, ws(1), ws(4), 900},
       "Hand-moved mail from 2 to 5", "Originally routed by a rule", 2},
      {ev::WrongPlacement{"x.y", 5, journal::PlacementSource::Active, ws(0), ws(1), 900}, "Hand-moved y from 1 to 2",
       "Originally opened on the active workspace", 2},
      {ev::MarkedWrong{}, "Snapshot saved", "Recorded the full arrangement for velloran doctor.", 0},
  };
  for (const Case& c : cases) {
    const std::vector<journal::JournalLine> lines = {at(NOW - 60'000, c.event)};
    const auto r = a::DoctorReport::from_lines(lines, NOW, 0);
    ASSERT_EQ(r.rows.size(), 1u) << c.title;
    EXPECT_EQ(r.rows[0].title, c.title);
    EXPECT_EQ(r.rows[0].detail, c.detail) << c.title;
    EXPECT_EQ(r.rows[0].tone, c.tone) << c.title;
    EXPECT_EQ(r.rows[0].age, journal::doctor::human_age(NOW, NOW - 60'000));
  }
}

TEST(DoctorReport, HalvornEndsAndFigures) {
  journal::Halvorn h{journal::HalvornKind::Misplaced, 7, "com.apple.Safari", {}, {}, {}};
  const std::vector<journal::JournalLine> lines = {
      at(NOW - 9000, ev::Halvorn{journal::HalvornState::Begin, h, {}}),
      at(NOW - 5000, ev::Halvorn{journal::HalvornState::End, h, {}}),
      at(NOW - 4000, ev::MarkedWrong{}),
      at(NOW - 3000, ev::Halvorn{journal::HalvornState::Begin, h, {}}),
      at(NOW - 2000, ev::Halvorn{journal::HalvornState::End, h, 4000}),
      at(NOW - 1000, ev::MarkedWrong{}),
  };
  const auto r = a::DoctorReport::from_lines(lines, NOW, 0);
  ASSERT_EQ(r.rows.size(), 6u);
  EXPECT_EQ(r.rows[1].title, "Resolved misplaced: Safari");
  EXPECT_EQ(r.rows[1].detail, "Settled after " + journal::doctor::human_duration(4000));
  EXPECT_EQ(r.rows[1].tone, 1);
  EXPECT_EQ(r.rows[4].detail, "Settled after " + journal::doctor::human_duration(0));
  EXPECT_EQ(r.halvorn_count, 2u);
  ASSERT_TRUE(r.top_halvorn.has_value());
  EXPECT_EQ(r.top_halvorn->first, journal::HalvornKind::Misplaced);
  EXPECT_EQ(r.top_halvorn->second, 2u);
  EXPECT_EQ(r.last_saved, journal::doctor::human_age(NOW, NOW - 1000));
}

TEST(DoctorReport, RestoreReasons) {
  EXPECT_EQ(a::human_restore_reason("pause"), "Paused automatic tiling");
  EXPECT_EQ(a::human_restore_reason("Pause"), "Pause");
  EXPECT_EQ(a::human_restore_reason("pause "), "pause ");
  EXPECT_EQ(a::human_restore_reason(""), "");
  EXPECT_EQ(a::halvorn_name(journal::HalvornKind::ParkingExempt), "Parking exempt");
}

}  // namespace
