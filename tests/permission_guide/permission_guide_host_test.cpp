#include <velloran/macos/permission_guide_host.hpp>

#include <platform/panels.hpp>
#include <platform/sim/system_settings.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace velloran::permission_guide {
namespace {

using namespace std::chrono_literals;
using platform::panels::Call;
using platform::panels::Rect;

class GuideHostTest : public ::testing::Test {
 protected:
  GuideServices services(OsVersion version = {14, 0, 0}) {
    GuideServices s;
    s.clock = &clock;
    s.panels = &panels;
    s.settings = &settings;
    s.version = version;
    s.screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 875}}};
    s.own_pid = 99;
    s.trusted = [this] { return trusted; };
    s.prompt_trust = [this] { return trusted; };
    s.app_active = [this] { return active; };
    s.on_main_thread = [] { return true; };
    s.pointer = [] { return GuidePoint{300, 300}; };
    s.over_own_window = [this](GuidePoint) { return pointer_over_us; };
    s.reduce_motion = reduce_motion;
    return s;
  }
  void make(OsVersion version = {14, 0, 0}) { guide = std::make_unique<GuideHost>(services(version)); }
  // Steps virtual time the way the run loop would serve the timers.
  void run_for(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
      clock.advance(10ms);
      guide->run_due();
    }
  }
  platform::panels::PanelState panel() const { return *panels.panel(*guide->panel()); }
  std::size_t opened() const { return settings.opened_urls().size(); }

  base::VirtualClock clock;
  platform::panels::RecordingPanelHost panels;
  platform::sim::SystemSettings settings{clock};
  bool trusted = false;
  bool active = false;
  bool pointer_over_us = false;
  bool reduce_motion = false;
  std::unique_ptr<GuideHost> guide;
};

TEST_F(GuideHostTest, ShowLaunchesSettingsWaitsThenPlacesPanelInCorner) {
  make();
  guide->show();
  ASSERT_TRUE(guide->active());
  ASSERT_EQ(opened(), 1u);
  EXPECT_EQ(settings.opened_urls()[0], SETTINGS_PANE_URL);
  EXPECT_EQ(panel().level, PANEL_LEVEL);
  EXPECT_FALSE(panel().visible);  // System Settings is still starting
  run_for(0.3);
  EXPECT_FALSE(panel().visible);
  run_for(0.3);
  ASSERT_TRUE(panel().visible);
  // Window 200,100 900x640 (top-left) is y 160 from the bottom; tile layout is 480x116.
  EXPECT_EQ(panel().frame, (Rect{200 + 900 - 480 - 16, 160 + 16, 480, 116}));
  // A fresh launch gets the pane asked for twice more, 0.35 s and 1.2 s after it showed.
  run_for(0.3);
  EXPECT_EQ(opened(), 2u);
  run_for(1.0);
  EXPECT_EQ(opened(), 3u);
  run_for(3.0);
  EXPECT_EQ(opened(), 3u);
}

TEST_F(GuideHostTest, FollowsWindowUntilUserMovesPanel) {
  settings.launch_running(true);
  make();
  guide->show();
  EXPECT_EQ(opened(), 1u);
  ASSERT_TRUE(panel().visible);
  settings.set_window_frame(100, 50, 800, 600);
  run_for(0.12);
  EXPECT_EQ(panel().frame, (Rect{100 + 800 - 480 - 16, 900 - 50 - 600 + 16, 480, 116}));
  // The user drags the panel by its background.
  const auto id = *guide->panel();
  panels.mouse_down(id, {5, 5});
  panels.mouse_dragged(id, {45, 25});
  panels.mouse_up(id, {45, 25});
  EXPECT_TRUE(guide->follower().user_moved);
  const Rect kept = panel().frame;
  EXPECT_EQ(kept, (Rect{100 + 800 - 480 - 16 + 40, 900 - 50 - 600 + 16 + 20, 480, 116}));
  settings.set_window_frame(300, 50, 800, 600);
  run_for(0.12);
  EXPECT_EQ(panel().frame, kept);
  // Still hides and comes back with System Settings.
  settings.set_frontmost(false);
  run_for(0.12);
  EXPECT_FALSE(panel().visible);
  settings.set_frontmost(true);
  run_for(0.12);
  EXPECT_TRUE(panel().visible);
  EXPECT_EQ(panel().frame, kept);
}

