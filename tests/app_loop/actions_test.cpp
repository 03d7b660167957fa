#include "agent_support.hpp"

#include <velloran/termination.hpp>

#include <gmock/gmock.h>

namespace velloran::app::app_loop::testing {
namespace {

using ::testing::HasSubstr;

class ActionsTest : public AgentTest {
 protected:
  // Installs two hotkeys: index 0 balances, index 1 toggles float.
  void install_hotkeys() {
    agent->hotkeys.reset();
    hotkeys::HotkeyPlan plan;
    plan.registrations = {
        {"Balance", WorkerAction::Balance{}, 11, platform::carbon::OPTION_KEY},
        {"Float", WorkerAction::ToggleFloat{}, 3, platform::carbon::OPTION_KEY},
    };
    auto installed = hotkeys::Hotkeys::install(hotkey_events, agent->action_sender, std::move(plan));
    ASSERT_TRUE(installed.has_value()) << installed.error();
    agent->hotkeys = std::move(*installed);
  }
};

TEST_F(ActionsTest, WorkerActionsAreDroppedWhilePaused) {
  send(Action::Worker{WorkerAction::Balance{}});
  agent->tick();
  EXPECT_TRUE(agent->input_queue.empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(ActionsTest, SwipesNeedTheConfiguredFingerCountAndNoDrag) {
  go_automatic();
  struct Case {
    const char* name;
    bool four_fingers;
    bool button_was_down;
    bool queued;
  };
  const Case cases[] = {
      {"three fingers", false, false, true},
      {"four fingers refused", true, false, false},
      {"right after a release", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent->input_queue.clear();
    agent->button_was_down = c.button_was_down;
    agent->apply_action(Action::Worker{WorkerAction::Swipe{10, 10, false, c.four_fingers}});
    EXPECT_EQ(agent->input_queue.size(), c.queued ? 1u : 0u);
  }
}

TEST_F(ActionsTest, HotkeysAreLoggedAndRecordedEvenWhilePaused) {
  install_hotkeys();
  ::testing::internal::CaptureStderr();
  agent->apply_action(Action::HotkeyPressed{1});
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("hotkey: Float"));
  EXPECT_TRUE(agent->input_queue.empty());
  ASSERT_TRUE(agent->delivered_hotkey.has_value());
  EXPECT_EQ(agent->delivered_hotkey->index, 1u);
  // The key report that follows within 250 ms settles it.
  clock.advance(250ms);
  agent->apply_action(Action::KeyObserved{3, platform::carbon::OPTION_KEY});
  EXPECT_FALSE(agent->delivered_hotkey.has_value());
  EXPECT_FALSE(agent->pending_key_press.has_value());
  // An index past the bindings is nothing.
  agent->apply_action(Action::HotkeyPressed{2});
  EXPECT_FALSE(agent->delivered_hotkey.has_value());
}

// The key monitor may report a press only after the next hotkey came: each report still
// settles its own delivery, and none is run a second time as lost.
TEST_F(ActionsTest, AKeyReportTrailingTheNextHotkeyStillSettlesItsOwn) {
  install_hotkeys();
  agent->apply_action(Action::HotkeyPressed{0});
  clock.advance(100ms);
  agent->apply_action(Action::HotkeyPressed{1});
  clock.advance(100ms);
  agent->apply_action(Action::KeyObserved{11, platform::carbon::OPTION_KEY});
  EXPECT_FALSE(agent->pending_key_press.has_value()) << "the balance press counted as lost";
  agent->apply_action(Action::KeyObserved{3, platform::carbon::OPTION_KEY});
  EXPECT_FALSE(agent->pending_key_press.has_value());
  EXPECT_FALSE(agent->delivered_hotkey.has_value());
  // Past 250 ms a report is a press of its own, as before.
  agent->apply_action(Action::HotkeyPressed{0});
  clock.advance(100ms);
  agent->apply_action(Action::HotkeyPressed{1});
  clock.advance(251ms);
  agent->apply_action(Action::KeyObserved{11, platform::carbon::OPTION_KEY});
  ASSERT_TRUE(agent->pending_key_press.has_value());
  EXPECT_EQ(agent->pending_key_press->index, 0u);
}

TEST_F(ActionsTest, ALostHotkeyIsRegisteredAgainAtMostEveryFiveSecondsAndStillRuns) {
  go_automatic();
  install_hotkeys();
  ::testing::internal::CaptureStderr();
  agent->apply_action(Action::KeyObserved{11, platform::carbon::OPTION_KEY});
  ASSERT_TRUE(agent->pending_key_press.has_value());
  clock.advance(749ms);
  agent->tick();
  EXPECT_TRUE(agent->pending_key_press.has_value());
  agent->dispatch.set_state(dispatch::Busy{false, dispatch::Then::Nothing, false});  // keep the action queued
  clock.advance(1ms);
  agent->tick();
  EXPECT_FALSE(agent->pending_key_press.has_value());
  EXPECT_EQ(agent->input_queue.size(), 1u);
  // Once more within five seconds: logged, not registered again.
  agent->hotkeys_reregistered_at = clock.now();
  install_hotkeys();
  agent->apply_action(Action::KeyObserved{11, platform::carbon::OPTION_KEY});
  clock.advance(750ms);
  agent->tick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("hotkey: Balance pressed but macOS did not deliver it; registering shortcuts again"));
  EXPECT_THAT(log, HasSubstr("hotkey: Balance pressed but macOS did not deliver it\n"));
  EXPECT_EQ(agent->input_queue.size(), 2u);
}

TEST_F(ActionsTest, HostCallbackErrorsShowOnTheStatusLine) {
  agent->callbacks.open_settings = [] { return HostCallbacks::Result(std::unexpected(std::string("no window"))); };
  agent->callbacks.open_target = [](const deep_link::OpenTarget&) {
    return HostCallbacks::Result(std::unexpected(std::string("no pane")));
  };
  agent->callbacks.open_setup = [] { return HostCallbacks::Result(std::unexpected(std::string("busy"))); };
  agent->callbacks.set_hud = [](bool) { return HostCallbacks::Result(std::unexpected(std::string("read-only"))); };
  struct Case {
    Action action;
    std::string status;
  };
  const Case cases[] = {
      {Action::OpenSettings{}, "Could not open Settings: no window"},
      {Action::Open{deep_link::OpenTarget{}}, "Could not open Settings: no pane"},
      {Action::OpenSetup{}, "Could not open Setup: busy"},
      {Action::ToggleHud{}, "Could not change Workspace HUD: read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    agent->apply_action(c.action);
    EXPECT_EQ(status_line(), c.status);
  }
  EXPECT_TRUE(agent->hud) << "a refused HUD change keeps the flag";
}

TEST_F(ActionsTest, ToggleHudPublishesTheChangedSettings) {
  std::optional<bool> written;
  agent->callbacks.set_hud = [&](bool on) {
    written = on;
    return HostCallbacks::Result{};
  };
  ui->take_news();
  agent->apply_action(Action::ToggleHud{});
  EXPECT_EQ(written, false);
  EXPECT_FALSE(agent->hud);
  auto news = ui->take_news();
  EXPECT_TRUE(news.config_changed);
  ASSERT_TRUE(news.snapshot.has_value());
  EXPECT_FALSE(news.snapshot->hud);
}

TEST_F(ActionsTest, DeepLinkNotesAreLoggedWithoutLineBreaks) {
  deep_link::OpenTarget target;
  target.note = "unknown pane 'x\n[0.000] forged'";
  ::testing::internal::CaptureStderr();
  agent->apply_action(Action::Open{target});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("deep link: unknown pane 'x\\x0a[0.000] forged'"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(ActionsTest, PauseOnBuiltInDisplayWithTheSameValueOnlyMarksDirty) {
  agent->dirty = false;
  agent->builtin_only_checks = 1;
  agent->apply_action(Action::PauseOnBuiltInDisplayChanged{false});
  EXPECT_TRUE(agent->dirty);
  EXPECT_EQ(agent->builtin_only_checks, 1);
  EXPECT_FALSE(agent->recheck_displays);
  agent->apply_action(Action::PauseOnBuiltInDisplayChanged{true});
  EXPECT_TRUE(agent->pause_on_builtin_display);
  EXPECT_EQ(agent->builtin_only_checks, 0);
  EXPECT_TRUE(agent->recheck_displays);
  EXPECT_EQ(status_line(), "Paused");
}

TEST_F(ActionsTest, InstallUpdateWithNothingStagedChangesNothing) {
  go_automatic();
  agent->apply_action(Action::InstallUpdate{});
  EXPECT_EQ(status_line(), "No update is ready to install");
  EXPECT_TRUE(agent->automatic);
  EXPECT_FALSE(agent->exit.has_value());
}

TEST_F(ActionsTest, OpenDownloadWithoutAnOfferSaysSo) {
  agent->apply_action(Action::OpenDownload{});
  EXPECT_EQ(status_line(), "Could not open the update: no download is on offer");
  EXPECT_TRUE(opened.empty());
}

TEST_F(ActionsTest, ATerminateRequestWhileExitingAnswersAppKitNo) {
  auto delegate = std::make_unique<platform::appkit::Object>(delegate_class("AgentLoopTestDelegate"));
  application.set_delegate(delegate.get());
  auto gate = termination::install(agent->action_sender, application);
  ASSERT_TRUE(gate.has_value()) << gate.error();
  go_automatic();
  agent->exit = ExitIntent::Quitting;
  EXPECT_EQ(application.terminate(), platform::appkit::TerminateReply::Later);
  agent->tick();  // the gate's TerminateRequest arrives during the exit
  ASSERT_EQ(application.replies().size(), 1u);
  EXPECT_FALSE(application.replies()[0]);
  EXPECT_EQ(agent->exit, ExitIntent::Quitting);
}

TEST_F(ActionsTest, PauseAndResumeByToggling) {
  go_automatic();
  agent->apply_action(Action::ToggleAutomatic{});
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(status_line(), "Paused");
  ASSERT_TRUE(is_restore(commands().at(0)));
  // The restore still runs: resuming waits.
  agent->apply_action(Action::ToggleAutomatic{});
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(status_line(), "Restoring windows...");
  answer(WorkerResult::Restored{0, std::nullopt});
  agent->tick();
  agent->apply_action(Action::ToggleAutomatic{});
  EXPECT_TRUE(agent->automatic);
  EXPECT_EQ(status_line(), "Automatic tiling enabled · Workspaces 1 / 6");
}

TEST_F(ActionsTest, SetupEndingStartsTilingOrDropsTheArrangement) {
  agent->setup_in_progress = true;
  std::vector<ArrangedApp> apps{{"com.example.mail", {ArrangedSlot{false, ws(2)}}}};
  agent->apply_action(Action::Arrange{apps});
  EXPECT_TRUE(agent->automatic);
  ASSERT_EQ(agent->input_queue.size(), 1u);
  EXPECT_EQ(agent->input_queue.front()->get_if<input::QueuedInput::Action>()->action,
            WorkerAction(WorkerAction::Arrange{apps}));

  make_agent();
  agent->setup_in_progress = true;
  agent->setup.arrangement = apps;
  agent->apply_action(Action::SetupClosed{});
  EXPECT_FALSE(agent->setup.arrangement.has_value());
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(status_line(), "Paused");
}

TEST_F(ActionsTest, ToggleLaunchAtLoginShowsTheNewState) {
  platform::login_item::InProcessService service;
  agent->context.login_service = &service;
  service.fail_next("not allowed");
  agent->apply_action(Action::ToggleLaunchAtLogin{});
  EXPECT_EQ(status_line(), "Could not change Launch at Login: not allowed");
  EXPECT_TRUE(agent->launch_at_login.get_if<bridge::UiLaunchAtLogin::Error>());
  agent->apply_action(Action::ToggleLaunchAtLogin{});
  EXPECT_TRUE(agent->launch_at_login.get_if<bridge::UiLaunchAtLogin::Enabled>());
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
