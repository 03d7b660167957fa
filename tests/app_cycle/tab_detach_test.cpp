#include "support.hpp"

#include <velloran/app/cycle/tab_detach.hpp>

namespace velloran::app::runtime::test {
namespace {

using cycle::tabs::DetachPhase;
using cycle::tabs::PendingDetach;
using std::chrono::milliseconds;

constexpr const char* BROWSER = "com.example.browser";
const Rect SOURCE_FRAME{100, 100, 400, 300};

class TabDetachTest : public CycleTest {
 protected:
  void start(config::Config config = {}) {
    build(std::move(config));
    // The sim hands out windows 1 (the source), 2 and 3.
    launch(10, BROWSER, {1, 2, 3});
    desktop.activate(10);
    tile(ws(1), window(10, 1));
    PendingDetach state;
    state.deadline = clock.now() + cycle::tabs::CLAIM_WINDOW;
    state.app = app(10);
    state.source = window(10, 1);
    state.known_windows = std::unordered_set<std::uint32_t>{1, 3};
    state.source_frame = SOURCE_FRAME;
    state.workspace = ws(3);
    state.refocus = cycle::tabs::Refocus::Stays;
    rt->pending_detach = state;
  }

  void focus(std::uint32_t number) { desktop.set_focused_window(10, desktop.window_key(number)); }
};

TEST_F(TabDetachTest, ClaimsTheNewWindowOrTheTabGroup) {
  struct Case {
    const char* name;
    Rect source_now;
    Rect fresh;
    std::uint32_t focused;
    bool ignore_fresh;
    std::optional<std::uint32_t> claimed;  // none: nothing claimed
    const char* label;
  };
  const Rect below{140, 140, 400, 300};
  const Rect shrunk{100, 100, 200, 150};
  const Case cases[] = {
      {"new window below the source", SOURCE_FRAME, below, 2, false, 2, "new window"},
      {"tab group moved to the new window", shrunk, SOURCE_FRAME, 2, false, 1, "tab group"},
      {"both in place, source focused", SOURCE_FRAME, SOURCE_FRAME, 1, false, 1, "tab group"},
      {"both in place, other focused", SOURCE_FRAME, SOURCE_FRAME, 2, false, 2, "new window"},
      {"ignored new window, no swap", SOURCE_FRAME, below, 2, true, std::nullopt, ""},
      {"ignored new window, swap", shrunk, SOURCE_FRAME, 2, true, 1, "tab group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    if (c.ignore_fresh) {
      config.rules.push_back(config::WindowRule{config::WindowMatcher{BROWSER, "Popup", std::nullopt},
                                                config::RuleAction{config::RuleAction::Ignore{}}});
    }
    start(std::move(config));
    focus(c.focused);
    const auto entry = observed_app(10, BROWSER,
                                    {observed(window(10, 1), c.source_now, "Tabs"),
                                     observed(window(10, 3), below, "Known"),
                                     observed(window(10, 2), c.fresh, c.ignore_fresh ? "Popup" : "Fresh")});
    LogCapture log;
    auto claim = rt->claim_detached_tab(entry);
    auto lines = log.take();
    if (!c.claimed) {
      EXPECT_FALSE(claim);
      EXPECT_EQ(rt->pending_detach->phase, DetachPhase::Pending);
      EXPECT_EQ(rt->workspaces.workspace_of(window(10, 1)), ws(1));
    } else {
      ASSERT_TRUE(claim);
      EXPECT_EQ(claim->window, window(10, *c.claimed));
      EXPECT_EQ(claim->workspace, ws(3));
      const auto stays = *c.claimed == 1 ? window(10, 2) : window(10, 1);
      EXPECT_EQ(rt->pending_detach->phase, DetachPhase::Claimed);
      EXPECT_EQ(rt->pending_detach->claimed, claim->window);
      EXPECT_EQ(rt->pending_detach->stays, stays);
      EXPECT_EQ(count_of(lines, fmt::format("move tab: claimed {} for workspace 3 ({}); {} stays", claim->window,
                                            c.label, stays)),
                1u);
      if (*c.claimed == 1 && !c.ignore_fresh) {
        // The new window took the source's slot.
        EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{window(10, 2)}));
      } else if (*c.claimed == 1) {
        EXPECT_TRUE(rt->workspaces.engine(ws(1)).model.slots.empty());
      }
    }
    desktop.quit(10);
  }
}

TEST_F(TabDetachTest, ClaimsOnlyUnknownWindowsBeforeTheDeadline) {
  start();
  const auto entry = observed_app(10, BROWSER, {observed(window(10, 1)), observed(window(10, 3), {140, 140, 400, 300})});
  EXPECT_FALSE(rt->claim_detached_tab(entry));  // window 3 was on screen before the press
  const auto fresh = observed_app(10, BROWSER, {observed(window(10, 1)), observed(window(10, 2), {140, 140, 400, 300})});
  EXPECT_FALSE(rt->claim_detached_tab(observed_app(11, BROWSER, fresh.windows)));
  rt->pending_detach->known_windows.reset();
  EXPECT_FALSE(rt->claim_detached_tab(fresh));
  rt->pending_detach->known_windows = std::unordered_set<std::uint32_t>{1};
  advance(milliseconds(800));
  EXPECT_FALSE(rt->claim_detached_tab(fresh));
}

