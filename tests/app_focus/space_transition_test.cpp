#include "support.hpp"

#include <velloran/app/space_transition.hpp>

#include <chrono>
#include <limits>

namespace velloran::app::focus::testing {
namespace {

using namespace std::chrono_literals;
namespace st = space_transition;

TEST(SettleInstant, LaterOfChangeAndSwipe) {
  const base::Instant t{5'000'000'000};
  struct Case {
    const char* name;
    std::optional<base::Instant> change;
    std::optional<base::Instant> swipe;
    std::optional<base::Instant> settled;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"change only", t, std::nullopt, t + 700ms},
      {"swipe only", std::nullopt, t, t + 1500ms},
      {"change then swipe", t, t + 100ms, t + 1600ms},
      {"swipe then change", t + 1s, t, t + 1700ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(st::settle_instant(c.change, c.swipe), c.settled);
  }
}

TEST(SettleInstant, StampsTurnIntoInstantsUnlessTheyOverflow) {
  const base::Instant epoch{1'000};
  EXPECT_EQ(st::stamp_instant(0, epoch), std::nullopt);
  EXPECT_EQ(st::stamp_instant(1, epoch), epoch);
  EXPECT_EQ(st::stamp_instant(501, epoch), (base::Instant{1'500}));
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(st::stamp_instant(max, epoch), std::nullopt);
  EXPECT_EQ(st::stamp_instant(std::numeric_limits<std::uint64_t>::max(), epoch), std::nullopt);
  EXPECT_EQ(st::stamp_instant(max - 999, epoch), (base::Instant{std::numeric_limits<std::int64_t>::max()}));
}

class SpaceTransitionTest : public RuntimeFixture {
 protected:
  SpaceTransitionTest() { build(); }
  void space_change() { macos::spaces::record_space_change(clock); }
  void space_swipe() { macos::spaces::record_gesture(clock); }
};

TEST_F(SpaceTransitionTest, NothingHeldWithoutAnySpaceChange) {
  EXPECT_EQ(rt->space_transition_settled_at(), std::nullopt);
  EXPECT_EQ(rt->space_transition_until(), std::nullopt);
  EXPECT_FALSE(rt->returned_by_space_slide(wid(20, 21)));
}

TEST_F(SpaceTransitionTest, TransitionHoldsUntilItSettles) {
  base::Instant t = clock.now();
  space_change();
  clock.advance(100ms);
  space_swipe();
  EXPECT_EQ(rt->space_transition_settled_at(), t + 1600ms);
  clock.advance(1499ms);
  EXPECT_EQ(rt->space_transition_until(), t + 1600ms);
  clock.advance(1ms);
  EXPECT_EQ(rt->space_transition_until(), std::nullopt);
  EXPECT_EQ(rt->space_transition_settled_at(), t + 1600ms);
}

TEST_F(SpaceTransitionTest, SlidesExplainMovesOfAllButTheFocusedWindow) {
  focus_in_desktop(10, 11);
  space_change();  // settles 700 ms later; slides return for 2 s more
  clock.advance(1s);
  EXPECT_TRUE(rt->returned_by_space_slide(wid(20, 21)));
  EXPECT_FALSE(rt->returned_by_space_slide(wid(10, 11)));
  // Another incarnation of the focused application is another window.
  EXPECT_TRUE(rt->returned_by_space_slide(PhysicalWindowId{{10, 5}, 11}));
  clock.advance(1699ms);
  EXPECT_TRUE(rt->returned_by_space_slide(wid(20, 21)));
  clock.advance(1ms);
  EXPECT_FALSE(rt->returned_by_space_slide(wid(20, 21)));
}

TEST_F(SpaceTransitionTest, DeferredStatusRetriesWhenTheTransitionSettles) {
  space_swipe();
  auto until = rt->space_transition_until();
  ASSERT_TRUE(until);
  auto deferred = rt->defer_for_space_transition(*until, outputs);
  auto plain = rt->status(0, outputs);
  EXPECT_EQ(deferred.retry_at, until);
  EXPECT_EQ(deferred.failed, 0u);
  EXPECT_EQ(deferred.active_workspaces, plain.active_workspaces);
  // A deadline already past still answers, holding for 0 ms.
  clock.advance(2s);
  EXPECT_EQ(rt->defer_for_space_transition(*until, outputs).retry_at, until);
}

TEST_F(SpaceTransitionTest, FollowInterruptedBySpaceChangeIsRetried) {
  struct Case {
    const char* name;
    bool change;
    base::Duration failed_after_change;
    base::Duration asked_after_failure;
    bool retried;
    bool failure_kept;
  };
  const Case cases[] = {
      {"failed 650 ms after the change", true, 650ms, 10ms, true, false},
      {"failed 800 ms after the change", true, 800ms, 10ms, false, true},
      {"failure 3 s old", true, 100ms, 3s, false, false},
      {"failure 2.9 s old", true, 100ms, 2900ms, true, false},
      {"no Space change", false, 100ms, 10ms, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    macos::spaces::CHANGED_AT.store(0);
    rt->focus.state = Idle{};
    if (c.change) space_change();
    clock.advance(c.failed_after_change);
    rt->focus.expect(wid(10, 11), AppInstanceId{10, LAUNCH_MS});
    rt->focus.follow_failed(clock.now());
    clock.advance(c.asked_after_failure);
    EXPECT_EQ(rt->retry_follow_after_space_change(), c.retried);
    if (c.retried) {
      EXPECT_TRUE(std::holds_alternative<Idle>(rt->focus.state));
    } else {
      ASSERT_TRUE(std::holds_alternative<Expecting>(rt->focus.state));
      EXPECT_EQ(std::get<Expecting>(rt->focus.state).failed_at.has_value(), c.failure_kept);
    }
  }
  // Nothing to retry without a failure.
  space_change();
  rt->focus.expect(wid(10, 11), std::nullopt);
  EXPECT_FALSE(rt->retry_follow_after_space_change());
  EXPECT_TRUE(std::holds_alternative<Expecting>(rt->focus.state));
}

TEST_F(SpaceTransitionTest, DispositionFromRulesAndTheFloatList) {
  auto config = config::Config::parse(R"(version = 1
[[rules]]
bundle_id = "com.apple.calculator"
action = "route"
workspace = 4
[[rules]]
bundle_id = "com.example.alpha"
title_contains = "preferences"
action = "pin"
[[rules]]
bundle_id = "com.example.alpha"
action = "ignore"
)");
  ASSERT_TRUE(config) << config.error();
  rt->config = *config;
  rt->memory.app_bundles[AppInstanceId{10, LAUNCH_MS}] = "com.example.alpha";
  rt->memory.app_bundles[AppInstanceId{30, LAUNCH_MS}] = "com.apple.calculator";
  rt->memory.app_bundles[AppInstanceId{40, LAUNCH_MS}] = "com.apple.Stickies";
  rt->memory.app_bundles[AppInstanceId{50, LAUNCH_MS}] = "com.example.other";
  auto text = [](const char* t) { return std::make_shared<const std::string>(t); };
  const Rect frame{0, 0, 400, 300};

  using K = st::DispositionKind;
  struct Case {
    const char* name;
    PhysicalWindowId window;
    observation::SharedText title;
    std::optional<st::WindowDisposition> disposition;
  };
  const Case cases[] = {
      {"no bundle id known", wid(20, 21), nullptr, std::nullopt},
      {"title rule", wid(10, 11), text("Alpha Preferences"), st::WindowDisposition{std::nullopt, K::Pin}},
      {"later rule without the title", wid(10, 11), text("Document"), st::WindowDisposition{std::nullopt, K::Ignore}},
      {"no title", wid(10, 11), nullptr, st::WindowDisposition{std::nullopt, K::Ignore}},
      {"route of a float-by-default app", wid(30, 1), nullptr, st::WindowDisposition{ws(4), K::Float}},
      {"float-by-default without a rule", wid(40, 1), nullptr, st::WindowDisposition{std::nullopt, K::Float}},
      {"nothing applies", wid(50, 1), nullptr, st::WindowDisposition{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rt->disposition_with_title(c.window, frame, c.title), c.disposition);
  }
}

}  // namespace
}  // namespace velloran::app::focus::testing
