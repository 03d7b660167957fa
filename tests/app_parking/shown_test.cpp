#include "support.hpp"

#include <atomic>
#include <chrono>

namespace velloran::app::parking::testing {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;


class ShownTest : public ParkingFixture {
 protected:
  ShownTest() {
    desktop.launch(app(10, "alpha", {{11, Rect{100, 100, 600, 400}}, {12, Rect{200, 200, 600, 400}}}));
  }
  Rect park(std::uint32_t number) {
    Rect toward = MAIN_VISIBLE;
    EXPECT_EQ(rt->park_window_toward(wid(10, number), toward, KeepFrame{}, *rt->displays.current),
              ApplyOutcome::Applied);
    return server(number);
  }
};

TEST_F(ShownTest, FreshParksSettleForASecondFirst) {
  build();
  tile(ws(1), wid(10, 11));
  const Rect parked = park(11);
  std::uint64_t retries = 0;
  clock.advance(milliseconds(400));
  rt->restore_visible({SHOWN_MAIN}, nullptr, retries);
  EXPECT_EQ(server(11), parked);
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
  clock.advance(milliseconds(800));
  rt->restore_visible({SHOWN_MAIN}, nullptr, retries);
  EXPECT_EQ(server(11), (Rect{100, 100, 600, 400}));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
  EXPECT_EQ(retries, 0u);
  expect_table_matches_file();
}

TEST_F(ShownTest, CancelLeavesTheRestParked) {
  build();
  tile(ws(1), wid(10, 11));
  tile(ws(1), wid(10, 12));
  park(11);
  park(12);
  clock.advance(milliseconds(1500));
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  std::uint64_t retries = 0;
  rt->restore_visible({SHOWN_MAIN}, cancel, retries);
  EXPECT_EQ(rt->parked.size(), 2u);
}

TEST_F(ShownTest, FailedRestoresCountAsRetries) {
  build();
  tile(ws(1), wid(10, 11));
  park(11);
  clock.advance(milliseconds(1500));
  sim::WindowBehaviour stuck;
  stuck.position_settable = false;
  desktop.set_window_behaviour(*desktop.window_key(11), stuck);
  std::uint64_t retries = 0;
  rt->restore_visible({SHOWN_MAIN}, nullptr, retries);
  EXPECT_EQ(retries, 1u);
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));
}

TEST_F(ShownTest, PinRuleShowsAParkedWindowOfAHiddenWorkspace) {
  config::Config config;
  config.rules.push_back(config::WindowRule{config::WindowMatcher{"com.example.alpha", std::nullopt, std::nullopt},
                                            config::RuleAction{config::RuleAction::Pin{}}});
  build(config);
  rt->memory.app_bundles[AppInstanceId{10, LAUNCH_MS}] = "com.example.alpha";
  tile(ws(3), wid(10, 11));
  park(11);
  clock.advance(milliseconds(1500));
  capture_log();
  rt->pin_parked_windows_by_rule();
  EXPECT_THAT(captured_log(), HasSubstr("pin rule now matches parked PhysicalWindowId { app: AppInstanceId { pid: 10, "
                                        "launched_at: 1700000000000 }, window_id: 11 }; showing it"));
  EXPECT_EQ(rt->workspaces.workspace_of(wid(10, 11)), std::nullopt);
  const auto* floating = std::get_if<workspace::residency::Floating>(rt->workspaces.window_table.find(wid(10, 11)));
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->rule_pinned);
  EXPECT_EQ(floating->workspace, ws(3));
  EXPECT_TRUE(rt->parked.contains_key(wid(10, 11)));

  std::uint64_t retries = 0;
  rt->restore_visible({SHOWN_MAIN}, nullptr, retries);
  EXPECT_EQ(server(11), (Rect{100, 100, 600, 400}));
  EXPECT_FALSE(rt->parked.contains_key(wid(10, 11)));
}

TEST_F(ShownTest, HandPinnedWindowIsNoRuleCandidateButIsRestored) {
  config::Config config;
  config.rules.push_back(config::WindowRule{config::WindowMatcher{"com.example.alpha", std::nullopt, std::nullopt},
                                            config::RuleAction{config::RuleAction::Pin{}}});
  build(config);
  rt->memory.app_bundles[AppInstanceId{10, LAUNCH_MS}] = "com.example.alpha";
  ASSERT_TRUE(rt->workspaces.float_window(wid(10, 12), ws(3), workspace::FloatOrigin::Manual));
  ASSERT_TRUE(rt->record_recovery(wid(10, 12), Rect{200, 200, 600, 400}));
  move_window(12, Rect{1439, 899, 600, 400});
  ASSERT_TRUE(rt->workspaces.pin(wid(10, 12)));
  capture_log();
  rt->pin_parked_windows_by_rule();
  EXPECT_THAT(captured_log(), ::testing::Not(HasSubstr("pin rule now matches")));
  std::uint64_t retries = 0;
  rt->restore_visible({SHOWN_MAIN}, nullptr, retries);
  EXPECT_EQ(server(12), (Rect{200, 200, 600, 400}));
}

}  // namespace
}  // namespace velloran::app::parking::testing
