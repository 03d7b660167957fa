#include "support.hpp"

#include <velloran/app/memory.hpp>

namespace velloran::app::runtime::test {
namespace {

using std::chrono::seconds;
using window_memory::RememberedWindow;

constexpr const char* EDITOR = "com.example.editor";

config::WindowRule rule(std::optional<std::string> bundle, std::optional<std::string> title,
                        config::RuleAction action) {
  return config::WindowRule{config::WindowMatcher{std::move(bundle), std::move(title), std::nullopt},
                            std::move(action)};
}

config::RuleAction route_to(WorkspaceId w) { return config::RuleAction{config::RuleAction::Route{w}}; }

RememberedWindow remembered(WorkspaceId w, Rect frame, bool floating = false,
                            std::optional<std::string> title = std::nullopt) {
  RememberedWindow r;
  r.workspace = w;
  r.frame = frame;
  r.floating = floating;
  r.title = std::move(title);
  return r;
}

class RecordingTest : public CycleTest {
 protected:
  void SetUp() override {
    build();
    rt->memory.app_bundles[app(10)] = EDITOR;
  }

  std::vector<observation::AppObservation> observe(std::vector<observation::ObservedWindow> windows) {
    return {observed_app(10, EDITOR, std::move(windows))};
  }
};

TEST_F(RecordingTest, ChangedPlacementsAreRecordedAfterTenSteadySeconds) {
  tile(ws(1), window(10, 1));
  live::FrameMap frames{{1, Rect{0, 25, 500, 775}}};
  const auto start = clock.now();

  struct Step {
    seconds at;
    Rect frame;
    const char* title;
    bool recorded;
  };
  // A move restarts the ten seconds; a new title alone does not.
  const Step steps[] = {
      {seconds(0), {0, 25, 500, 775}, "One", false},  {seconds(5), {0, 25, 500, 775}, "One (2)", false},
      {seconds(8), {0, 25, 600, 775}, "One", false},  {seconds(17), {0, 25, 600, 775}, "Two", false},
      {seconds(18), {0, 25, 600, 775}, "Two", true},  {seconds(40), {0, 25, 600, 775}, "Two", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at.count());
    advance_to(start + step.at);
    frames[1] = step.frame;
    const auto writes = backend->memory_writes.size();
    rt->record_window_memory(frames, observe({observed(window(10, 1), step.frame, step.title)}));
    EXPECT_EQ(backend->memory_writes.size() - writes, step.recorded ? 1u : 0u);
  }
  const auto& stored = rt->memory.window_memory.apps.at(EDITOR).windows;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].frame, (Rect{0, 25, 600, 775}));
  EXPECT_EQ(stored[0].workspace, ws(1));
  EXPECT_FALSE(stored[0].floating);
  EXPECT_EQ(stored[0].title, "Two");
  ASSERT_EQ(backend->journal_events.size(), 1u);
  EXPECT_EQ(std::get<::velloran::journal::event::Remembered>(backend->journal_events[0]),
            (::velloran::journal::event::Remembered{EDITOR, 1}));
  EXPECT_TRUE(rt->memory.pending_memory.empty());
}

TEST_F(RecordingTest, AStateSetByHandIsRecordedAtOnce) {
  rt->workspaces.float_window(window(10, 1), ws(1), workspace::FloatOrigin::Manual);
  live::FrameMap frames{{1, Rect{100, 100, 400, 300}}};
  rt->record_window_memory(frames, observe({}));
  advance(seconds(10));
  rt->record_window_memory(frames, observe({}));
  ASSERT_TRUE(rt->memory.window_memory.apps.at(EDITOR).windows.at(0).floating);
  // Tiled by hand a second later: the next pass records it, without the ten seconds.
  advance(seconds(1));
  rt->workspaces.forget_floating(window(10, 1));
  tile(ws(1), window(10, 1));
  rt->remember_state_by_hand(window(10, 1));
  const auto writes = backend->memory_writes.size();
  rt->record_window_memory(frames, observe({}));
  EXPECT_EQ(backend->memory_writes.size(), writes + 1);
  EXPECT_FALSE(rt->memory.window_memory.apps.at(EDITOR).windows.at(0).floating);
  EXPECT_TRUE(rt->memory.record_now.empty());
}

