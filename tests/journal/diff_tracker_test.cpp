#include "support.hpp"

#include <velloran/journal/diff.hpp>
#include <velloran/journal/halvorn_tracker.hpp>

#include <gtest/gtest.h>

namespace {

using namespace journal_test;
using std::chrono::milliseconds;

j::Arrangement base_arrangement() {
  j::Arrangement a;
  a.displays = {j::Rect{0, 0, 1000, 800}, j::Rect{1000, 0, 1000, 800}};
  a.active = {ws(1), ws(6)};
  a.windows = {window(3), window(5), window(7)};
  return a;
}

// The window numbers of the changes, with "+" appeared, "-" vanished, "~" changed.
std::string shape(const j::event::Diff& d) {
  std::string out;
  for (const auto& c : d.changes) {
    if (!out.empty()) out += ' ';
    out += c.before && c.after ? "~" : c.after ? "+" : "-";
    out += std::to_string(c.window);
  }
  return out;
}

TEST(Diff, Examples) {
  using Edit = std::function<void(j::Arrangement&)>;
  struct Case {
    const char* label;
    Edit edit;
    bool reported;
    bool active;
    bool displays;
    std::string changes;
  };
  auto frame_of = [](j::Arrangement& a, std::size_t i) -> j::Rect& { return *a.windows[i].frame; };
  const Case cases[] = {
      {"identical", [](j::Arrangement&) {}, false, false, false, ""},
      {"jitter of 4 in x and height",
       [&](j::Arrangement& a) {
         frame_of(a, 1).x += 4;
         frame_of(a, 1).height -= 4;
       },
       false, false, false, ""},
      {"5 in x", [&](j::Arrangement& a) { frame_of(a, 1).x += 5; }, true, false, false, "~5"},
      {"5 in y", [&](j::Arrangement& a) { frame_of(a, 1).y -= 5; }, true, false, false, "~5"},
      {"5 in width", [&](j::Arrangement& a) { frame_of(a, 1).width += 5; }, true, false, false, "~5"},
      {"5 in height", [&](j::Arrangement& a) { frame_of(a, 1).height += 5; }, true, false, false, "~5"},
      {"frame became absent", [](j::Arrangement& a) { a.windows[0].frame.reset(); }, true, false, false, "~3"},
      {"pid changed", [](j::Arrangement& a) { a.windows[2].pid = 999; }, true, false, false, "~7"},
      {"bundle changed", [](j::Arrangement& a) { a.windows[2].bundle_id = "other"; }, true, false, false, "~7"},
      {"owner lost", [](j::Arrangement& a) { a.windows[2].owner.reset(); }, true, false, false, "~7"},
      {"owner moved", [](j::Arrangement& a) { a.windows[2].owner = ws(2); }, true, false, false, "~7"},
      {"role changed", [](j::Arrangement& a) { a.windows[2].role = j::WindowRole::Floating; }, true, false, false,
       "~7"},
      {"parked", [](j::Arrangement& a) { a.windows[2].parked = true; }, true, false, false, "~7"},
      {"only a display moved by 1", [](j::Arrangement& a) { a.displays[1].x += 1; }, true, false, true, ""},
      {"display order swapped",
       [](j::Arrangement& a) { std::swap(a.active[0], a.active[1]); }, true, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    j::Arrangement previous = base_arrangement();
    j::Arrangement current = previous;
    c.edit(current);
    auto d = j::diff(previous, current);
    ASSERT_EQ(d.has_value(), c.reported);
    if (!d) continue;
    EXPECT_EQ(d->active.has_value(), c.active);
    EXPECT_EQ(d->displays.has_value(), c.displays);
    if (c.active) {
      EXPECT_EQ(*d->active, current.active);
    }
    if (c.displays) {
      EXPECT_EQ(*d->displays, current.displays);
    }
    EXPECT_EQ(shape(*d), c.changes);
  }
}

TEST(Diff, ChangesAreOrderedByNumberWhateverTheirKind) {
  j::Arrangement previous;
  previous.windows = {window(7), window(5)};
  j::Arrangement current;
  current.windows = {window(3), window(5, j::Rect{50, 0, 100, 100})};
  auto d = j::diff(previous, current);
  ASSERT_TRUE(d);
  EXPECT_EQ(shape(*d), "+3 ~5 -7");
  EXPECT_EQ(d->changes[1].before, previous.windows[1]);
  EXPECT_EQ(d->changes[1].after, current.windows[1]);
}

TEST(Diff, ARepeatedWindowNumberKeepsTheLaterEntry) {
  j::Arrangement previous;
  previous.windows = {window(4)};
  j::Arrangement current;
  current.windows = {window(4, j::Rect{500, 0, 100, 100}), window(4)};
  EXPECT_FALSE(j::diff(previous, current));
}

// Feeds the tracker one check per entry and renders what it emits.
struct Check {
  std::int64_t at_ms;
  std::vector<j::Halvorn> found;
  std::string emitted;  // "begin leaked 4 3000; end missing 9 1000"
};

std::string render(const std::vector<j::event::Halvorn>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{} {} {} {}", j::name(e.state), j::name(e.halvorn.kind), e.halvorn.window,
                       e.duration_ms ? std::to_string(*e.duration_ms) : "none");
  }
  return out;
}