TEST_F(TabDetachTest, PendingDetachWaitsThenIsDroppedOnce) {
  start();
  const auto deadline = rt->pending_detach->deadline;
  CycleStatus status;
  status.retry_at = clock.now() + milliseconds(500);
  auto waiting = rt->settle_tab_detach(status, one_display(), cancel);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->retry_at, clock.now() + milliseconds(15));
  EXPECT_TRUE(rt->pending_detach);
  advance_to(deadline);
  LogCapture log;
  auto dropped = rt->settle_tab_detach(CycleStatus{}, one_display(), cancel);
  auto again = rt->settle_tab_detach(CycleStatus{}, one_display(), cancel);
  EXPECT_EQ(count_of(log.take(), "move tab: no window appeared for the tab detached from"), 1u);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->retry_at);
  EXPECT_FALSE(rt->pending_detach);
}

TEST_F(TabDetachTest, ClaimedWindowSettles) {
  start();
  rt->pending_detach->phase = DetachPhase::Claimed;
  rt->pending_detach->claimed = window(10, 2);
  rt->pending_detach->stays = window(10, 1);
  // The reconcile put the claimed window elsewhere: logged, nothing forced.
  {
    auto state = rt->pending_detach;
    LogCapture log;
    auto settled = rt->settle_tab_detach(CycleStatus{}, one_display(), cancel);
    ASSERT_TRUE(settled);
    EXPECT_EQ(count_of(log.take(), "did not reach workspace 3"), 1u);
    EXPECT_FALSE(settled->hud);
    ASSERT_TRUE(rt->recent_detach);
    EXPECT_EQ(rt->recent_detach->claimed, window(10, 2));
    EXPECT_TRUE(rt->recent_detach->fresh_at(clock.now() + milliseconds(799)));
    EXPECT_FALSE(rt->recent_detach->fresh_at(clock.now() + milliseconds(800)));
    rt->pending_detach = state;
  }
  tile(ws(3), window(10, 2));
  auto settled = rt->settle_tab_detach(CycleStatus{}, one_display(), cancel);
  ASSERT_TRUE(settled);
  EXPECT_FALSE(rt->pending_detach);
  ASSERT_TRUE(settled->hud);
  EXPECT_EQ(settled->hud->kind, 1);
  EXPECT_TRUE(settled->hud->kind_flag);
  EXPECT_EQ(settled->hud->workspace, ws(3));
}

TEST_F(TabDetachTest, FollowingAClaimToAHiddenWorkspaceSwitchesToIt) {
  start();
  rt->pending_detach->phase = DetachPhase::Claimed;
  rt->pending_detach->claimed = window(10, 2);
  rt->pending_detach->stays = window(10, 1);
  rt->pending_detach->follow = true;
  tile(ws(3), window(10, 2));
  ASSERT_FALSE(rt->is_visible(ws(3), one_display()));
  CycleStatus status;
  status.failed = 2;
  auto settled = rt->settle_tab_detach(status, one_display(), cancel);
  ASSERT_TRUE(settled) << settled.error();
  EXPECT_TRUE(rt->is_visible(ws(3), one_display()));
  EXPECT_GE(settled->failed, 2u);
  ASSERT_TRUE(settled->hud);
  EXPECT_EQ(settled->hud->workspace, ws(3));
}

TEST_F(TabDetachTest, SlotHandOverAndRelease) {
  start();
  rt->min_sizes[window(10, 1)] = {300, 200};
  EXPECT_TRUE(rt->hand_slot_to(window(10, 1), window(10, 2)));
  EXPECT_EQ(rt->workspaces.workspace_of(window(10, 2)), ws(1));
  EXPECT_FALSE(rt->min_sizes.contains(window(10, 1)));
  // A floating window hands its residency over instead.
  rt->workspaces.float_window(window(10, 5), ws(2), workspace::FloatOrigin::Manual);
  EXPECT_TRUE(rt->hand_slot_to(window(10, 5), window(10, 6)));
  EXPECT_EQ(rt->workspaces.floating_workspace_of(window(10, 6)), ws(2));
  EXPECT_FALSE(rt->hand_slot_to(window(10, 7), window(10, 8)));

  EXPECT_TRUE(rt->release_slot(window(10, 2)));
  EXPECT_FALSE(rt->workspaces.workspace_of(window(10, 2)));
  EXPECT_TRUE(rt->release_slot(window(10, 6)));
  EXPECT_FALSE(rt->workspaces.floating_workspace_of(window(10, 6)));
  EXPECT_FALSE(rt->release_slot(window(10, 7)));
}

TEST_F(TabDetachTest, HandBackWaitsForTheApplication) {
  start();
  launch(20, "com.example.other", {5});
  desktop.activate(20);
  const auto before = clock.now();
  tile(ws(2), window(10, 3));
  rt->hand_back_keyed({window(10, 3), false}, window(10, 1));
  // The sim brings the application forward at once: one wait.
  EXPECT_EQ(clock.now().saturating_since(before), milliseconds(10));
  EXPECT_TRUE(std::holds_alternative<focus::Pending>(rt->focus.state));
  EXPECT_EQ(rt->workspaces.engine(ws(2)).insertion_focus, rt->workspaces.engine(ws(2)).slot_for_window(window(10, 3)));
}

}  // namespace
}  // namespace velloran::app::runtime::test
