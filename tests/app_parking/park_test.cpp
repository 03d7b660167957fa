#include "support.hpp"

#include <velloran/macos/window_server.hpp>

#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;
using std::chrono::seconds;


class ParkTest : public ParkingFixture {
 protected:
  ParkTest() {
    desktop.launch(app(10, "alpha", {{11, Rect{100, 100, 600, 400}}, {12, Rect{1600, 100, 600, 400}}}));
  }

  ApplyOutcome park(std::uint32_t number, RecoveryMove move = KeepFrame{}) {
    Rect toward = MAIN_VISIBLE;
    return rt->park_window_toward(wid(10, number), toward, move, *rt->displays.current);
  }

  std::unordered_map<std::uint32_t, Rect> frames() {
    return macos::ax::window_server_frame_map(services.window_server, false).value_or(std::unordered_map<std::uint32_t, Rect>{});
  }

  std::optional<WorkspaceId> drift(std::uint32_t number, const Rect& to, std::optional<AppInstanceId> frontmost = {}) {
    move_window(number, to);
    clock.advance(seconds(3));
    return repark_now(number, frontmost);
  }

  std::optional<WorkspaceId> repark_now(std::uint32_t number, std::optional<AppInstanceId> frontmost = {}) {
    const auto all = frames();
    const auto outputs = *rt->displays.current;
    std::vector<Rect> rects;
    for (const auto& d : outputs.outputs) rects.push_back(d.visible_frame);
    const auto screens = outputs.screens();
    const std::vector<ResolvedWorkspace> shown{SHOWN_MAIN};
    WorkspaceRuntime::DriftView view{rects, screens, frontmost, all, shown};
    Rect toward = MAIN_VISIBLE;
    return rt->repark_drifted_window(wid(10, number), *rt->parked.get(wid(10, number)), toward, view);
  }
};

TEST_F(ParkTest, ExemptAndPinnedWindowsStayWithoutAWrite) {
  build();
  rt->parked.note_heal(wid(10, 11), clock.now());
  rt->parked.note_heal(wid(10, 11), clock.now());
  ASSERT_TRUE(rt->workspaces.float_window(wid(10, 12), ws(2), workspace::FloatOrigin::Manual));
  ASSERT_TRUE(rt->workspaces.pin(wid(10, 12)));
  for (std::uint32_t n : {11u, 12u}) {
    SCOPED_TRACE(n);
    const Rect before = server(n);
    EXPECT_EQ(park(n), ApplyOutcome::Applied);
    EXPECT_EQ(server(n), before);
  }
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_TRUE(rt->parked.empty());
}

TEST_F(ParkTest, AlreadyOffScreenWindowIsSkipped) {
  build();
  move_window(11, Rect{-3000, 100, 600, 400});
  capture_log();
  EXPECT_EQ(park(11), ApplyOutcome::Applied);
  EXPECT_THAT(captured_log(), HasSubstr("park skip: PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: "
                                        "1700000000000 }, window_id: 11 } already off-screen at Rect { x: -3000, y: "
                                        "100, width: 600, height: 400 }"));
  EXPECT_TRUE(backend->writes.empty());
}

TEST_F(ParkTest, ParkRecordsFirstTheFrameAndKeepsItOnRepeats) {
  build();
  capture_log();
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  EXPECT_THAT(captured_log(), HasSubstr("park: PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: "
                                        "1700000000000 }, window_id: 11 } from Rect { x: 100, y: 100, width: 600, "
                                        "height: 400 } (Applied)"));
  // A lone display: the bottom-right corner, one point of the window left on screen.
  EXPECT_EQ(server(11), (Rect{1439, 899, 600, 400}));
  EXPECT_TRUE(std::holds_alternative<table::Parked>(rt->parked.record(wid(10, 11))->phase));
  ASSERT_EQ(park(11, PlaceFrame{7, 8}), ApplyOutcome::Applied);
  EXPECT_EQ(rt->parked.get(wid(10, 11)), (Rect{7, 8, 600, 400}));
  expect_table_matches_file();
}

