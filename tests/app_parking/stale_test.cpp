#include "support.hpp"

#include <velloran/macos/window_server.hpp>

#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Where a window of that size parks on the lone main display.
Rect parked_at(std::int32_t width, std::int32_t height) {
  return Rect{1440 - (width > 1 ? 1 : 0), 900 - (height > 1 ? 1 : 0), width, height};
}

class StaleTest : public ParkingFixture {
 protected:
  StaleTest() {
    desktop.launch(app(10, "alpha",
                       {{40, parked_at(600, 400)},
                        {30, parked_at(300, 200)},
                        {50, parked_at(1, 200)},
                        {60, Rect{1438, 899, 400, 300}},
                        {70, Rect{100, 100, 300, 200}}}));
  }
  void recover() {
    auto all = macos::ax::window_server_frame_map(services.window_server, false);
    rt->recover_stale_parked_windows(all.value_or(std::unordered_map<std::uint32_t, Rect>{}));
  }
};

TEST_F(StaleTest, StaleWindowsCascadeFromTheDisplaysCorner) {
  build();
  capture_log();
  recover();
  EXPECT_THAT(captured_log(), HasSubstr("recover stale parked window: PhysicalWindowId { app: AppInstanceId { pid: 10, "
                                        "launched_at: 1700000000000 }, window_id: 30 } from Rect { x: 1439, y: 899, "
                                        "width: 300, height: 200 } to Rect { x: 0, y: 25, width: 300, height: 200 }"));
  EXPECT_EQ(server(30), (Rect{0, 25, 300, 200}));
  EXPECT_EQ(server(40), (Rect{24, 49, 600, 400}));
  // Two points on screen still reads as parked; a window one point wide never does.
  EXPECT_EQ(server(60), (Rect{48, 73, 400, 300}));
  EXPECT_EQ(server(50), parked_at(1, 200));
  EXPECT_EQ(server(70), (Rect{100, 100, 300, 200}));
}

TEST_F(StaleTest, OwnedAndParkedWindowsAreLeftAlone) {
  build();
  tile(ws(3), wid(10, 30));
  ASSERT_TRUE(rt->workspaces.stash(wid(10, 60), std::nullopt));
  rt->parked.insert(wid(10, 40), Rect{100, 100, 600, 400}, std::nullopt);
  recover();
  EXPECT_EQ(server(30), parked_at(300, 200));
  EXPECT_EQ(server(40), parked_at(600, 400));
  EXPECT_EQ(server(60), (Rect{1438, 899, 400, 300}));
}

TEST_F(StaleTest, FailedRescueBacksOffUntilTheWindowMoves) {
  build();
  sim::WindowBehaviour stuck;
  stuck.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(30), stuck);
  capture_log();
  recover();
  EXPECT_THAT(captured_log(), HasSubstr("stale parked recovery incomplete for "));
  ASSERT_TRUE(rt->unmovable_stale.failures.contains(30));

  clock.advance(milliseconds(1999));
  capture_log();
  recover();
  EXPECT_THAT(captured_log(), ::testing::Not(HasSubstr("window_id: 30 } from")));
  clock.advance(milliseconds(1));
  capture_log();
  recover();
  EXPECT_THAT(captured_log(), HasSubstr("window_id: 30 } from"));
  EXPECT_EQ(rt->unmovable_stale.failures[30].attempts, 2u);

  // Moved somewhere else (still parked): tried again at once.
  desktop.set_window_behaviour(*desktop.window_key(30), sim::WindowBehaviour{});
  move_window(30, Rect{1439, 899, 300, 201});
  recover();
  EXPECT_EQ(server(30).x, 0);
  EXPECT_FALSE(rt->unmovable_stale.failures.contains(30));
}

TEST_F(StaleTest, UnreadableTitleWaitsForItsTitleRule) {
  config::Config config;
  config.rules.push_back(config::WindowRule{config::WindowMatcher{"com.example.alpha", std::nullopt, "notes"},
                                            config::RuleAction{config::RuleAction::Float{}}});
  build(config);
  desktop.set_window_attribute(*desktop.window_key(30), "AXTitle", platform::ax::Value{platform::ax::ErrorValue{-25204}});
  capture_log();
  recover();
  EXPECT_THAT(captured_log(), HasSubstr("window_id: 30 }: title unreadable for its rules; retrying"));
  EXPECT_EQ(server(30), parked_at(300, 200));
  EXPECT_TRUE(rt->unmovable_stale.failures.contains(30));
  EXPECT_EQ(server(40), (Rect{0, 25, 600, 400}));
}

TEST_F(StaleTest, IgnoredWindowsStayWhileTheyKeepTheirFrame) {
  config::Config config;
  config.rules.push_back(config::WindowRule{config::WindowMatcher{"com.example.alpha", std::nullopt, std::nullopt},
                                            config::RuleAction{config::RuleAction::Ignore{}}});
  build(config);
  recover();
  EXPECT_EQ(server(30), parked_at(300, 200));
  EXPECT_TRUE(rt->unmovable_stale.unmovable.contains(30));
}

}  // namespace
}  // namespace velloran::app::parking::testing
