// The Activity pane's journal poll on real files, its stamps, the vitals and the fixture.
#include <velloran_agent/activity/pane.hpp>

#include <velloran/journal/record.hpp>
#include <velloran/journal/writer.hpp>
#include <velloran/updater/receipt.hpp>

#include <support/el_query.hpp>
#include <support/doc_fixture.hpp>
#include <support/settings_fixture.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <fmt/format.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace activity_pane_case {

namespace a = velloran_agent::activity;
namespace fs = std::filesystem;
namespace journal = velloran::journal;

std::string line_text(std::uint64_t t, journal::JournalEvent e) {
  return journal::encode(journal::JournalLine{t, std::move(e)}) + "\n";
}

std::uint64_t recent() { return journal::unix_millis() - 60'000; }

// The data folder points at the scratch folder for the test's length.
class ActivityPoll : public agent_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (const char* old = std::getenv("VELLORAN_APPLICATION_SUPPORT")) saved_ = old;
    ::setenv("VELLORAN_APPLICATION_SUPPORT", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("VELLORAN_APPLICATION_SUPPORT", saved_->c_str(), 1);
    } else {
      ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    }
    ScratchDir::TearDown();
  }
  fs::path current() const { return dir_ / "journal.jsonl"; }
  std::optional<std::string> saved_;
};


TEST_F(ActivityPoll, ReadsOnceUntilTheFileChanges) {
  agent_test::write_file(dir_ / "journal.jsonl.1", line_text(recent(), journal::event::Stop{}));
  agent_test::write_file(current(), line_text(recent() + 1, journal::event::Restore{"pause", 2, 0}));
  a::ActivityPane p;
  EXPECT_FALSE(p.poll(false, false));
  EXPECT_FALSE(p.poll(true, true));
  EXPECT_FALSE(p.stamp_known);

  ASSERT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.error, std::nullopt);
  ASSERT_EQ(p.report.rows.size(), 2u);
  // The older generation is read first, so the current file's line is newest.
  EXPECT_EQ(p.report.rows[0].title, "Restored 2 parked windows");
  EXPECT_EQ(p.report.rows[1].title, "Agent stopped cleanly");
  EXPECT_FALSE(p.poll(true, false));

  // An appended line changes the length.
  {
    std::ofstream out(current(), std::ios::app);
    out << line_text(recent() + 2, journal::event::MarkedWrong{});
  }
  EXPECT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.report.rows.size(), 3u);
  EXPECT_TRUE(p.report.last_saved.has_value());

  // Same length and same time: not read again.
  const auto when = fs::last_write_time(current());
  std::string text = agent_test::read_file(current());
  text.back() = ' ';
  agent_test::write_file(current(), text);
  fs::last_write_time(current(), when);
  EXPECT_FALSE(p.poll(true, false));
  EXPECT_EQ(p.report.rows.size(), 3u);
}

// An asked-for snapshot keeps the pane polling until its line is read, so it shows without
// another event to bring a frame; a snapshot that never comes stops the polls.
TEST_F(ActivityPoll, AnAskedForSnapshotIsPolledForUntilItsLineIsRead) {
  agent_test::write_file(current(), line_text(recent(), journal::event::Stop{}));
  a::ActivityPane p;
  ASSERT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.next_poll(1.0), std::nullopt) << "nothing asked for";
  p.await_snapshot(5.0);
  EXPECT_EQ(p.next_poll(5.0), 5.25);
  EXPECT_FALSE(p.poll(true, false));
  EXPECT_EQ(p.next_poll(7.0), 7.25) << "not written yet";
  {
    std::ofstream out(current(), std::ios::app);
    out << line_text(recent() + 1, journal::event::MarkedWrong{});
  }
  ASSERT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.report.rows.at(0).title, "Snapshot saved");
  EXPECT_EQ(p.next_poll(7.5), std::nullopt);
  p.await_snapshot(20.0);
  EXPECT_EQ(p.next_poll(30.5), std::nullopt) << "given up";
}

TEST_F(ActivityPoll, MissingJournalReadsEmptyOnce) {
  a::ActivityPane p;
  EXPECT_EQ(a::journal_stamp().nanos, a::JournalStamp::NO_METADATA);
  EXPECT_TRUE(p.poll(true, false));
  EXPECT_TRUE(p.report.rows.empty());
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_FALSE(p.poll(true, false));
}

TEST_F(ActivityPoll, ReadFailureKeepsTheLastReport) {
  agent_test::write_file(current(), line_text(recent(), journal::event::Stop{}));
  a::ActivityPane p;
  ASSERT_TRUE(p.poll(true, false));
  ASSERT_EQ(p.report.rows.size(), 1u);
  // A folder in the file's place cannot be read as a journal.
  fs::remove(current());
  fs::create_directory(current());
  EXPECT_TRUE(p.poll(true, false));
  ASSERT_TRUE(p.error.has_value());
  EXPECT_NE(p.error->find("failed to read"), std::string::npos) << *p.error;
  EXPECT_EQ(p.report.rows.size(), 1u);
  fs::remove(current());
  agent_test::write_file(current(), line_text(recent(), journal::event::MarkedWrong{}));
  EXPECT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.error, std::nullopt);
}