void run(const char* label, const std::vector<Check>& checks) {
  SCOPED_TRACE(label);
  j::HalvornTracker tracker;
  for (const auto& c : checks) {
    SCOPED_TRACE(c.at_ms);
    auto events = tracker.update(base::Instant{0} + milliseconds(c.at_ms), c.found);
    EXPECT_EQ(render(events), c.emitted);
  }
}

TEST(HalvornTracker, Examples) {
  using K = j::HalvornKind;
  const auto leaked4 = halvorn(K::Leaked, 4);
  const auto missing9 = halvorn(K::Missing, 9);

  run("begins after three whole seconds", {{0, {leaked4}, ""},
                                           {1000, {leaked4}, ""},
                                           {2000, {leaked4}, ""},
                                           {2900, {leaked4}, ""},
                                           {3000, {leaked4}, "begin leaked 4 3000"},
                                           {4000, {leaked4}, ""}});

  run("an absence restarts the count", {{0, {leaked4}, ""},
                                        {1000, {}, ""},
                                        {2000, {leaked4}, ""},
                                        {3000, {leaked4}, ""},
                                        {4000, {leaked4}, ""},
                                        {5000, {leaked4}, "begin leaked 4 3000"}});

  auto first = halvorn(K::Leaked, 4, "first");
  auto later = halvorn(K::Leaked, 4, "later");
  run("the end carries the begin's record and counts from first sight",
      {{0, {first}, ""}, {3500, {later}, "begin leaked 4 3500"}, {9000, {}, "end leaked 4 9000"}});

  run("ends come first, then begins, each in key order",
      {{0, {missing9, halvorn(K::Missing, 2)}, ""},
       {3000, {missing9, halvorn(K::Missing, 2)}, "begin missing 2 3000; begin missing 9 3000"},
       {4000, {halvorn(K::Stranded, 1), leaked4, halvorn(K::Leaked, 8)}, "end missing 2 4000; end missing 9 4000"},
       {7000,
        {halvorn(K::Stranded, 1), halvorn(K::Leaked, 8), leaked4},
        "begin leaked 4 3000; begin leaked 8 3000; begin stranded 1 3000"},
       {7500, {}, "end leaked 4 3500; end leaked 8 3500; end stranded 1 3500"}});

  run("one window, two kinds: two halvorns",
      {{0, {halvorn(K::Misplaced, 4), leaked4}, ""},
       {3000, {halvorn(K::Misplaced, 4)}, "begin misplaced 4 3000"},
       {4000, {halvorn(K::Misplaced, 4), leaked4}, ""},
       {7000, {leaked4}, "end misplaced 4 7000; begin leaked 4 3000"}});
}

TEST(HalvornTracker, DuplicatesCountOnceAndTheLaterRecordWins) {
  j::HalvornTracker tracker;
  auto a = halvorn(j::HalvornKind::Leaked, 4, "a");
  auto b = halvorn(j::HalvornKind::Leaked, 4, "b");
  tracker.update(base::Instant{0}, {a, b});
  auto events = tracker.update(base::Instant{0} + std::chrono::seconds(3), {b, a, b});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].halvorn.bundle_id, "b");
  EXPECT_EQ(tracker.open().size(), 1u);
}

TEST(HalvornTracker, AnEmptyCheckEndsEverythingAndForgetsPending) {
  j::HalvornTracker tracker;
  tracker.update(base::Instant{0}, {halvorn(j::HalvornKind::Leaked, 1)});
  tracker.update(base::Instant{0} + std::chrono::seconds(3),
                 {halvorn(j::HalvornKind::Leaked, 1), halvorn(j::HalvornKind::Stranded, 2)});
  EXPECT_EQ(tracker.open().size(), 1u);
  EXPECT_EQ(tracker.pending().size(), 1u);
  auto events = tracker.update(base::Instant{0} + std::chrono::seconds(4), {});
  EXPECT_EQ(render(events), "end leaked 1 4000");
  EXPECT_TRUE(tracker.open().empty());
  EXPECT_TRUE(tracker.pending().empty());
}

}  // namespace
