#include "support.hpp"

#include <velloran/journal/doctor.hpp>
#include <velloran/journal/read.hpp>

#include <gtest/gtest.h>

namespace {

using namespace journal_test;
namespace d = velloran::journal::doctor;
namespace fs = std::filesystem;
using K = j::HalvornKind;

constexpr std::uint64_t T0 = 1'700'000'000'000;

TEST(Summary, FixtureJournal) {
  const fs::path paths[] = {fs::path(TEST_DATA_DIR) / "journal.jsonl.1", fs::path(TEST_DATA_DIR) / "journal.jsonl"};
  auto read = j::read(paths);
  ASSERT_TRUE(read) << read.error();
  const auto& records = read->records;
  auto s = d::Summary::build(records, T0 + 5'500, T0 + 40'000);

  EXPECT_EQ(s.lines.size(), 18u);
  EXPECT_EQ(records[s.lines.front()].t, T0 + 6'000);
  ASSERT_EQ(s.starts.size(), 1u);
  EXPECT_EQ(std::get<j::event::Start>(records[s.starts[0]].event).pid, 777u);
  ASSERT_EQ(s.restores.size(), 1u);
  EXPECT_EQ(std::get<j::event::Restore>(records[s.restores[0]].event).reason, "restore all");
  EXPECT_EQ(s.failed_restores, 2u);
  EXPECT_EQ(s.stops, 1u);
  EXPECT_EQ(s.marked_wrong_at, std::vector<std::uint64_t>{T0 + 22'000});

  using Counts = std::map<std::string, std::uint64_t>;
  EXPECT_EQ(s.recalls, (Counts{{"com.apple.mail", 2}}));
  EXPECT_EQ(s.recalled(), 2u);
  EXPECT_EQ(s.unclaimed, (Counts{{"com.apple.mail", 2}}));
  EXPECT_EQ(s.wrong, (std::map<j::PlacementSource, Counts>{{j::PlacementSource::Recall, {{"com.apple.mail", 1}}},
                                                            {j::PlacementSource::Rule, {{"com.apple.Safari", 1}}}}));
  EXPECT_EQ(s.wrong_placements(), 2u);

  // The leaked end matched a begin from before the window: no entry at all.
  std::map<K, d::KindSummary> kinds = {
      {K::Stranded, {1, 0, 8'000, 1, {{"com.googlecode.iterm2", 1}}}},
      {K::Misplaced, {1, 12'000, 12'000, 0, {{"com.apple.Safari", 1}}}},
      // The stop forgot window 12; window 13 began 5 s before its record.
      {K::Missing, {2, 0, 9'000, 1, {{"com.example.\xc3\x9cn\xc3\xaf" "code", 1}, {"com.googlecode.iterm2", 1}}}},
  };
  EXPECT_EQ(s.kinds, kinds);
  EXPECT_EQ(s.halvorn_count(), 4u);
  EXPECT_EQ(s.open_halvorns(), 2u);
  EXPECT_EQ(s.top_halvorn(), (std::pair{K::Missing, std::uint64_t{2}}));

  // The snapshot from before the window, with both later diffs applied.
  ASSERT_TRUE(s.arrangement);
  EXPECT_EQ(s.arrangement->active, std::vector{ws(2)});
  EXPECT_EQ(s.arrangement->displays, (std::vector<j::Rect>{{0, 25, 1512, 957}}));
  ASSERT_EQ(s.arrangement->windows.size(), 2u);
  EXPECT_EQ(s.arrangement->windows[0].window, 10u);
  EXPECT_EQ(s.arrangement->windows[0].frame, (j::Rect{0, 25, 1512, 957}));
  EXPECT_EQ(s.arrangement->windows[1].window, 12u);

  // The texts the Activity pane shows from it.
  EXPECT_EQ(d::human_age(T0 + 40'000, s.marked_wrong_at.back()), "18s ago");
  EXPECT_EQ(d::human_duration(s.kinds.at(K::Misplaced).longest_ms), "12s");
  EXPECT_EQ(d::short_bundle_name("com.googlecode.iterm2"), "iterm2");
}

TEST(Summary, OutlivesNothing) {
  // A summary holds positions and its own keys, so it stays sound once the records go.
  d::Summary s;
  {
    std::vector<j::JournalLine> records = {{T0, j::event::Recall{std::string(64, 'r'), 1, ws(1), false}},
                                           {T0, j::event::Start{}}};
    s = d::Summary::build(records, 0, T0);
  }
  EXPECT_EQ(s.recalls.begin()->first, std::string(64, 'r'));
  EXPECT_EQ(s.starts, std::vector<std::size_t>{1});
}

j::JournalLine begin(std::uint64_t t, K kind, std::uint32_t window, std::optional<std::uint64_t> duration) {
  return {t, j::event::Halvorn{j::HalvornState::Begin, halvorn(kind, window), duration}};
}
j::JournalLine end(std::uint64_t t, K kind, std::uint32_t window, std::optional<std::uint64_t> duration) {
  return {t, j::event::Halvorn{j::HalvornState::End, halvorn(kind, window), duration}};
}

TEST(Summary, HalvornFolds) {
  const std::uint64_t N = T0 + 60'000;
  struct Case {
    const char* label;
    std::vector<j::JournalLine> records;
    std::uint64_t since;
    std::map<K, d::KindSummary> kinds;
  };
  const std::map<std::string, std::uint64_t> one = {{"com.example.app", 1}};
  const std::map<std::string, std::uint64_t> two = {{"com.example.app", 2}};
  const Case cases[] = {
      {"nothing", {}, 0, {}},
      {"begin without duration, never ended", {begin(T0, K::Leaked, 1, std::nullopt)}, 0,
       {{K::Leaked, {1, 0, N - (T0 - 3'000), 1, one}}}},
      {"begin then end",
       {begin(T0, K::Leaked, 1, 3'000), end(T0 + 2'000, K::Leaked, 1, 5'000)},
       0,
       {{K::Leaked, {1, 5'000, 5'000, 0, one}}}},
      {"end whose begin lies before the window",
       {begin(T0, K::Leaked, 1, 3'000), end(T0 + 2'000, K::Leaked, 1, 5'000)},
       T0 + 1,
       {}},
      {"end without any begin", {end(T0, K::Stranded, 1, 5'000)}, 0, {}},
      {"a start between begin and end",
       {begin(T0, K::Leaked, 1, 3'000), {T0 + 1, j::event::Start{}}, end(T0 + 2'000, K::Leaked, 1, 5'000)},
       0,
       {{K::Leaked, {1, 0, 0, 0, one}}}},
      {"two begins, one end missing: the second begin counts",
       {begin(T0, K::Leaked, 1, 3'000), begin(T0 + 10'000, K::Leaked, 1, 3'000)},
       0,
       {{K::Leaked, {2, 0, N - (T0 + 7'000), 1, two}}}},
      {"one window, two kinds open",
       {begin(T0, K::Leaked, 1, 3'000), begin(T0, K::Missing, 1, 3'000)},
       0,
       {{K::Leaked, {1, 0, N - (T0 - 3'000), 1, one}}, {K::Missing, {1, 0, N - (T0 - 3'000), 1, one}}}},
      {"begin earlier than the epoch allows", {begin(1'000, K::Leaked, 1, std::nullopt)}, 0,
       {{K::Leaked, {1, 0, N, 1, one}}}},
      {"begin after now", {begin(N + 10'000, K::Leaked, 1, 0)}, 0, {{K::Leaked, {1, 0, 0, 1, one}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = d::Summary::build(c.records, c.since, N);
    EXPECT_EQ(s.kinds, c.kinds);
  }
}

TEST(Summary, EmptyAndTies) {
  auto none = d::Summary::build({}, 0, T0);
  EXPECT_EQ(none.top_halvorn(), std::nullopt);
  EXPECT_FALSE(none.arrangement);
  EXPECT_EQ(none.halvorn_count() + none.open_halvorns() + none.wrong_placements() + none.recalled(), 0u);

  std::vector<j::JournalLine> tie = {begin(T0, K::Missing, 1, 3'000), begin(T0, K::Leaked, 2, 3'000)};
  EXPECT_EQ(d::Summary::build(tie, 0, T0).top_halvorn(), (std::pair{K::Leaked, std::uint64_t{1}}));
}

TEST(Summary, CountsSaturate) {
  std::vector<j::JournalLine> records = {{T0, j::event::Restore{"r", 1, UINT64_MAX}},
                                         {T0, j::event::Restore{"r", 1, 5}}};
  EXPECT_EQ(d::Summary::build(records, 0, T0).failed_restores, UINT64_MAX);
}

TEST(Summary, ArrangementFollowsSnapshotsAndDiffs) {
  j::Arrangement first;
  first.windows = {window(5), window(9)};
  j::event::Diff changes;
  changes.active = std::vector{ws(3)};
  changes.changes = {j::WindowChange{9, window(9), std::nullopt}, j::WindowChange{2, std::nullopt, window(2)},
                     j::WindowChange{5, window(5), window(5, j::Rect{1, 1, 1, 1})}};

  // A diff before any snapshot is dropped, even when a snapshot follows.
  std::vector<j::JournalLine> records = {{T0, changes}, {T0 + 1, j::event::Snapshot{first}}};
  auto s = d::Summary::build(records, 0, T0);
  ASSERT_TRUE(s.arrangement);
  EXPECT_EQ(*s.arrangement, first);

  // Older records still build the arrangement while counting nothing.
  records.push_back({T0 + 2, changes});
  s = d::Summary::build(records, T0 + 100, T0 + 100);
  EXPECT_TRUE(s.lines.empty());
  ASSERT_TRUE(s.arrangement);
  EXPECT_EQ(s.arrangement->active, std::vector{ws(3)});
  std::vector<std::uint32_t> numbers;
  for (const auto& w : s.arrangement->windows) numbers.push_back(w.window);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 5}));
  EXPECT_EQ(s.arrangement->windows[1].frame, (j::Rect{1, 1, 1, 1}));
}

TEST(ApplyDiff, RemovesEveryCopyAndSortsStably) {
  std::optional<j::Arrangement> a = j::Arrangement{};
  j::ArrangedWindow first = window(4);
  j::ArrangedWindow second = window(4);
  second.bundle_id = "second";
  a->windows = {window(8), first, second, window(1)};
  d::apply_diff(a, j::event::Diff{});
  ASSERT_EQ(a->windows.size(), 4u);
  EXPECT_EQ(a->windows[1].bundle_id, "com.example.app");
  EXPECT_EQ(a->windows[2].bundle_id, "second");

  j::event::Diff drop;
  drop.changes = {j::WindowChange{4, std::nullopt, std::nullopt}};
  d::apply_diff(a, drop);
  EXPECT_EQ(a->windows.size(), 2u);

  std::optional<j::Arrangement> nothing;
  d::apply_diff(nothing, drop);
  EXPECT_FALSE(nothing);
}

TEST(Texts, HumanDuration) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  };
  const Case cases[] = {{0, "0s"},           {999, "0s"},          {59'999, "59s"},     {60'000, "1m"},
                        {3'599'999, "59m"}, {3'600'000, "1h 0m"}, {3'660'000, "1h 1m"}, {86'399'999, "23h 59m"},
                        {86'400'000, "1d 0h"}, {90'061'000, "1d 1h"}, {UINT64_MAX, "213503982334d 14h"}};
  for (const auto& c : cases) EXPECT_EQ(d::human_duration(c.ms), c.text) << c.ms;
}

TEST(Texts, HumanAge) {
  struct Case {
    std::uint64_t now, then;
    const char* text;
  };
  const Case cases[] = {{T0, T0 - 1'999, "just now"},
                        {T0, T0 - 2'000, "2s ago"},
                        {T0, T0 + 5'000, "just now"},
                        {T0, T0 - 7'200'000, "2h 0m ago"},
                        {T0, 0, "19675d 22h ago"}};
  for (const auto& c : cases) EXPECT_EQ(d::human_age(c.now, c.then), c.text) << c.then;
}

TEST(Texts, ShortBundleName) {
  struct Case {
    std::string_view id, name;
  };
  const Case cases[] = {{"com.apple.Safari", "Safari"}, {"Finder", "Finder"}, {"com.apple.", "com.apple."},
                        {"", ""},                       {".x", "x"}};
  for (const auto& c : cases) {
    auto got = d::short_bundle_name(c.id);
    EXPECT_EQ(got, c.name);
    // A piece of the same text, not a copy.
    EXPECT_TRUE(got.empty() || (got.data() >= c.id.data() && got.data() + got.size() <= c.id.data() + c.id.size()));
  }
}

}  // namespace
