#include "support.hpp"

#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;
using std::chrono::seconds;
using table::ParkRecord;
using table::Parked;
using table::Restored;
using table::Settled;

class RestoreTest : public ParkingFixture {
 protected:
  RestoreTest() {
    desktop.launch(app(10, "alpha", {{11, Rect{100, 100, 600, 400}}, {12, Rect{200, 200, 600, 400}}}));
  }
};

TEST_F(RestoreTest, RecordRecoveryKeepsTableAndFileTogether) {
  build();
  const auto w = wid(10, 11);
  ASSERT_TRUE(rt->record_recovery(w, Rect{100, 100, 600, 400}));
  EXPECT_EQ(rt->parked.record(w)->display, "MAIN");
  EXPECT_EQ(backend->writes.size(), 1u);
  // The same frame again writes nothing.
  EXPECT_TRUE(rt->record_recovery(w, Rect{100, 100, 600, 400}));
  EXPECT_EQ(backend->writes.size(), 1u);

  // A failed write of a parked window leaves its old record exactly.
  rt->parked.park_applied(w, clock.now());
  const ParkRecord before = *rt->parked.record(w);
  backend->failing_writes = 1;
  capture_log();
  EXPECT_FALSE(rt->record_recovery(w, Rect{5, 5, 50, 50}));
  EXPECT_THAT(captured_log(),
              HasSubstr("failed to persist parked window: failed to write parked-windows state: disk full"));
  EXPECT_EQ(*rt->parked.record(w), before);

  // A failed write of a new window leaves no record.
  backend->failing_writes = 1;
  EXPECT_FALSE(rt->record_recovery(wid(10, 12), Rect{1, 1, 10, 10}));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 12)));
  expect_table_matches_file();
}

TEST_F(RestoreTest, RestoreWithoutRecordDoesNothing) {
  build();
  EXPECT_EQ(rt->restore_window(wid(10, 11)), ApplyOutcome::Applied);
  EXPECT_TRUE(backend->writes.empty());
}

TEST_F(RestoreTest, RestoreCompletesOnlyWithinSixtyFourPointsOfTheTarget) {
  struct Case {
    const char* name;
    std::int32_t dx;
    std::int32_t dy;
    bool complete;
  };
  const Case cases[] = {{"64 off", 64, 64, true}, {"65 off across", 65, 0, false}, {"65 off down", 0, 65, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(config::Config{}, {{wid(10, 11), Rect{100, 100, 600, 400}}});
    // The window server keeps showing the window where it was until long after the write.
    sim::WindowBehaviour lagging;
    lagging.settle_after = seconds(60);
    desktop.set_window_behaviour(*desktop.window_key(11), lagging);
    move_window(11, Rect{100 + c.dx, 100 + c.dy, 600, 400});
    capture_log();
    EXPECT_EQ(rt->restore_window(wid(10, 11)), ApplyOutcome::Applied);
    const std::string log = captured_log();
    EXPECT_EQ(rt->parked.contains_key(wid(10, 11)), !c.complete);
    if (c.complete) {
      EXPECT_EQ(backend->writes.size(), 1u);
      EXPECT_TRUE(backend->file->empty());
    } else {
      EXPECT_TRUE(std::holds_alternative<Restored>(rt->parked.record(wid(10, 11))->phase));
      EXPECT_THAT(log, HasSubstr("restore pending: PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: "
                                 "1700000000000 }, window_id: 11 } not yet at Rect { x: 100, y: 100, width: 600, "
                                 "height: 400 } per the window server"));
      EXPECT_TRUE(backend->writes.empty());
    }
    desktop.set_window_behaviour(*desktop.window_key(11), sim::WindowBehaviour{});
    rt.reset();
  }
}

TEST_F(RestoreTest, GoneWriteOfAListedWindowIsUnavailable) {
  build(config::Config{}, {{wid(10, 11), Rect{100, 100, 600, 400}}});
  desktop.set_other_desktop(*desktop.window_key(11), true);
  capture_log();
  const auto outcome = rt->restore_window(wid(10, 11));
  const std::string log = captured_log();
  EXPECT_EQ(outcome, ApplyOutcome::Unavailable);
  EXPECT_THAT(log, HasSubstr("(Gone)"));
  EXPECT_THAT(log, HasSubstr("Accessibility cannot reach it but the window server lists it"));
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_TRUE(backend->writes.empty());
}

TEST_F(RestoreTest, RestoreWindowsWritesOnce) {
  std::vector<std::pair<std::uint32_t, Rect>> windows;
  backend::ParkedFrames parked;
  for (std::uint32_t n = 31; n <= 40; ++n) {
    windows.emplace_back(n, Rect{1439, 899, 300, 200});
    parked.emplace(wid(30, n), Rect{std::int32_t(n) * 10, 100, 300, 200});
  }
  desktop.launch(app(30, "many", windows));
  build(config::Config{}, parked);
  std::vector<PhysicalWindowId> ids;
  for (const auto& [w, f] : parked) ids.push_back(w);
  EXPECT_EQ(rt->restore_windows(ids), 0u);
  EXPECT_EQ(backend->writes.size(), 1u);
  EXPECT_TRUE(rt->parked.empty());
  EXPECT_EQ(server(35), (Rect{350, 100, 300, 200}));
}

TEST_F(RestoreTest, FailedRemovalWritePutsRecordsBackSettled) {
  build(config::Config{}, {{wid(10, 11), Rect{100, 100, 600, 400}}, {wid(10, 12), Rect{200, 200, 600, 400}}});
  backend->file = backend::ParkedFrames{{wid(10, 11), Rect{100, 100, 600, 400}}, {wid(10, 12), Rect{200, 200, 600, 400}}};
  rt->parked.repark_applied(wid(10, 11), clock.now());
  rt->parked.summon_written(wid(10, 12), Rect{1, 1, 1, 1}, clock.now());
  backend->failing_writes = 1;
  capture_log();
  EXPECT_EQ(rt->restore_windows({wid(10, 11), wid(10, 12)}), 2u);
  EXPECT_THAT(captured_log(), HasSubstr("failed to persist restored windows: "));
  for (auto w : {wid(10, 11), wid(10, 12)}) {
    EXPECT_EQ(rt->parked.record(w)->phase, (table::ParkPhase{Settled{0}}));
  }
  expect_table_matches_file();
}

TEST_F(RestoreTest, ConfirmGoneWaitsThirtySecondsForAnUnparkedListedWindow) {
  build();
  const auto w = wid(10, 11);
  EXPECT_FALSE(rt->confirm_gone(w));
  clock.advance(milliseconds(29'999));
  EXPECT_FALSE(rt->confirm_gone(w));
  clock.advance(milliseconds(1));
  capture_log();
  EXPECT_TRUE(rt->confirm_gone(w));
  EXPECT_THAT(captured_log(), HasSubstr("inaccessible for 30s although the window server lists it"));
  EXPECT_FALSE(rt->inaccessible_since.contains(w));

  // A parked one is kept however long it stays unreachable.
  rt->record_recovery(wid(10, 12), Rect{200, 200, 600, 400});
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rt->confirm_gone(wid(10, 12)));
    clock.advance(seconds(60));
  }
  // Not listed any more: gone at once.
  desktop.close_window(*desktop.window_key(12));
  EXPECT_TRUE(rt->confirm_gone(wid(10, 12)));
}

TEST_F(RestoreTest, ClosedWindowIsRetiredFromItsWorkspaceAndTheFile) {
  build();
  tile(ws(2), wid(10, 11));
  ASSERT_TRUE(rt->record_recovery(wid(10, 11), Rect{100, 100, 600, 400}));
  // Still listed: kept.
  EXPECT_FALSE(rt->retire_confirmed_gone_window(ws(2), wid(10, 11)));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), ws(2));
  desktop.close_window(*desktop.window_key(11));
  capture_log();
  EXPECT_TRUE(rt->retire_confirmed_gone_window(ws(2), wid(10, 11)));
  EXPECT_THAT(captured_log(), HasSubstr("window_id: 11 } (workspace 2): window closed"));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), std::nullopt);
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_FALSE(rt->inaccessible_since.contains(wid(10, 11)));
  expect_table_matches_file();
}

