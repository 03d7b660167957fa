#include "support.hpp"

#include <velloran/macos/window_server.hpp>

#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::seconds;

DisplayOutputs with_side(const Rect& side) {
  return *DisplayOutputs::with_bounds(
      {DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}, DisplayOutput{"SIDE", "Side", side, false}},
      {MAIN_FRAME, side});
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DisplayForFrame, CentreFirstThenLargestOverlapLaterOnTies) {
  const std::vector<Rect> displays{Rect{0, 0, 100, 100}, Rect{100, 0, 100, 100}};
  struct Case {
    const char* name;
    Rect frame;
    std::optional<Rect> shown;
  };
  const Case cases[] = {
      {"centre on the first", Rect{10, 10, 20, 20}, displays[0]},
      {"centre on the right edge belongs to the next", Rect{90, 10, 20, 20}, displays[1]},
      {"equal overlaps: the later one", Rect{50, -150, 100, 200}, displays[1]},
      {"overlap of one point across counts for nothing", Rect{-49, 10, 50, 20}, std::nullopt},
      {"overlap of two points across", Rect{-48, 10, 50, 20}, displays[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorkspaceRuntime::display_for_frame(c.frame, displays), c.shown);
  }
}

class DisplaysTest : public ParkingFixture {
 protected:
  DisplaysTest() {
    desktop.launch(app(10, "alpha",
                       {{11, Rect{100, 100, 600, 400}},
                        {12, Rect{1500, 50, 1200, 400}},
                        {13, Rect{2000, 300, 300, 200}},
                        {14, Rect{1600, 400, 300, 200}},
                        {15, Rect{200, 200, 300, 200}}}));
  }
};

TEST_F(DisplaysTest, OnlyAChangeOfVisibleFramesCounts) {
  build();
  rt->displays.current.reset();
  capture_log();
  rt->note_outputs(two_displays());
  EXPECT_EQ(rt->parked.display_generation, 0u);

  // The same frames under other names, and two equal displays swapped, are no change.
  auto renamed = two_displays();
  renamed.outputs[1].id = "OTHER";
  rt->note_outputs(renamed);
  EXPECT_EQ(rt->parked.display_generation, 0u);
  auto twins = *DisplayOutputs::with_bounds(
      {DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}, DisplayOutput{"TWIN", "Twin", MAIN_VISIBLE, false}},
      {MAIN_FRAME, MAIN_FRAME});
  rt->note_outputs(twins);
  EXPECT_EQ(rt->parked.display_generation, 1u);
  std::swap(twins.outputs[0], twins.outputs[1]);
  twins.main = 1;
  rt->note_outputs(twins);
  EXPECT_EQ(rt->parked.display_generation, 1u);
  // A resolution change of one display is a change.
  rt->note_outputs(with_side(Rect{1440, 0, 1280, 700}));
  EXPECT_EQ(rt->parked.display_generation, 2u);
  rt->note_outputs(with_side(Rect{1440, 0, 1280, 700}));
  EXPECT_EQ(count(captured_log(), "displays changed: re-parking hidden windows"), 2u);
  EXPECT_EQ(rt->displays.current, with_side(Rect{1440, 0, 1280, 700}));
}

TEST_F(DisplaysTest, AChangeForgetsAppliedFramesAndNotesDepartedDisplays) {
  build(config::Config{}, {}, two_displays());
  rt->applied_frames[0][wid(10, 11)] = cycle::readback::AppliedFrame{Rect{}, clock.now()};
  rt->applied_frames[35][wid(10, 11)] = cycle::readback::AppliedFrame{Rect{}, clock.now()};
  rt->note_outputs(one_display());
  EXPECT_TRUE(rt->applied_frames[0].empty());
  EXPECT_TRUE(rt->applied_frames[35].empty());
  EXPECT_EQ(rt->displays.departed_frames, std::vector{SIDE_VISIBLE});
  EXPECT_EQ(rt->displays.previous, two_displays());
}