TEST_F(RecordingTest, KeepsTheThirtyTwoLowestWindowNumbers) {
  live::FrameMap frames;
  std::vector<observation::ObservedWindow> windows;
  for (std::uint32_t n = 40; n >= 1; --n) {
    rt->workspaces.float_window(window(10, n), ws(2), workspace::FloatOrigin::Manual);
    frames[n] = Rect{static_cast<std::int32_t>(n), 100, 300, 200};
    windows.push_back(observed(window(10, n), frames[n]));
  }
  rt->record_window_memory(frames, observe(windows));
  advance(seconds(10));
  rt->record_window_memory(frames, observe(windows));
  const auto& stored = rt->memory.window_memory.apps.at(EDITOR).windows;
  ASSERT_EQ(stored.size(), 32u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].frame.x, static_cast<std::int32_t>(i + 1));
    EXPECT_TRUE(stored[i].floating);
    EXPECT_EQ(stored[i].workspace, ws(2));
  }
  EXPECT_EQ(std::get<::velloran::journal::event::Remembered>(backend->journal_events.at(0)).windows, 32u);
}

TEST_F(RecordingTest, ParkedWindowIsRememberedAtItsRecoveryFrame) {
  tile(ws(3), window(10, 1));
  rt->parked.insert(window(10, 1), Rect{50, 60, 700, 500}, std::nullopt);
  live::FrameMap frames{{1, Rect{999, 799, 700, 500}}};
  rt->record_window_memory(frames, observe({}));
  advance(seconds(10));
  rt->record_window_memory(frames, observe({}));
  EXPECT_EQ(rt->memory.window_memory.apps.at(EDITOR).windows.at(0).frame, (Rect{50, 60, 700, 500}));
}

TEST_F(RecordingTest, NothingIsRecordedForUnknownBundlesOpenRecallsOrAnUnreadableList) {
  tile(ws(1), window(10, 1));
  tile(ws(1), window(20, 1));
  rt->memory.app_bundles[app(20)] = "unknown";
  live::FrameMap frames{{1, Rect{0, 25, 500, 775}}};
  // Unreadable window list: not even identities change.
  rt->record_window_memory({}, observe({observed(window(10, 1), {}, "Doc")}));
  EXPECT_TRUE(rt->memory.identities.empty());
  EXPECT_TRUE(rt->memory.pending_memory.empty());
  // An open recall for the bundle holds its memory still.
  rt->memory.recalls[app(11)] = memory::Recall{EDITOR, {}, clock.now(), {}};
  rt->record_window_memory(frames, observe({observed(window(10, 1), {}, "Doc")}));
  EXPECT_TRUE(rt->memory.pending_memory.empty());
  EXPECT_EQ(rt->memory.identities.size(), 1u);
}

TEST_F(RecordingTest, FailedWriteIsLoggedAndTheMemoryKept) {
  tile(ws(1), window(10, 1));
  live::FrameMap frames{{1, Rect{0, 25, 500, 775}}};
  backend->memory_error = "disk full";
  rt->record_window_memory(frames, observe({}));
  advance(seconds(10));
  LogCapture log;
  rt->record_window_memory(frames, observe({}));
  EXPECT_EQ(count_of(log.take(), "failed to persist window memory: disk full"), 1u);
  EXPECT_TRUE(rt->memory.window_memory.apps.contains(EDITOR));
}