TEST_F(ParkTest, ParksAtTheDisplayTheWindowIsOnClearOfItsNeighbour) {
  build(config::Config{}, {}, two_displays());
  struct Case {
    std::uint32_t number;
    Rect parked;
  };
  // Window 11 on the main display: the side display blocks the right-hand spots, so it
  // goes to the bottom-left corner. Window 12 on the side display parks at that one's corner.
  const Case cases[] = {{11, Rect{-599, 899, 600, 400}}, {12, Rect{2719, 799, 600, 400}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    Rect toward = MAIN_VISIBLE;
    EXPECT_EQ(rt->park_window_toward(wid(10, c.number), toward, KeepFrame{}, *rt->displays.current),
              ApplyOutcome::Applied);
    EXPECT_EQ(server(c.number), c.parked);
  }
}

TEST_F(ParkTest, TranslateMovesTheRecoveryFrameBetweenDisplays) {
  build(config::Config{}, {}, two_displays());
  struct Case {
    std::uint32_t number;
    RecoveryMove move;
    Rect recorded;
  };
  const Case cases[] = {
      {11, TranslateFrame{MAIN_VISIBLE, MAIN_VISIBLE}, Rect{100, 100, 600, 400}},
      {12, TranslateFrame{SIDE_VISIBLE, MAIN_VISIBLE}, Rect{160, 125, 600, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_EQ(park(c.number, c.move), ApplyOutcome::Applied);
    EXPECT_EQ(rt->parked.get(wid(10, c.number)), c.recorded);
  }
}

TEST_F(ParkTest, WindowLeftOnADepartedDisplayIsRecordedOnTheTarget) {
  build(config::Config{}, {}, two_displays());
  tile(ws(7), wid(10, 12));
  tile(ws(8), wid(10, 11));
  rt->note_outputs(one_display());
  ASSERT_EQ(rt->displays.departed_frames, std::vector{SIDE_VISIBLE});
  // Window 12 still sits where the side display was.
  ASSERT_EQ(park(12), ApplyOutcome::Applied);
  EXPECT_EQ(rt->parked.get(wid(10, 12)), (Rect{840, 100, 600, 400}));
  // A minimised one there is left where it is.
  move_window(11, Rect{1700, 200, 600, 400});
  backend->set_aside.insert(wid(10, 11));
  capture_log();
  EXPECT_EQ(park(11), ApplyOutcome::Applied);
  EXPECT_THAT(captured_log(), HasSubstr("park skip: "));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
}

TEST_F(ParkTest, FailedParkMoveUndoesTheRecord) {
  build();
  sim::WindowBehaviour stuck;
  stuck.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(11), stuck);
  const auto outcome = park(11);
  EXPECT_NE(outcome, ApplyOutcome::Applied);
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_EQ(server(11), (Rect{100, 100, 600, 400}));
  expect_table_matches_file();
}

TEST_F(ParkTest, FailedRecordWriteStopsTheParkBeforeTheMove) {
  build();
  backend->failing_writes = 1;
  EXPECT_EQ(park(11), ApplyOutcome::Unavailable);
  EXPECT_EQ(server(11), (Rect{100, 100, 600, 400}));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
}

TEST_F(ParkTest, FailedUndoWriteKeepsTheTableWithTheFile) {
  build();
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  // Back on screen, stuck there, and parked again with a moved recovery frame: the park
  // move fails and so does the write that would undo the moved frame.
  move_window(11, Rect{300, 300, 600, 400});
  sim::WindowBehaviour stuck;
  stuck.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(11), stuck);
  backend->fail_attempts = {backend->attempts + 2};
  EXPECT_NE(park(11, PlaceFrame{5, 5}), ApplyOutcome::Applied);
  EXPECT_EQ(rt->parked.get(wid(10, 11)), (Rect{5, 5, 600, 400}));
  expect_table_matches_file();
}

TEST_F(ParkTest, DriftedWindowsAreReparkedThenHonoured) {
  build();
  tile(ws(2), wid(10, 11));
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    capture_log();
    EXPECT_EQ(drift(11, Rect{300, 300, 600, 400}), std::nullopt);
    EXPECT_THAT(captured_log(), HasSubstr("re-park: "));
    EXPECT_EQ(rt->parked.repark_count(wid(10, 11)), i);
    EXPECT_EQ(server(11), (Rect{1439, 899, 600, 400}));
  }
  capture_log();
  EXPECT_EQ(drift(11, Rect{300, 300, 600, 400}), std::nullopt);
  const std::string log = captured_log();
  EXPECT_THAT(log, HasSubstr("will not stay parked after 3 attempts"));
  EXPECT_THAT(log, HasSubstr("heal: PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: 1700000000000 }, "
                             "window_id: 11 } reappeared at Rect { x: 300, y: 300, width: 600, height: 400 }; "
                             "dropping recovery frame Rect { x: 100, y: 100, width: 600, height: 400 }"));
  EXPECT_THAT(log, HasSubstr("heal: re-home tiled"));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), ws(1));
  EXPECT_EQ(server(11), (Rect{300, 300, 600, 400}));
  expect_table_matches_file();
}