TEST(ActivityPollHome, NoDataFolderIsAnError) {
  const char* support = std::getenv("VELLORAN_APPLICATION_SUPPORT");
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> s = support ? std::optional<std::string>(support) : std::nullopt;
  const std::optional<std::string> h = home ? std::optional<std::string>(home) : std::nullopt;
  const std::optional<std::string> x = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  a::ActivityPane p;
  p.report.events = 7;
  EXPECT_TRUE(p.poll(true, false));
  EXPECT_EQ(p.error, "HOME is unavailable");
  EXPECT_EQ(p.report.events, 7u);
  EXPECT_FALSE(p.poll(true, false));
  if (s) ::setenv("VELLORAN_APPLICATION_SUPPORT", s->c_str(), 1);
  if (h) ::setenv("HOME", h->c_str(), 1);
  if (x) ::setenv("XDG_CONFIG_HOME", x->c_str(), 1);
}

TEST(ActivityStamp, Equality) {
  using S = a::JournalStamp;
  const S missing{};
  struct Case {
    S a, b;
    bool same;
  };
  const Case cases[] = {
      {missing, S{5, S::NO_METADATA, 9}, true},
      {missing, S{0, 0, 0}, false},
      {S{1, S::NO_TIME, 10}, S{2, S::NO_TIME, 10}, true},
      {S{1, S::NO_TIME, 10}, S{1, S::NO_TIME, 11}, false},
      {S{1, S::NO_TIME, 10}, S{1, 0, 10}, false},
      {S{1, 5, 10}, S{1, 5, 10}, true},
      {S{1, 5, 10}, S{1, 6, 10}, false},
      {S{1, 5, 10}, S{2, 5, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.same_as(c.b), c.same) << c.a.seconds << "/" << c.a.nanos << " vs " << c.b.seconds;
    EXPECT_EQ(c.b.same_as(c.a), c.same);
  }
}

TEST(ActivityVitals, MeasuredText) {
  const std::string v = a::process_vitals();
  // The test program runs where the process usage can be read.
  EXPECT_NE(v.find(" MB"), std::string::npos) << v;
}

TEST(ActivityFixture, HealthyReport) {
  const auto p = a::ActivityPane::fixture_healthy();
  EXPECT_EQ(p.vitals, "28 MB · 34 fds");
  EXPECT_TRUE(p.stamp_known);
  EXPECT_EQ(p.stamp.nanos, a::JournalStamp::NO_METADATA);
  EXPECT_EQ(p.report.events, 4u);
  EXPECT_EQ(p.report.starts, 1u);
  EXPECT_EQ(p.report.restores, 1u);
  EXPECT_EQ(p.report.recalled, 2u);
  ASSERT_EQ(p.report.rows.size(), 4u);
  EXPECT_EQ(p.report.rows[0].title, "Restored 3 parked windows");
  EXPECT_EQ(p.report.rows[0].detail, "Paused automatic tiling");
  EXPECT_EQ(p.report.rows[3].title,
            fmt::format("Agent started (v{})", velloran::updater::stamp::build_version()));
  EXPECT_EQ(p.report.rows[2].title, "Recalled Safari to Workspace 1");
  // Never polled in the playground, so the fixture stays as built.
  auto copy = p;
  EXPECT_FALSE(copy.poll(true, true));
  EXPECT_EQ(copy.report, p.report);
}

const veda_kit::Kit& kit() { return veda_theme_sablecot::kit(false); }

velloran::app::bridge::UiAgentSnapshot snapshot(bool automatic, bool accessibility,
                                                std::vector<velloran::workspace::WorkspaceId> active) {
  velloran::app::bridge::UiAgentSnapshot s;
  s.automatic = automatic;
  s.accessibility = accessibility;
  s.active_workspaces = std::move(active);
  return s;
}

std::string description(const agent_test::El& body, std::string_view row) {
  return agent_test::text_of(agent_test::at(body, {row, "description"}));
}

TEST(ActivityView, RuntimeStatus) {
  using velloran::workspace::WorkspaceId;
  const auto& p = kit().palette;
  struct Case {
    std::optional<velloran::app::bridge::UiAgentSnapshot> snapshot;
    const char* text;
    zevo_zovi::Color dot;
    bool snapshot_row;
  };
  const Case cases[] = {
      {std::nullopt, "Agent disconnected", p.text_muted, false},
      {snapshot(true, true, {WorkspaceId::from_index(0), WorkspaceId::from_index(10)}),
       "Automatic tiling · Workspaces 1 · A", p.success.fg, true},
      {snapshot(true, true, {}), "Automatic tiling active", p.success.fg, true},
      {snapshot(false, true, {}), "Paused · Parked windows restored", p.text_muted, false},
      {snapshot(false, false, {}), "Paused · Accessibility permission required", p.warning.fg, false},
  };
  for (const Case& c : cases) {
    velloran_agent::Ui ui(agent_test::doc_of("version = 1\n"));
    ui.in_playground = true;
    ui.snapshot = c.snapshot;
    ui.activity_pane.vitals = "12 MB";
    const auto body = a::pane(ui, kit(), 1);
    EXPECT_EQ(*body.key_text, "activity-body");
    EXPECT_EQ(description(body, "runtime"), c.text);
    EXPECT_EQ(agent_test::at(body, {"vitals-badge", "dot"}).visual.background, c.dot) << c.text;
    EXPECT_EQ(agent_test::text_of(agent_test::at(body, {"vitals-badge", "vitals"})), "12 MB");
    EXPECT_EQ(agent_test::find(body, "snapshot") != nullptr, c.snapshot_row) << c.text;
  }
}

TEST(ActivityView, FiguresAndRows) {
  velloran_agent::Ui ui(agent_test::doc_of("version = 1\n"));
  ui.in_playground = true;
  ui.activity_pane.vitals = "";
  auto body = a::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::child_keys(agent_test::at(body, {"vitals-badge"})), (std::vector<std::string>{"dot"}));
  EXPECT_EQ(description(body, "halvorns"), "None");
  EXPECT_EQ(description(body, "memory"), "0 windows recalled on relaunch · 0 hand-moved within 2m");
  EXPECT_EQ(description(body, "recovery"), "0 starts · 0 restores");
  EXPECT_EQ(agent_test::label(agent_test::at(body, {"journal-empty"})), "No arrangement events yet");

  auto& r = ui.activity_pane.report;
  r.recalled = 1;
  r.starts = 1;
  r.restores = 1;
  r.failed_restores = 2;
  r.halvorn_count = 4;
  r.open_halvorns = 1;
  r.events = 9;
  r.top_halvorn = std::pair{journal::HalvornKind::Misplaced, std::uint64_t{3}};
  r.rows = {{"Snapshot saved", "d1", "just now", 0}, {"Hand-moved", "d2", "5m ago", 2}};
  body = a::pane(ui, kit(), 1);
  EXPECT_EQ(description(body, "memory"), "1 window recalled on relaunch · 0 hand-moved within 2m");
  EXPECT_EQ(description(body, "recovery"), "1 start · 1 restore (2 failed)");
  EXPECT_EQ(description(body, "halvorns"), "4 lasting over 3s · mostly Misplaced (3×) · 1 still open");
  EXPECT_EQ(agent_test::text_of(agent_test::at(body, {"event-count"})), "9 events");
  EXPECT_EQ(agent_test::text_of(agent_test::at(body, {"entry-1", "age"})), "5m ago");
  EXPECT_EQ(agent_test::at(body, {"entry-1", "description"}).text->color, kit().palette.warning.fg);
  EXPECT_EQ(agent_test::at(body, {"entry-0", "description"}).text->color, kit().palette.text_muted);

  ui.activity_pane.error = "failed to read journal: denied";
  body = a::pane(ui, kit(), 1);
  EXPECT_EQ(description(body, "journal-error"), "failed to read journal: denied");
  EXPECT_EQ(agent_test::find(body, "entry-0"), nullptr);
}