TEST(SamePlacementSet, ComparesPlacesInAnyOrder) {
  const auto a = remembered(ws(1), {0, 0, 10, 10});
  const auto b = remembered(ws(2), {0, 0, 10, 10});
  const auto c = remembered(ws(1), {0, 0, 10, 10}, true);
  auto titled = a;
  titled.title = "Other";
  struct Case {
    std::vector<RememberedWindow> x, y;
    bool same;
  };
  const Case cases[] = {
      {{a, b}, {a, b}, true}, {{a, b}, {b, a}, true}, {{a}, {titled}, true},
      {{a, a}, {a, b}, false}, {{a}, {c}, false},      {{a}, {a, a}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(memory::same_placement_set(cases[i].x, cases[i].y), cases[i].same);
  }
}

TEST(NormalizeArc, KeepsTheSharedTextWhenNothingChanges) {
  auto plain = observation::share_text("Report");
  EXPECT_EQ(memory::normalize_arc(plain, 10).get(), plain.get());
  EXPECT_EQ(*memory::normalize_arc(observation::share_text("  Report "), 10), "Report");
  EXPECT_EQ(*memory::normalize_arc(observation::share_text("Report card"), 7), "Report");
  EXPECT_EQ(memory::normalize_arc(observation::share_text("   "), 10), nullptr);
  EXPECT_EQ(memory::normalize_arc(nullptr, 10), nullptr);
}

class RecallTest : public CycleTest {
 protected:
  void open(const observation::Observed& entry) {
    rt->memory.app_bundles[entry.app] = entry.bundle_id;
    rt->memory.apps_with_windows.insert(entry.app);
    rt->open_recall(entry);
  }
};

TEST_F(RecallTest, EligibilityOfALaunch) {
  struct Case {
    const char* name;
    std::optional<int> loaded_seconds_ago = std::nullopt;
    bool returning = false;
    std::optional<int> departed_seconds_ago = std::nullopt;
    std::size_t windows = 1;
    std::vector<WorkspaceId> remembered_on = {WorkspaceId::from_index(1)};
    bool other_instance_owns = false;
    bool owns_already = false;
    std::optional<config::WindowRule> rule = std::nullopt;
    ManagedDisplays scope = ManagedDisplays::Both;
    std::size_t offered = 0;  // 0: no recall opens
  };
  const WorkspaceId two = ws(2), three = ws(3), six = ws(6);
  const WorkspaceId letter = *WorkspaceId::named(U'Q');
  const Case cases[] = {
      {.name = "70 s after start, nothing else", .loaded_seconds_ago = 70},
      {.name = "within 60 s of start", .loaded_seconds_ago = 30, .offered = 1},
      {.name = "returning", .loaded_seconds_ago = 70, .returning = true, .offered = 1},
      {.name = "relaunched within 30 s", .loaded_seconds_ago = 300, .departed_seconds_ago = 10, .offered = 1},
      {.name = "relaunched after 30 s", .loaded_seconds_ago = 300, .departed_seconds_ago = 30},
      {.name = "several workspaces", .windows = 2, .remembered_on = {two, three}, .offered = 2},
      {.name = "several windows, one workspace", .windows = 2, .remembered_on = {two, two}},
      {.name = "another instance holds windows", .other_instance_owns = true, .offered = 1},
      {.name = "this instance holds windows", .departed_seconds_ago = 5, .owns_already = true},
      {.name = "route rule without a title",
       .loaded_seconds_ago = 10,
       .rule = rule(EDITOR, std::nullopt, route_to(ws(4)))},
      {.name = "route rule with a title",
       .loaded_seconds_ago = 10,
       .rule = rule(EDITOR, "Inbox", route_to(ws(4))),
       .offered = 1},
      {.name = "only a disabled workspace", .loaded_seconds_ago = 10, .remembered_on = {letter}},
      {.name = "unmanaged display", .loaded_seconds_ago = 10, .remembered_on = {six, two},
       .scope = ManagedDisplays::Main, .offered = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    if (c.rule) config.rules.push_back(*c.rule);
    build(std::move(config), c.scope);
    advance(seconds(400));
    launch(10, EDITOR, {1, 2});
    if (c.loaded_seconds_ago) rt->memory.loaded_at = clock.now() - seconds(*c.loaded_seconds_ago);
    std::vector<RememberedWindow> memory;
    for (auto w : c.remembered_on) memory.push_back(remembered(w, {0, 25, 500, 700}));
    rt->memory.window_memory.record(EDITOR, memory, 1);
    if (c.returning) rt->memory.window_memory.mark_returning(EDITOR);
    if (c.departed_seconds_ago) rt->memory.departures[EDITOR] = clock.now() - seconds(*c.departed_seconds_ago);
    if (c.other_instance_owns) {
      rt->memory.app_bundles[{11, 2000}] = EDITOR;
      tile(ws(5), {{11, 2000}, 1});
    }
    if (c.owns_already) tile(ws(5), window(10, 1));
    std::vector<observation::ObservedWindow> windows;
    for (std::uint32_t n = 1; n <= c.windows; ++n) windows.push_back(observed(window(10, n)));
    LogCapture log;
    open(observed_app(10, EDITOR, windows));
    auto lines = log.take();
    auto recall = rt->memory.recalls.find(app(10));
    if (c.offered == 0) {
      EXPECT_EQ(recall, rt->memory.recalls.end());
      EXPECT_EQ(count_of(lines, "recall:"), 0u);
    } else {
      ASSERT_NE(recall, rt->memory.recalls.end());
      EXPECT_EQ(recall->second.remaining.size(), c.offered);
      EXPECT_EQ(count_of(lines, fmt::format("recall: {} launched as AppInstanceId {{ pid: 10, launched_at: 1000 }}; "
                                            "{} remembered placement(s) available",
                                            EDITOR, c.offered)),
                1u);
      // The departure that made the relaunch is used up.
      EXPECT_FALSE(rt->memory.departures.contains(EDITOR));
    }
    desktop.quit(10);
  }
}

TEST_F(RecallTest, ClaimsMatchingWindowsAndLeavesTheRest) {
  config::Config config;
  config.rules.push_back(rule(EDITOR, "Routed", route_to(ws(5))));
  config.rules.push_back(rule(EDITOR, "Dropped", config::RuleAction{config::RuleAction::Ignore{}}));
  build(std::move(config));
  launch(10, EDITOR, {1, 2, 3, 4, 5, 6});
  rt->memory.recalls[app(10)] = memory::Recall{
      EDITOR,
      {remembered(ws(2), {0, 25, 500, 700}, false, "Alpha"), remembered(ws(3), {600, 100, 300, 200}, true, "Beta"),
       remembered(ws(4), {0, 25, 900, 700}, false, "Gamma"), remembered(ws(4), {0, 25, 900, 700}, false, "Delta")},
      clock.now(),
      {}};
  tile(ws(1), window(10, 3));
  tile(ws(1), window(10, 9));
  rt->workspaces.engine(ws(1)).model.slots.back().binding = model::Unresolved{window(10, 9), {window(10, 4)}, 0};
  const auto entry = observed_app(
      10, EDITOR,
      {observed(window(10, 1), {0, 25, 500, 700}, "Alpha"), observed(window(10, 2), {600, 100, 300, 200}, "Beta"),
       observed(window(10, 3), {0, 25, 900, 700}, "Gamma"), observed(window(10, 4), {0, 25, 900, 700}, "Gamma"),
       observed(window(10, 5), {0, 25, 900, 700}, "Routed"), observed(window(10, 6), {0, 25, 900, 700}, "Dropped")});
  LogCapture log;
  rt->prepare_recall(entry);
  auto lines = log.take();
  EXPECT_EQ(count_of(lines, "(com.example.editor) -> workspace 2\n"), 1u);
  EXPECT_EQ(count_of(lines, "(com.example.editor) -> workspace 3 (floating)\n"), 1u);
  const auto& recall = rt->memory.recalls.at(app(10));
  EXPECT_EQ(recall.claimed.size(), 2u);
  ASSERT_EQ(recall.remaining.size(), 2u);
  EXPECT_EQ(recall.remaining[0].title, "Gamma");
  EXPECT_EQ(recall.remaining[1].title, "Delta");
  EXPECT_EQ(rt->memory.recalled(window(10, 2)),
            (memory::RecalledPlacement{{600, 100, 300, 200}, ws(3), true}));
  EXPECT_FALSE(rt->memory.recalled(window(10, 3)));
  using ::velloran::journal::event::Recall;
  ASSERT_EQ(backend->journal_events.size(), 2u);
  EXPECT_EQ(std::get<Recall>(backend->journal_events[0]), (Recall{EDITOR, 1, ws(2), false}));
  EXPECT_EQ(std::get<Recall>(backend->journal_events[1]), (Recall{EDITOR, 2, ws(3), true}));

  // After 60 s the two unclaimed placements are reported and the claims go with the recall.
  advance(seconds(60));
  LogCapture closing;
  rt->close_recalls();
  EXPECT_EQ(count_of(closing.take(), "recall closed: com.example.editor left 2 remembered placement(s) unclaimed"), 1u);
  EXPECT_EQ(std::get<::velloran::journal::event::RecallExpired>(backend->journal_events.at(2)),
            (::velloran::journal::event::RecallExpired{EDITOR, 2}));
  EXPECT_FALSE(rt->memory.recalled(window(10, 2)));
}

TEST_F(RecallTest, PlacementsAnotherInstanceStillShowsAreNotOffered) {
  struct Case {
    const char* name;
    std::size_t remembered = 1;
    std::size_t offered = 0;  // 0: no recall opens
  };
  // The first instance's terminal floated, so the memory holds it floating: a second
  // instance must not copy that onto its own new window.
  const Case cases[] = {
      {.name = "the one remembered window still shows", .remembered = 1, .offered = 0},
      {.name = "one more remembered than shows", .remembered = 2, .offered = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    advance(seconds(400));
    launch(10, EDITOR, {1});
    launch(11, EDITOR, {1});
    std::vector<RememberedWindow> memory{remembered(ws(1), {1, 1, 484, 316}, true, "Term")};
    if (c.remembered > 1) memory.push_back(remembered(ws(3), {0, 25, 500, 700}, false, "Other"));
    rt->memory.window_memory.record(EDITOR, memory, 1);
    rt->memory.app_bundles[app(11)] = EDITOR;
    tile(ws(1), window(11, 1));
    const auto first = observed_app(11, EDITOR, {observed(window(11, 1), {0, 25, 500, 775}, "Term")});
    const auto second = observed_app(10, EDITOR, {observed(window(10, 1), {1, 1, 484, 316}, "Term")});
    const std::vector<observation::AppObservation> observation{first, second};
    rt->memory.app_bundles[second.app] = EDITOR;
    rt->memory.apps_with_windows.insert(second.app);
    rt->open_recall(second, observation);
    auto recall = rt->memory.recalls.find(app(10));
    if (c.offered == 0) {
      EXPECT_EQ(recall, rt->memory.recalls.end());
    } else {
      ASSERT_NE(recall, rt->memory.recalls.end());
      ASSERT_EQ(recall->second.remaining.size(), c.offered);
      EXPECT_EQ(recall->second.remaining[0].title, "Other");
    }
    desktop.quit(10);
    desktop.quit(11);
  }
}

TEST_F(RecallTest, RecallsCloseWhenUsedUpOrTheApplicationQuits) {
  build();
  launch(10, EDITOR, {1});
  launch(20, "com.example.other", {1});
  rt->memory.recalls[app(10)] = memory::Recall{EDITOR, {}, clock.now(), {}};
  rt->memory.recalls[app(20)] = memory::Recall{"com.example.other", {remembered(ws(2), {})}, clock.now(), {}};
  rt->memory.recalls[app(30)] = memory::Recall{"com.example.gone", {remembered(ws(2), {})}, clock.now(), {}};
  desktop.quit(20);
  LogCapture log;
  rt->close_recalls();
  auto lines = log.take();
  EXPECT_TRUE(rt->memory.recalls.empty());
  EXPECT_EQ(count_of(lines, "recall closed: com.example.editor"), 0u);
  EXPECT_EQ(count_of(lines, "recall closed: com.example.other left 1"), 1u);
  EXPECT_EQ(count_of(lines, "recall closed: com.example.gone left 1"), 1u);
  EXPECT_EQ(backend->journal_events.size(), 2u);
}

}  // namespace
}  // namespace velloran::app::runtime::test