TEST_F(ParkTest, FrontmostApplicationKeepsItsDriftedWindow) {
  build();
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  EXPECT_EQ(drift(11, Rect{300, 300, 600, 400}, AppInstanceId{10, LAUNCH_MS}), std::nullopt);
  EXPECT_EQ(server(11), (Rect{300, 300, 600, 400}));
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
}

TEST_F(ParkTest, SpaceSlideReturnsAreReparkedForTheFrontmostApplication) {
  build();
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  desktop.set_focused_window(10, desktop.window_key(12));
  move_window(11, Rect{300, 300, 600, 400});
  clock.advance(seconds(3));
  macos::spaces::record_space_change(clock);
  clock.advance(milliseconds(1700));
  EXPECT_EQ(repark_now(11, AppInstanceId{10, LAUNCH_MS}), std::nullopt);
  EXPECT_EQ(server(11), (Rect{1439, 899, 600, 400}));
  EXPECT_EQ(rt->parked.repark_count(wid(10, 11)), 1);
  macos::spaces::CHANGED_AT.store(0);
}

TEST_F(ParkTest, SecondHealWithinFiveMinutesExempts) {
  build();
  tile(ws(2), wid(10, 11));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(park(11), ApplyOutcome::Applied);
    capture_log();
    rt->honor_reappearance(wid(10, 11), Rect{300, 300, 600, 400}, *rt->parked.get(wid(10, 11)), SHOWN_MAIN);
    const std::string log = captured_log();
    EXPECT_EQ(log.find("parking exemption: ") != std::string::npos, round == 1);
    move_window(11, Rect{300, 300, 600, 400});
    clock.advance(seconds(100));
  }
  const auto writes = backend->writes.size();
  EXPECT_EQ(park(11), ApplyOutcome::Applied);
  EXPECT_EQ(server(11), (Rect{300, 300, 600, 400}));
  EXPECT_EQ(backend->writes.size(), writes);
}

TEST_F(ParkTest, FailedHealWriteLeavesTheWindowParked) {
  build();
  tile(ws(2), wid(10, 11));
  ASSERT_EQ(park(11), ApplyOutcome::Applied);
  backend->failing_writes = 1;
  EXPECT_EQ(rt->honor_reappearance(wid(10, 11), Rect{300, 300, 600, 400}, Rect{100, 100, 600, 400}, SHOWN_MAIN),
            std::nullopt);
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), ws(2));
  EXPECT_TRUE(rt->parked.policies.empty());
  expect_table_matches_file();
}

}  // namespace
}  // namespace velloran::app::parking::testing