TEST(ActivityView, SaveSnapshotNeedsAnEngine) {
  velloran_agent::Ui ui(agent_test::doc_of("version = 1\n"));
  ui.snapshot = snapshot(true, true, {});
  ui.activity_pane.vitals = "";
  ui.activity_pane.report.last_saved = "3m ago";
  const auto body = a::pane(ui, kit(), 1);
  EXPECT_EQ(description(body, "snapshot"), "Last saved 3m ago");
  // No bridge: the press does nothing (and does not crash).
  ASSERT_TRUE(agent_test::press(agent_test::at(body, {"save-snapshot"}), ui));
  EXPECT_FALSE(ui.config_error.has_value());
}

TEST(ActivityView, SaveSnapshotAsksTheEngine) {
  agent_test::LiveUi live;
  live.ui.snapshot = snapshot(true, true, {});
  live.ui.activity_pane.vitals = "";
  // An earlier failed write does not hold the snapshot back: it writes nothing.
  live.ui.config_error = "earlier failure";
  ASSERT_TRUE(agent_test::press(agent_test::at(a::pane(live.ui, kit(), 1), {"save-snapshot"}), live.ui));
  const auto sent = live.taken();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], agent_test::action_of<velloran::app::bridge::UiRequest::MarkArrangementWrong>());
  live.ui.in_playground = true;
  ASSERT_TRUE(agent_test::press(agent_test::at(a::pane(live.ui, kit(), 1), {"save-snapshot"}), live.ui));
  EXPECT_TRUE(live.taken().empty());
}

}  // namespace activity_pane_case