TEST_F(DisplaysTest, FloatsTravelWithTheirWorkspace) {
  build(config::Config{}, {}, two_displays());
  for (std::uint32_t n : {12u, 13u, 14u}) ASSERT_TRUE(rt->workspaces.float_window(wid(10, n), ws(6), workspace::FloatOrigin::Manual));
  ASSERT_TRUE(rt->workspaces.pin(wid(10, 14)));
  // Parked floats stay where they are too.
  ASSERT_TRUE(rt->workspaces.float_window(wid(10, 15), ws(6), workspace::FloatOrigin::Manual));
  ASSERT_TRUE(rt->record_recovery(wid(10, 15), Rect{1600, 100, 300, 200}));

  capture_log();
  rt->note_outputs(with_side(Rect{1440, 0, 1000, 700}));
  // Too wide for the smaller display: at its left edge.
  EXPECT_EQ(server(12), (Rect{1440, 50, 1200, 400}));
  EXPECT_THAT(captured_log(), HasSubstr("carry floating PhysicalWindowId { app: AppInstanceId { pid: 10, launched_at: "
                                        "1700000000000 }, window_id: 12 } with workspace 6 to Rect { x: 1440, y: 50, "
                                        "width: 1200, height: 400 } (Applied)"));
  // The display moves to the left of the main one: the offset from its corner is kept.
  rt->note_outputs(with_side(Rect{-1280, 0, 1280, 800}));
  EXPECT_EQ(server(13), (Rect{-720, 300, 300, 200}));
  EXPECT_EQ(server(14), (Rect{1600, 400, 300, 200}));
  EXPECT_EQ(server(15), (Rect{200, 200, 300, 200}));
}

TEST_F(DisplaysTest, UnpluggedAndReplugged) {
  build(config::Config{}, {}, two_displays());
  // Window 11 tiles on workspace 7 (secondary, hidden) and window 15 on workspace 2
  // (main, hidden); window 13 floats on the shown workspace 6.
  tile(ws(7), wid(10, 11));
  tile(ws(2), wid(10, 15));
  ASSERT_TRUE(rt->workspaces.float_window(wid(10, 13), ws(6), workspace::FloatOrigin::Manual));
  Rect toward = SIDE_VISIBLE;
  ASSERT_EQ(rt->park_window_toward(wid(10, 11), toward, KeepFrame{}, *rt->displays.current), ApplyOutcome::Applied);
  toward = MAIN_VISIBLE;
  ASSERT_EQ(rt->park_window_toward(wid(10, 15), toward, KeepFrame{}, *rt->displays.current), ApplyOutcome::Applied);
  ASSERT_EQ(server(15), (Rect{-299, 899, 300, 200}));
  // Window 11 lay on the main display, so it parked at that one's corner; put it at the
  // side display's corner as a park toward there would.
  move_window(11, Rect{2719, 799, 600, 400});

  capture_log();
  rt->follow_displays(one_display());
  std::string log = captured_log();
  EXPECT_THAT(log, HasSubstr("displays changed: re-parking hidden windows"));
  // Its display gone, window 11 parks at the main display's corner.
  EXPECT_EQ(server(11), (Rect{1439, 899, 600, 400}));
  EXPECT_THAT(log, HasSubstr("displays changed: re-park PhysicalWindowId { app: AppInstanceId { pid: 10, "
                             "launched_at: 1700000000000 }, window_id: 11 } at Rect { x: 1439, y: 899, width: 600, "
                             "height: 400 } (Applied)"));
  EXPECT_EQ(server(15), (Rect{1439, 899, 300, 200}));
  EXPECT_TRUE(rt->parked.awaiting_display().empty());

  rt->follow_displays(two_displays());
  EXPECT_EQ(server(11), (Rect{2719, 799, 600, 400}));
  EXPECT_EQ(server(15), (Rect{-299, 899, 300, 200}));
  EXPECT_TRUE(rt->parked.awaiting_display().empty());

  // The side display changes resolution but stays to the right: window 15's corner is the
  // same on both layouts, so it is only stamped.
  clock.advance(seconds(5));
  capture_log();
  rt->follow_displays(with_side(Rect{1440, 0, 1920, 1080}));
  log = captured_log();
  EXPECT_THAT(log, Not(HasSubstr("window_id: 15 } at")));
  EXPECT_THAT(log, HasSubstr("window_id: 11 } at"));
  EXPECT_TRUE(rt->parked.awaiting_display().empty());
}