TEST_F(GuideHostTest, HidesWhileCoveredOrInBackground) {
  struct Case {
    const char* name;
    platform::sim::ListedWindow window;
    bool in_front;
    bool frontmost;
    bool visible;
  };
  const Case cases[] = {
      {"auth prompt over it", {70, "SecurityAgent", "", 0, 1, 400, 300, 400, 200}, false, true, false},
      {"modal panel over it", {71, "Other", "", 8, 1, 400, 300, 400, 200}, false, true, false},
      {"window in front", {72, "Other", "", 0, 1, 400, 300, 400, 200}, true, true, false},
      {"window behind", {72, "Other", "", 0, 1, 400, 300, 400, 200}, false, true, true},
      {"dock over it", {73, "Dock", "", 20, 1, 0, 0, 1440, 900}, true, true, true},
      {"not frontmost", {72, "Other", "", 0, 1, 0, 0, 10, 10}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.launch_running(true);
    settings.set_frontmost(true);
    make();
    guide->show();
    ASSERT_TRUE(panel().visible);
    settings.add_window(c.window, c.in_front);
    settings.set_frontmost(c.frontmost);
    run_for(0.12);
    EXPECT_EQ(panel().visible, c.visible);
    settings.clear_other_windows();
    guide->close();
  }
}

TEST_F(GuideHostTest, ReopensClosedSettingsTwiceThenCloses) {
  make();
  guide->show();
  run_for(2.0);  // launched, shown, and the two follow-up openings done
  ASSERT_EQ(opened(), 3u);
  const auto id = *guide->panel();
  for (unsigned closing = 1; closing <= 3; ++closing) {
    SCOPED_TRACE(closing);
    settings.close_window();
    run_for(0.12);
    if (closing <= 2) {
      EXPECT_EQ(opened(), 3u + closing);
      EXPECT_EQ(guide->follower().reopen_count, closing);
      run_for(0.12);
      EXPECT_TRUE(panels.panel(id)->visible);
    }
  }
  EXPECT_FALSE(guide->active());
  EXPECT_TRUE(panels.panel(id)->closed);
  EXPECT_EQ(opened(), 5u);
  // A new show starts the count again.
  guide->show();
  EXPECT_EQ(guide->follower().reopen_count, 0u);
}

TEST_F(GuideHostTest, HiddenWindowIsWaitedForNotReopened) {
  settings.launch_running(true);
  make();
  guide->show();
  settings.move_window_off_screen();
  run_for(1.0);
  EXPECT_FALSE(panel().visible);
  EXPECT_TRUE(guide->active());
  EXPECT_EQ(opened(), 1u);
}

TEST_F(GuideHostTest, TrustClosesWithinOneFiring) {
  settings.launch_running(true);
  make();
  guide->show();
  const auto id = *guide->panel();
  trusted = true;
  run_for(0.12);
  EXPECT_FALSE(guide->active());
  EXPECT_TRUE(panels.panel(id)->closed);
  EXPECT_FALSE(guide->next_due().has_value());
}

TEST_F(GuideHostTest, OffScreenSettingsIsQuitThenOpenedAfresh) {
  struct Case {
    const char* name;
    base::Duration quit_delay;
    double opened_by;  // seconds after show
  };
  const Case cases[] = {{"quits promptly", 300ms, 0.30}, {"never quits", 60s, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::VirtualClock local;
    platform::sim::SystemSettings sim(local);
    sim.quit_delay = c.quit_delay;
    sim.launch_running(false);
    GuideServices s = services();
    s.clock = &local;
    s.settings = &sim;
    GuideHost host(s);
    host.show();
    EXPECT_EQ(sim.terminate_count(), 1u);
    EXPECT_TRUE(sim.opened_urls().empty());
    int ticks = 0;
    while (sim.opened_urls().empty() && ticks < 500) {
      local.advance(10ms);
      host.run_due();
      ++ticks;
    }
    ASSERT_EQ(sim.opened_urls().size(), 1u);
    EXPECT_NEAR(ticks / 100.0, c.opened_by, 0.011);
    host.close();
  }
}

TEST_F(GuideHostTest, CloseStopsPendingOpenings) {
  make();
  guide->show();
  run_for(0.6);  // shown; follow-up openings pending
  guide->close();
  run_for(3.0);
  EXPECT_EQ(opened(), 1u);
  EXPECT_TRUE(panels.open_panels().empty());
  EXPECT_FALSE(guide->next_due().has_value());
}

TEST_F(GuideHostTest, TileFliesFromPointerAndLands) {
  pointer_over_us = true;
  make();
  guide->show();
  ASSERT_TRUE(guide->flight_window());
  const auto flight = *guide->flight_window();
  EXPECT_TRUE(guide->tile_hidden());
  EXPECT_EQ(panel().alpha, 0);
  EXPECT_EQ(panels.panel(flight)->level, FLIGHT_LEVEL);
  run_for(0.3);  // rising, System Settings not shown yet
  ASSERT_TRUE(guide->flight_frame());
  EXPECT_NEAR(guide->flight_frame()->centre.y, 312, 1e-9);
  EXPECT_EQ(guide->flight_frame()->opacity, 1);
  run_for(0.2);  // the window shows: landing begins
  panels.clear_calls();
  run_for(0.7);
  EXPECT_FALSE(guide->flight_window());
  EXPECT_TRUE(panels.panel(flight)->closed);
  EXPECT_FALSE(guide->tile_hidden());
  EXPECT_EQ(panel().alpha, 1);
  // The panel fades in without going back.
  double last = 0;
  for (const Call& call : panels.calls())
    if (call.kind == Call::SetAlpha && call.panel == *guide->panel()) {
      EXPECT_GE(call.alpha, last);
      last = call.alpha;
    }
  EXPECT_EQ(last, 1);
}

TEST_F(GuideHostTest, FlightEndsWhenCoveredOrNeverLanding) {
  pointer_over_us = true;
  settings.launch_delay = 60s;
  make();
  guide->show();
  run_for(3.9);
  EXPECT_TRUE(guide->flight_window());
  run_for(0.2);
  EXPECT_FALSE(guide->flight_window());
  EXPECT_EQ(panel().alpha, 1);

  // An authentication prompt over System Settings ends it at once.
  settings.launch_running(true);
  settings.add_window({70, "SecurityAgent", "", 0, 1, 400, 300, 400, 200}, false);
  guide->show();
  ASSERT_FALSE(guide->flight_window());
  EXPECT_FALSE(panel().visible);
}

TEST_F(GuideHostTest, NoFlightWithReduceMotionOrWithoutTile) {
  struct Case {
    const char* name;
    OsVersion version;
    bool reduce;
    double height;
  };
  const Case cases[] = {{"reduce motion", {14, 0, 0}, true, 116}, {"instruction layout", {27, 3, 0}, false, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pointer_over_us = true;
    reduce_motion = c.reduce;
    make(c.version);
    guide->show();
    EXPECT_FALSE(guide->flight_window());
    EXPECT_FALSE(guide->tile_hidden());
    EXPECT_EQ(guide->panel_size().height, c.height);
    EXPECT_EQ(panel().alpha, 1);
  }
}

TEST_F(GuideHostTest, InstructionPanelCentredAboveWindow) {
  settings.launch_running(true);
  settings.set_frontmost(true);
  make({27, 3, 0});
  guide->show();
  ASSERT_TRUE(panel().visible);
  // As wide as the text plus 66; window 900x640 at y 160 from the bottom: top at 800, panel above it.
  EXPECT_EQ(guide->panel_text(),
            "Click the Privacy & Security notification, or add Velloran in System & App Protection Override");
  const double width = std::ceil(platform::panels::text_width(
                           guide->panel_text(), platform::panels::system_font(13, platform::panels::FontWeight::Medium))) +
                       66;
  EXPECT_EQ(panel().frame, (Rect{200 + 450 - width / 2, 800 + 12, width, 52}));
}

TEST_F(GuideHostTest, OutsideAppBundleOpensSettingsOnly) {
  GuideServices s = services();
  s.bundle_path = "/usr/local/bin/velloran";
  GuideHost host(s);
  host.show();
  EXPECT_EQ(opened(), 1u);
  EXPECT_FALSE(host.active());
  EXPECT_TRUE(panels.calls().empty());
}

TEST_F(GuideHostTest, SettingsStateBits) {
  struct Case {
    const char* name;
    bool running;
    bool on_screen;
    bool frontmost;
    bool app_active;
    std::int32_t bits;
  };
  const Case cases[] = {
      {"not running", false, false, false, false, 0},   {"window on screen", true, true, false, false, 1},
      {"window off screen", true, false, true, false, 2}, {"everything", true, true, true, true, 7},
      {"only us active", false, false, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::SystemSettings sim(clock);
    if (c.running) sim.launch_running(c.on_screen);
    sim.set_frontmost(c.frontmost);
    active = c.app_active;
    GuideServices s = services();
    s.settings = &sim;
    EXPECT_EQ(GuideHost(s).settings_state(), c.bits);
  }
}

class GuideEntryPointsTest : public GuideHostTest {
 protected:
  void TearDown() override { tear_down_guide(); }
};

TEST_F(GuideEntryPointsTest, WithoutSetUpAnswerNo) {
  tear_down_guide();
  velloran_show_accessibility_guide();
  EXPECT_FALSE(velloran_accessibility_guide_active());
  EXPECT_EQ(velloran_permission_settings_state(), 0);
  EXPECT_FALSE(velloran_prompt_accessibility_trust());
  velloran_close_accessibility_guide();
  EXPECT_STREQ(velloran_accessibility_list_name(), "Accessibility");
  EXPECT_TRUE(velloran_accessibility_drag_supported());
}

TEST_F(GuideEntryPointsTest, NullWindowList) {
  // No System Settings to read: the window list is empty and comes as a null pointer.
  GuideServices s = services({27, 3, 0});
  s.settings = nullptr;
  set_up_guide(s);
  velloran_show_accessibility_guide();
  EXPECT_TRUE(velloran_accessibility_guide_active());
  run_for(0);
  clock.advance(1s);
  process_guide()->run_due();
  EXPECT_TRUE(velloran_accessibility_guide_active());
  EXPECT_EQ(velloran_permission_settings_state(), 0);
  trusted = true;
  EXPECT_TRUE(velloran_prompt_accessibility_trust());
  clock.advance(120ms);
  process_guide()->run_due();
  EXPECT_FALSE(velloran_accessibility_guide_active());
  EXPECT_STREQ(velloran_accessibility_list_name(), "System & App Protection Override");
  EXPECT_FALSE(velloran_accessibility_drag_supported());
}

TEST_F(GuideEntryPointsTest, OffMainThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuideServices s = services();
  s.on_main_thread = [] { return false; };
  set_up_guide(s);
  EXPECT_DEATH(velloran_show_accessibility_guide(), "permission guide must run on the main thread");
  EXPECT_DEATH(velloran_accessibility_guide_active(), "permission guide must run on the main thread");
  EXPECT_DEATH(velloran_permission_settings_state(), "settings state must run on the main thread");
}

TEST(RecordingPanelHost, RecordsCallsAndState) {
  platform::panels::RecordingPanelHost host;
  const auto a = host.create({1, 2, 30, 40}, {.level = 3});
  const auto b = host.create({0, 0, 5, 5}, {.level = 4});
  host.set_frame(a, {10, 20, 30, 40});
  host.set_alpha(a, 0.5);
  host.order_front(a);
  host.order_out(b);
  host.close(b);
  const std::vector<Call> expected = {
      {Call::Create, a, {1, 2, 30, 40}, 1, 3}, {Call::Create, b, {0, 0, 5, 5}, 1, 4},
      {Call::SetFrame, a, {10, 20, 30, 40}},   {Call::SetAlpha, a, {}, 0.5},
      {Call::OrderFront, a},                   {Call::OrderOut, b},
      {Call::Close, b},
  };
  EXPECT_EQ(host.calls(), expected);
  EXPECT_EQ(host.panel(a)->frame, (Rect{10, 20, 30, 40}));
  EXPECT_TRUE(host.panel(a)->visible);
  EXPECT_EQ(host.panel(a)->alpha, 0.5);
  EXPECT_TRUE(host.panel(b)->closed);
  EXPECT_EQ(host.open_panels(), std::vector<platform::panels::PanelId>{a});
  EXPECT_FALSE(host.panel(99));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(host.order_front(b), "panel used after close");
}

}  // namespace
}  // namespace velloran::permission_guide
