// Float, pin, the scratchpad and tab detach on the simulated desktop.
#include "support.hpp"

#include <velloran/app/hud_event.hpp>

namespace velloran::app::runtime::test {
namespace {

// An observation in which the window may tile, or not.
observation::NativeObservation seen(const PhysicalWindowId& w, std::string bundle, bool resizable) {
  observation::ObservedWindow ow;
  ow.window = w;
  ow.frame = {100, 100, 400, 300};
  ow.resizable = resizable;
  observation::NativeObservation o;
  o.apps.push_back(observation::Observed{w, std::move(bundle), w.app, {ow}});
  return o;
}

class WindowActions : public ActionsTest {
 protected:
  void editor(config::Config config = {}) {
    build(std::move(config));
    launch(10, "com.example.editor", {1, 2});
    tile(ws(1), window(10, 1));
    tile(ws(1), window(10, 2));
    focus_on(window(10, 1));
  }
  config::Config with_scratchpad() {
    config::Config config;
    config.labs.scratchpad = true;
    return config;
  }
};

TEST_F(WindowActions, FloatLeavesOwnWindowsAlone) {
  build();
  launch(1, "com.example.self", {5});
  tile(ws(1), window(1, 5));
  focus_on(window(1, 5));
  auto result = rt->toggle_float(outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(rt->workspaces.workspace_of(window(1, 5)), ws(1));
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(WindowActions, FloatAndTileAgain) {
  editor();
  auto floated = rt->toggle_float(outputs, cancel);
  ASSERT_TRUE(floated) << floated.error();
  EXPECT_FALSE(rt->workspaces.workspace_of(window(10, 1)));
  EXPECT_EQ(rt->workspaces.floating_workspace_of(window(10, 1)), ws(1));

  backend->observation = seen(window(10, 1), "com.example.editor", false);
  auto refused = rt->toggle_float(outputs, cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Focused window stays floating: a window rule or its application keeps it out of the tiling");

  backend->observation = seen(window(10, 1), "com.example.editor", true);
  auto tiled = rt->toggle_float(outputs, cancel);
  ASSERT_TRUE(tiled) << tiled.error();
  EXPECT_EQ(rt->workspaces.workspace_of(window(10, 1)), ws(1));
}

TEST_F(WindowActions, KeepsFloatingFollowsRulesThenDefaultsThenTheWindow) {
  editor();
  auto rule = [](std::string bundle, config::RuleAction action) {
    config::WindowRule r;
    r.matcher.bundle_id = std::move(bundle);
    r.action = std::move(action);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<config::WindowRule> rules;
    bool resizable;
    bool stays;
  };
  const Case cases[] = {
      {"a resizable window with no rule may tile", {}, true, false},
      {"a fixed-size window stays floating", {}, false, true},
      {"a tile rule lets even a fixed-size window tile",
       {rule("com.example.editor", config::RuleAction{config::RuleAction::Tile{}})}, false, false},
      {"a float rule keeps it floating", {rule("com.example.editor", config::RuleAction{config::RuleAction::Float{}})},
       true, true},
      {"a route rule falls through to the window",
       {rule("com.example.editor", config::RuleAction{config::RuleAction::Route{ws(2)}})}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt->config.rules = c.rules;
    backend->observation = seen(window(10, 1), "com.example.editor", c.resizable);
    EXPECT_EQ(rt->keeps_floating(window(10, 1), outputs).has_value(), c.stays);
  }
  backend->observation = std::unexpected(std::string("no observation"));
  EXPECT_EQ(rt->keeps_floating(window(10, 1), outputs), "Focused window is unavailable");
}

TEST_F(WindowActions, PinFloatsATileAndUnpinKeepsItFloating) {
  editor();
  auto pinned = rt->toggle_pin(outputs, cancel);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_TRUE(rt->workspaces.is_pinned_by_hand(window(10, 1)));
  EXPECT_FALSE(rt->workspaces.workspace_of(window(10, 1)));

  auto unpinned = rt->toggle_pin(outputs, cancel);
  ASSERT_TRUE(unpinned) << unpinned.error();
  EXPECT_FALSE(rt->workspaces.is_pinned(window(10, 1)));
  EXPECT_EQ(rt->workspaces.floating_workspace_of(window(10, 1)), ws(1));
}

TEST_F(WindowActions, PinRefusesAWindowPinnedByARule) {
  editor();
  rt->forget_window_on(ws(1), window(10, 2), rt->settings_for(MAIN_VISIBLE, 2).canvas());
  rt->workspaces.float_window(window(10, 2), ws(1), workspace::FloatOrigin::Automatic);
  rt->workspaces.set_rule_pinned(window(10, 2), true);
  focus_on(window(10, 2));
  auto result = rt->toggle_pin(outputs, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Focused window is pinned by a window rule");
}

TEST_F(WindowActions, ScratchpadNeedsItsLab) {
  editor();
  for (auto command : {ScratchpadCommand::Toggle, ScratchpadCommand::Mark}) {
    auto result = rt->scratchpad_command(command, outputs, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Scratchpad is off (set [labs] scratchpad = true in config.toml)");
  }
}

TEST_F(WindowActions, ScratchpadHidesSummonsAndReleases) {
  editor(with_scratchpad());
  EXPECT_EQ(rt->scratchpad_command(ScratchpadCommand::Toggle, outputs, cancel).error(), "Scratchpad is empty");

  // Mark: the tile leaves its workspace and is parked off-screen.
  auto hidden = rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel);
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_FALSE(rt->workspaces.workspace_of(window(10, 1)));
  EXPECT_TRUE(rt->parked.contains_key(window(10, 1)));
  ASSERT_TRUE(rt->workspaces.scratchpad().entry(window(10, 1)));
  EXPECT_FALSE(rt->workspaces.scratchpad().entry(window(10, 1))->shown);

  clock.advance(std::chrono::milliseconds(300));  // the hide's focus request settles
  focus_on(window(10, 1));
  EXPECT_EQ(rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel).error(),
            "Focused window is already hidden in the scratchpad");

  // Toggle: summoned at three quarters of the display, centred, and arrived at once.
  focus_on(window(10, 2));
  auto shown = rt->scratchpad_command(ScratchpadCommand::Toggle, outputs, cancel);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{125, 122, 750, 581}));
  EXPECT_EQ(rt->workspaces.scratchpad().entry(window(10, 1))->shown, ws(1));
  EXPECT_FALSE(rt->parked.contains_key(window(10, 1)));
  ASSERT_TRUE(shown->hud);
  EXPECT_EQ(shown->hud->kind, hud_event::SHOWN_WORKSPACE);

  // Mark on the shown window releases it into the tiling.
  clock.advance(std::chrono::milliseconds(300));
  focus_on(window(10, 1));
  backend->observation = seen(window(10, 1), "com.example.editor", true);
  auto released = rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel);
  ASSERT_TRUE(released) << released.error();
  EXPECT_FALSE(rt->workspaces.scratchpad().entry(window(10, 1)));
  EXPECT_EQ(rt->workspaces.workspace_of(window(10, 1)), ws(1));
}

TEST_F(WindowActions, ScratchpadToggleHidesWhatIsShownAndSummonsNothingElse) {
  editor(with_scratchpad());
  ASSERT_TRUE(rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel));
  focus_on(window(10, 2));
  ASSERT_TRUE(rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel));
  launch(20, "com.example.other", {9});
  tile(ws(1), window(20, 9));
  focus_on(window(20, 9));
  ASSERT_TRUE(rt->toggle_scratchpad(outputs, cancel));  // summons the first stashed
  EXPECT_EQ(rt->workspaces.scratchpad().entry(window(10, 1))->shown, ws(1));
  auto again = rt->toggle_scratchpad(outputs, cancel);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(rt->workspaces.scratchpad().entry(window(10, 1))->shown);
  EXPECT_FALSE(rt->workspaces.scratchpad().entry(window(10, 2))->shown);
  EXPECT_TRUE(rt->parked.contains_key(window(10, 1)));
}

TEST_F(WindowActions, SummonThatTheWindowServerHasNotSeenStaysPendingUntilItArrives) {
  editor(with_scratchpad());
  ASSERT_TRUE(rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel));
  platform::sim::WindowBehaviour lagging;
  lagging.settle_after = std::chrono::milliseconds(500);
  desktop.set_window_behaviour(*desktop.window_key(1), lagging);
  focus_on(window(10, 2));
  ASSERT_TRUE(rt->toggle_scratchpad(outputs, cancel));
  const auto destination = rt->parked.summon_destination(window(10, 1));
  ASSERT_TRUE(destination);
  EXPECT_EQ(rt->finish_scratchpad_summon(window(10, 1), *destination, true), ApplyOutcome::Applied);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(rt->finish_scratchpad_summon(window(10, 1), *destination, true), ApplyOutcome::Applied);
  EXPECT_FALSE(rt->parked.contains_key(window(10, 1)));
}