// The side display goes with workspace 6 on it, and the window manager moves its two tiles
// onto the main display (half over where the side one was) before the engine parks them: each
// is recorded from its tile on the side display, brought onto the main one, never from where
// the manager put it; so is a tile the manager left where it was.
TEST_F(DisplaysTest, AManagersMoveDuringAnUnplugIsNoRecoveryFrame) {
  struct Case {
    const char* name;
    bool manager_moves;
    bool by_command;  // parked by a command rather than by the cycle's pass
  };
  const Case cases[] = {
      {"moved by the manager, parked by the cycle", true, false},
      {"moved by the manager, parked by a command", true, true},
      {"left where it was, parked by the cycle", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(config::Config{}, {}, two_displays());
    move_window(12, Rect{1500, 50, 600, 400});
    move_window(13, Rect{2100, 50, 600, 400});
    tile(ws(6), wid(10, 12));
    tile(ws(6), wid(10, 13));
    std::unordered_map<PhysicalWindowId, Rect> tiles;
    for (const auto& t : rt->navigation_tiles_for(rt->visible_workspaces(two_displays()))) tiles[t.window] = t.frame;
    ASSERT_EQ(tiles.size(), 2u);
    for (std::uint32_t n : {12u, 13u}) move_window(n, tiles[wid(10, n)]);

    rt->note_outputs(one_display());
    if (c.manager_moves) {
      for (std::uint32_t n : {12u, 13u}) move_window(n, Rect{1376, 0, tiles[wid(10, n)].width, 800});
    }
    if (c.by_command) {
      for (std::uint32_t n : {12u, 13u}) {
        Rect toward = MAIN_VISIBLE;
        ASSERT_EQ(rt->park_window_toward(wid(10, n), toward, KeepFrame{}, one_display()), ApplyOutcome::Applied);
      }
    } else {
      std::uint64_t retries = 0;
      const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
      const auto all =
          macos::ax::window_server_frame_map(services.window_server, false).value_or(std::unordered_map<std::uint32_t, Rect>{});
      rt->park_inactive(rt->visible_workspaces(one_display()), one_display(), std::nullopt, all, cancel, retries);
      EXPECT_EQ(retries, 0u);
    }
    for (std::uint32_t n : {12u, 13u}) {
      SCOPED_TRACE(n);
      const auto recovery = rt->parked.get(wid(10, n));
      ASSERT_TRUE(recovery);
      EXPECT_EQ(*recovery, geometry::onto_displays(tiles[wid(10, n)], {}, MAIN_VISIBLE));
      EXPECT_TRUE(MAIN_VISIBLE.contains_center(*recovery));
      EXPECT_FALSE(geometry::shows_on(server(n), std::vector<Rect>{MAIN_VISIBLE}));
    }
    EXPECT_TRUE(rt->displays.left_behind.empty());
    expect_table_matches_file();
  }
}

TEST_F(DisplaysTest, ShownWorkspacesAndUnlistedWindowsAreNotReparked) {
  build(config::Config{}, {}, two_displays());
  tile(ws(2), wid(10, 11));
  tile(ws(3), wid(10, 15));
  Rect toward = MAIN_VISIBLE;
  ASSERT_EQ(rt->park_window_toward(wid(10, 11), toward, KeepFrame{}, *rt->displays.current), ApplyOutcome::Applied);
  ASSERT_EQ(rt->park_window_toward(wid(10, 15), toward, KeepFrame{}, *rt->displays.current), ApplyOutcome::Applied);
  // Workspace 2 is shown now: the cycle restores its window, display following leaves it.
  rt->workspaces.switch_to(ws(2));
  desktop.set_window_list_available(false);
  rt->follow_displays(one_display());
  EXPECT_FALSE(rt->parked.awaits_display(wid(10, 11)));
  EXPECT_TRUE(rt->parked.awaits_display(wid(10, 15)));
  desktop.set_window_list_available(true);
  rt->follow_displays(one_display());
  EXPECT_FALSE(rt->parked.awaits_display(wid(10, 15)));
  EXPECT_EQ(server(15), (Rect{1439, 899, 300, 200}));
}

TEST_F(DisplaysTest, RestoreTargetsAndRecoveryDisplays) {
  build(config::Config{}, {}, two_displays());
  EXPECT_EQ(rt->recovery_display(Rect{2000, 100, 300, 200}), "SIDE");
  EXPECT_EQ(rt->recovery_display(Rect{-299, 100, 300, 200}), std::nullopt);
  EXPECT_EQ(rt->recovery_display(Rect{-298, 100, 300, 200}), "MAIN");
  EXPECT_EQ(rt->restore_target(Rect{5000, 5000, 300, 200}), (Rect{1140, 700, 300, 200}));
  rt->displays.current.reset();
  EXPECT_EQ(rt->restore_target(Rect{5000, 5000, 300, 200}), (Rect{5000, 5000, 300, 200}));
  EXPECT_EQ(rt->recovery_display(Rect{0, 100, 300, 200}), std::nullopt);
}

TEST_F(DisplaysTest, StrandedWindowsAreThoseNoDisplayShows) {
  build();
  const std::vector<Rect> screens{MAIN_FRAME};
  const std::unordered_map<std::uint32_t, Rect> fresh{{11, Rect{2000, 100, 600, 400}}, {15, Rect{100, 100, 300, 200}}};
  const std::unordered_map<std::uint32_t, Rect> all{{12, Rect{3000, 100, 600, 400}}, {13, Rect{1439, 100, 300, 200}}};
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 11), screens, fresh, all), (Rect{2000, 100, 600, 400}));
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 15), screens, fresh, all), std::nullopt);
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 12), screens, fresh, all), (Rect{3000, 100, 600, 400}));
  // Two points on a display still show it.
  const std::unordered_map<std::uint32_t, Rect> edge{{13, Rect{1438, 100, 300, 200}}};
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 13), screens, {}, edge), std::nullopt);
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 13), screens, {}, all), (Rect{1439, 100, 300, 200}));
  // Minimised, parked, or unknown to the window server: not stranded.
  backend->set_aside.insert(wid(10, 12));
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 12), screens, fresh, all), std::nullopt);
  ASSERT_TRUE(rt->record_recovery(wid(10, 11), Rect{100, 100, 600, 400}));
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 11), screens, fresh, all), std::nullopt);
  EXPECT_EQ(rt->stranded_visible_frame(wid(10, 14), screens, fresh, all), std::nullopt);
}

TEST_F(DisplaysTest, WindowDisplayFallsBackToTheParkRecord) {
  build(config::Config{}, {}, two_displays());
  const auto outputs = two_displays();
  EXPECT_EQ(rt->window_display_output(wid(10, 13), outputs.outputs), SIDE_VISIBLE);
  ASSERT_TRUE(rt->record_recovery(wid(10, 11), Rect{2000, 100, 300, 200}));
  move_window(11, Rect{-3000, 0, 600, 400});
  EXPECT_EQ(rt->window_display_output(wid(10, 11), outputs.outputs), SIDE_VISIBLE);
}

}  // namespace
}  // namespace velloran::app::parking::testing