TEST_F(RestoreTest, RecordOfADisconnectedDisplayRestoresIntoTheMainDisplay) {
  build(config::Config{}, {}, two_displays());
  const auto w = wid(10, 11);
  ASSERT_TRUE(rt->record_recovery(w, Rect{2400, 500, 600, 400}));
  EXPECT_EQ(rt->parked.record(w)->display, "SIDE");
  rt->displays.current = one_display();
  EXPECT_EQ(rt->restore_window(w), ApplyOutcome::Applied);
  EXPECT_EQ(server(11), (Rect{840, 500, 600, 400}));
  EXPECT_FALSE(rt->parked.contains_key(w));
}

TEST_F(RestoreTest, UnrestorableUnownedWindowBacksOffInsteadOfStalling) {
  build(config::Config{}, {{wid(10, 11), Rect{100, 100, 600, 400}}, {wid(10, 12), Rect{200, 200, 600, 400}}});
  // Window 11 sits on another desktop: the window server lists it, Accessibility cannot reach it.
  desktop.set_other_desktop(*desktop.window_key(11), true);
  const std::vector<PhysicalWindowId> unowned{wid(10, 11), wid(10, 12)};
  EXPECT_EQ(rt->restore_unowned_windows(unowned), 1u);
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 12)));
  ASSERT_NE(rt->parked.restore_backoff(wid(10, 11)), nullptr);

  struct Step {
    milliseconds after;
    bool tried;
  };
  const Step steps[] = {{milliseconds(1999), false}, {milliseconds(1), true}, {seconds(3), false}, {seconds(1), true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.after.count());
    clock.advance(step.after);
    capture_log();
    EXPECT_EQ(rt->restore_unowned_windows(unowned), 1u);
    const std::string log = captured_log();
    EXPECT_EQ(log.find("restore: ") != std::string::npos, step.tried);
  }
  // Back on this desktop it comes back and its back-off goes with the record.
  desktop.set_other_desktop(*desktop.window_key(11), false);
  clock.advance(seconds(8));
  EXPECT_EQ(rt->restore_unowned_windows(unowned), 0u);
  EXPECT_EQ(rt->parked.restore_backoff(wid(10, 11)), nullptr);
  expect_table_matches_file();
}

}  // namespace
}  // namespace velloran::app::parking::testing