TEST_F(WindowActions, ClearScratchpadEmptiesIt) {
  editor(with_scratchpad());
  ASSERT_TRUE(rt->scratchpad_command(ScratchpadCommand::Mark, outputs, cancel));
  rt->clear_scratchpad();
  EXPECT_TRUE(rt->workspaces.scratchpad().entries.empty());
}

class MoveTab : public WindowActions {
 protected:
  void tabbed() {
    build();
    platform::sim::AppSpec spec;
    spec.pid = 30;
    spec.launch_date = test_support::LAUNCH;
    spec.bundle_id = "com.example.browser";
    spec.name = "Browser";
    platform::sim::WindowSpec w;
    w.number = 3;
    w.title.emplace("one");
    w.tabs = {"one", "two", "three"};
    w.frame = {100, 100, 400, 300};
    spec.windows.push_back(w);
    spec.menus.push_back(platform::sim::MenuSpec{"Window", {{std::nullopt, "Move Tab to New Window", true, true}}});
    desktop.launch(spec);
    tile(ws(1), window(30, 3));
    focus_on(window(30, 3));
  }
};

TEST_F(MoveTab, RefusesAnUnconfiguredWorkspace) {
  tabbed();
  auto result = rt->move_tab(false, ws(36), outputs, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Workspace Z is not configured");
}

TEST_F(MoveTab, DetachedTabLandsOnTheTargetWorkspace) {
  tabbed();
  LogCapture log;
  auto result = rt->move_tab(false, ws(2), outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  const auto text = log.take();
  EXPECT_THAT(text, ::testing::HasSubstr("move tab: detached a tab of"));
  // The reconcile cycle that ends the action claimed the new window at once.
  ASSERT_EQ(desktop.windows_of(30).size(), 2u);
  std::optional<PhysicalWindowId> made;
  for (const auto& w : desktop.windows_of(30)) {
    if (*w.number != 3) made = window(30, *w.number);
  }
  ASSERT_TRUE(made);
  EXPECT_FALSE(rt->pending_detach);
  EXPECT_EQ(rt->workspaces.workspace_of_any(*made), ws(2));
  EXPECT_EQ(rt->workspaces.workspace_of_any(window(30, 3)), ws(1));
  ASSERT_TRUE(rt->recent_detach);
  EXPECT_EQ(rt->recent_detach->claimed, *made);
  EXPECT_EQ(rt->recent_detach->stays, window(30, 3));
}

TEST_F(MoveTab, WindowWithoutTabsMovesItself) {
  build();
  launch(31, "com.example.single", {8});
  tile(ws(1), window(31, 8));
  focus_on(window(31, 8));
  LogCapture log;
  auto result = rt->move_tab(false, ws(2), outputs, cancel);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("has no tab to detach; moving the window"));
  EXPECT_FALSE(rt->pending_detach);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(rt->workspaces.workspace_of_any(window(31, 8)), ws(2));
}

TEST_F(MoveTab, SecondPressWithinTheClaimWindowActsOnTheNewWindow) {
  tabbed();
  ASSERT_TRUE(rt->move_tab(false, ws(2), outputs, cancel));
  ASSERT_TRUE(rt->recent_detach);
  const auto made = rt->recent_detach->claimed;
  focus_on(window(30, 3));  // macOS still reports the window that kept its place
  clock.advance(std::chrono::milliseconds(300));
  LogCapture log;
  (void)rt->move_tab(false, ws(3), outputs, cancel);
  const auto text = log.take();
  EXPECT_THAT(text, ::testing::HasSubstr(fmt::format("move tab: detached a tab of {} for workspace 3", made)));
  EXPECT_FALSE(rt->recent_detach);
}

TEST_F(MoveTab, SecondPressAfterTheClaimWindowActsOnTheFocus) {
  tabbed();
  ASSERT_TRUE(rt->move_tab(false, ws(2), outputs, cancel));
  focus_on(window(30, 3));
  clock.advance(std::chrono::milliseconds(900));
  LogCapture log;
  ASSERT_TRUE(rt->move_tab(false, ws(3), outputs, cancel));
  EXPECT_THAT(log.take(), ::testing::HasSubstr(fmt::format("move tab: detached a tab of {}", window(30, 3))));
}

TEST_F(MoveTab, CancelDropsAnEarlierDetach) {
  tabbed();
  cycle::tabs::PendingDetach earlier;
  earlier.source = window(30, 3);
  earlier.deadline = clock.now() + std::chrono::milliseconds(800);
  rt->pending_detach = earlier;
  cancel->store(true);
  LogCapture log;
  (void)rt->move_tab(false, ws(2), outputs, cancel);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("move tab: dropped the detach of"));
}

}  // namespace
}  // namespace velloran::app::runtime::test
