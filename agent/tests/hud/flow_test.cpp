// HUD visibility on an injected clock: every transition and the exact wake delays.
#include <velloran_agent/hud/flow.hpp>

#include <gtest/gtest.h>

namespace {

namespace flow = velloran_agent::hud::flow;
using flow::HudFlow;
using flow::HudPhase;
using velloran::workspace::WorkspaceId;

WorkspaceId wsid(int n) { return WorkspaceId::make(static_cast<std::uint8_t>(n)).value(); }

velloran::app::UiHudDisplay display(int active, std::optional<int> previous = std::nullopt) {
  velloran::app::UiHudDisplay d;
  d.uuid = "main";
  d.active = wsid(active);
  if (previous) d.previous = wsid(*previous);
  return d;
}

TEST(HudFlow, EventsKeepItUpAndItFadesAfterTheLast) {
  HudFlow f;
  EXPECT_EQ(f.trigger(display(1), 0), flow::SHOWN_FROM_HIDDEN);
  EXPECT_EQ(f.enter_until_ms, 16u);
  EXPECT_EQ(flow::next_wake(f, 0, false), 16u);  // the entrance first
  f.drawn = true;
  auto p = flow::poll(f, 16, false, true);
  EXPECT_TRUE(p.redraw);
  EXPECT_FALSE(f.entering);
  EXPECT_EQ(p.wake_ms, 1134u);
  EXPECT_EQ(f.trigger(display(2, 1), 500), flow::ALREADY_UP);
  EXPECT_EQ(f.until_ms, 1650u);
  p = flow::poll(f, 1650, false, true);
  EXPECT_EQ(f.phase, HudPhase::Fading);
  EXPECT_EQ(p.wake_ms, 170u);
  p = flow::poll(f, 1820, false, true);
  EXPECT_TRUE(p.hide);
  EXPECT_EQ(f.phase, HudPhase::Hidden);
  EXPECT_EQ(flow::next_wake(f, 1820, true), std::nullopt);  // idle: no wake at all
  EXPECT_EQ(flow::poll(f, 5000, true, true).wake_ms, std::nullopt);
}

// Nothing blends a panel without a compositing manager: a fade would only darken the capsule
// before it vanished, so it hides at the end of its time, and a fade already under way ends.
TEST(HudFlow, APanelNothingBlendsHidesWithoutTheFade) {
  HudFlow f;
  f.trigger(display(1), 0);
  f.drawn = true;
  flow::poll(f, 16, false, true, false);
  EXPECT_EQ(f.phase, HudPhase::Shown);
  auto p = flow::poll(f, 1150, false, true, false);
  EXPECT_TRUE(p.hide);
  EXPECT_EQ(f.phase, HudPhase::Hidden);

  f.trigger(display(2), 2000);
  f.drawn = true;
  flow::poll(f, 2016, false, true, false);
  ASSERT_TRUE(f.set_enabled(false, 2100));
  EXPECT_EQ(f.phase, HudPhase::Fading);
  p = flow::poll(f, 2101, false, true, false);
  EXPECT_TRUE(p.hide);
  EXPECT_EQ(f.phase, HudPhase::Hidden);
}

TEST(HudFlow, ThePointerHoldsItAndLeavingGivesGrace) {
  HudFlow f;
  f.trigger(display(1), 0);
  f.drawn = true;
  flow::poll(f, 20, false, true);
  f.set_hovered(true, 100);
  EXPECT_EQ(flow::next_wake(f, 100, false), std::nullopt);
  EXPECT_EQ(flow::next_wake(f, 100, true), 250u);
  EXPECT_EQ(flow::poll(f, 5000, false, true).redraw, false);
  EXPECT_EQ(f.phase, HudPhase::Shown);
  f.set_hovered(false, 5000);
  EXPECT_EQ(f.until_ms, 5600u);
  EXPECT_EQ(flow::next_wake(f, 5000, false), 600u);
  EXPECT_EQ(flow::next_wake(f, 5000, true), 250u);
  flow::poll(f, 5600, false, true);
  EXPECT_EQ(f.phase, HudPhase::Fading);
  f.set_hovered(true, 5650);  // back during the fade
  EXPECT_EQ(f.phase, HudPhase::Shown);
  EXPECT_EQ(f.until_ms, 6800u);
  f.set_hovered(false, 5700);
  f.set_menu_open(true, 5700);
  flow::poll(f, 9000, false, true);
  EXPECT_EQ(f.phase, HudPhase::Shown);
  f.set_menu_open(false, 9000);
  EXPECT_EQ(f.until_ms, 9600u);
}

TEST(HudFlow, ToastsSwitchesAndDisplays) {
  HudFlow f;
  f.trigger(display(3, 1), 0);
  f.trigger(display(4, 3), 100);
  EXPECT_EQ(f.visited, (std::set<WorkspaceId>{wsid(3), wsid(4)}));
  EXPECT_EQ(f.from, wsid(1));
  EXPECT_EQ(f.trigger_toast({"Paused", true}, 200), flow::ALREADY_UP);
  EXPECT_TRUE(f.visited.empty());
  EXPECT_FALSE(f.from.has_value());
  EXPECT_EQ(f.until_ms, 2700u);
  EXPECT_FALSE(f.set_enabled(false, 300));  // a toast runs its time
  EXPECT_EQ(f.trigger(display(5), 400), flow::DROPPED);
  f.enabled = true;
  f.trigger(display(5), 400);
  EXPECT_TRUE(f.set_enabled(false, 500));
  EXPECT_EQ(f.phase, HudPhase::Fading);
  EXPECT_EQ(f.until_ms, 670u);
  HudFlow g;
  g.trigger(display(1), 0);
  auto p = flow::poll(g, 10, true, false);  // its display went away
  EXPECT_TRUE(p.hide);
  EXPECT_EQ(g.phase, HudPhase::Hidden);
  EXPECT_EQ(flow::after(UINT64_MAX - 5, 1150), UINT64_MAX);
}

}  // namespace
