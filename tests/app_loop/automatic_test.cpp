// Pausing and resuming automatic tiling, the errors that survive it, the return from
// System Settings, and installing a staged update at quit.
#include "agent_support.hpp"

#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/termination.hpp>

#include <platform/sim/system_settings.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velloran::app::app_loop::testing {
namespace {

namespace fs = std::filesystem;

class AutomaticTest : public AgentTest {
 protected:
  void builtin_only() {
    desktop.unplug_display(1);
    desktop.plug_display(display(1, true));
  }
};

TEST_F(AutomaticTest, AManualResumeOnTheBuiltInDisplayIsRemembered) {
  builtin_only();
  agent->pause_on_builtin_display = true;
  agent->start_automatic(true);
  EXPECT_TRUE(agent->automatic);
  EXPECT_EQ(agent->manual_resume_topology, Topology(1, 0));
  EXPECT_EQ(status_line(), "Automatic tiling enabled · Workspaces 1 / 6");
  // Two display checks on the same topology do not pause again.
  for (int i = 0; i < 3; ++i) {
    clock.advance(600ms);
    agent->check_builtin_display();
  }
  EXPECT_TRUE(agent->automatic);
  EXPECT_FALSE(agent->paused_for_builtin_display);
}

TEST_F(AutomaticTest, AnAutomaticStartOnTheBuiltInDisplayPausesAndDropsTheArrangement) {
  builtin_only();
  agent->pause_on_builtin_display = true;
  agent->last_error = "some worker error";
  agent->setup.arrangement = std::vector<ArrangedApp>{};
  ui->take_news();
  agent->start_automatic(false);
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->paused_for_builtin_display);
  EXPECT_FALSE(agent->setup.arrangement.has_value());
  EXPECT_FALSE(agent->last_error.has_value());
  EXPECT_EQ(status_line(), "Paused · built-in display");
  EXPECT_EQ(ui->take_news().toast, bridge::UiHudToast::make_paused("Tiling paused — built-in display"));
  EXPECT_TRUE(agent->input_queue.empty());
}

TEST_F(AutomaticTest, ResumingKeepsOnlyTheTwoLastingErrors) {
  struct Case {
    std::optional<std::string> error;
    std::uint8_t scope;
    std::optional<std::string> kept;
    std::string status;
  };
  const Case cases[] = {
      {"Update failed: disk full", 0, "Update failed: disk full", "Update failed: disk full"},
      {"Shortcuts not applied: alt+1", 1, "Shortcuts not applied: alt+1", "Shortcuts not applied: alt+1"},
      {"Hotkeys unavailable: gone", 1, std::nullopt, "Automatic tiling enabled · Workspace 1"},
      {std::nullopt, 2, std::nullopt, "Automatic tiling enabled · Workspace 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    make_agent();
    agent->last_error = c.error;
    agent->managed_displays = c.scope;
    agent->event_flags().dirty.store(false);
    agent->cancel->store(true);
    agent->start_automatic(true);
    EXPECT_TRUE(agent->automatic);
    EXPECT_EQ(agent->last_error, c.kept);
    EXPECT_EQ(status_line(), c.status);
    EXPECT_TRUE(agent->event_flags().dirty.load());
    EXPECT_FALSE(agent->cancel->load());
  }
}

TEST_F(AutomaticTest, ResumeRefusalsSayWhy) {
  desktop.set_trusted(false);
  agent->start_automatic(true);
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->resume_pending);
  EXPECT_EQ(agent->last_error, "Accessibility permission is required");
  EXPECT_EQ(status_line(), "Paused · Accessibility required");

  desktop.set_trusted(true);
  agent->dispatch.mark_stopped();
  agent->start_automatic(true);
  EXPECT_FALSE(agent->automatic);
  EXPECT_FALSE(agent->resume_pending);
  EXPECT_EQ(status_line(), "Paused · worker unavailable");
}

TEST_F(AutomaticTest, APendingArrangementIsQueuedOnResume) {
  agent->setup.arrangement = std::vector<ArrangedApp>{};
  agent->start_automatic(false);
  ASSERT_TRUE(agent->automatic);
  EXPECT_FALSE(agent->setup.arrangement.has_value());
  ASSERT_NE(agent->input_queue.front(), nullptr);
  EXPECT_FALSE(agent->input_queue.empty());
}

TEST_F(AutomaticTest, PausingClearsInputAndQueuesRestoresBehindEachOther) {
  go_automatic();
  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Retile{})));
  agent->stop_automatic_and_restore(false);
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->cancel->load());
  EXPECT_TRUE(agent->input_queue.empty());
  EXPECT_EQ(agent->dispatch.state(), dispatch::DispatchState(dispatch::Restoring{false, std::nullopt}));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].get_if<WorkerCommand::RestoreAll>() != nullptr);
  // With undo while that restore runs: one more restore, with undo, behind it.
  agent->stop_automatic_and_restore(true);
  EXPECT_EQ(agent->dispatch.state(), dispatch::DispatchState(dispatch::Restoring{false, true}));
  EXPECT_TRUE(commands().empty());
}

TEST_F(AutomaticTest, AnExitThatCannotRestoreIsRefused) {
  auto delegate = std::make_unique<platform::appkit::Object>(delegate_class("AutomaticTestDelegate"));
  application.set_delegate(delegate.get());
  ASSERT_TRUE(termination::install(agent->action_sender, application).has_value());
  EXPECT_EQ(application.terminate(), platform::appkit::TerminateReply::Later);
  agent->exit = ExitIntent::Terminating;
  agent->cancel_unavailable_exit();
  EXPECT_FALSE(agent->exit.has_value());
  ASSERT_EQ(application.replies().size(), 1u);
  EXPECT_FALSE(application.replies()[0]);
  EXPECT_EQ(agent->last_error, "Exit blocked because window restoration is unavailable");
  EXPECT_EQ(status_line(), "Exit blocked · restoration unavailable");
}

TEST_F(AutomaticTest, ClearingAnUpdateFailureShowsThePauseTextOrHidesTheLine) {
  agent->last_error = "Update failed: x";
  agent->clear_update_failed_error();
  EXPECT_FALSE(agent->last_error.has_value());
  EXPECT_EQ(status_line(), "Paused");

  go_automatic();
  agent->last_error = "Update failed: x";
  agent->clear_update_failed_error();
  EXPECT_EQ(status_line(), "");

  agent->last_error = "Hotkeys unavailable: y";
  agent->clear_update_failed_error();
  EXPECT_EQ(agent->last_error, "Hotkeys unavailable: y");
}

TEST_F(AutomaticTest, TheSnapshotCarriesTheAppliedTableOnlyWhileItWasRefused) {
  agent->managed_workspaces.push_back(*WorkspaceId::parse("C"));
  auto s = agent->snapshot();
  EXPECT_EQ(s.named_workspaces, std::vector<WorkspaceId>{*WorkspaceId::parse("C")});
  EXPECT_FALSE(s.shortcuts.has_value());
  go_automatic();
  agent->last_error = "Shortcuts not applied: x";
  EXPECT_FALSE(agent->snapshot().shortcuts.has_value());  // no hotkeys, no hold
  agent->hotkey_hold = live_shortcuts::Held{};
  EXPECT_TRUE(agent->snapshot().shortcuts.has_value());
  agent->automatic = false;
  EXPECT_FALSE(agent->snapshot().shortcuts.has_value());
}

TEST_F(AutomaticTest, QueueActionAnswersWithTheReplyOrThatTheAgentStops) {
  EXPECT_EQ(agent->queue_action(Action::Quit{}, "quit queued"), control::Reply("quit queued"));
  agent->actions = channel<Action>().second;  // the agent's old receiver is gone
  EXPECT_EQ(agent->queue_action(Action::Quit{}, "quit queued"),
            control::Reply(std::unexpected(std::string("Velloran agent is stopping"))));
}

class ReturnFromSettings : public AutomaticTest {
 protected:
  sim::SystemSettings settings{clock};
  bool active = false;
  int opened = 0;
  void SetUp() override {
    AutomaticTest::SetUp();
    permission_guide::GuideServices g;
    g.clock = &clock;
    g.settings = &settings;
    g.app_active = [this] { return active; };
    g.on_main_thread = [] { return true; };
    permission_guide::set_up_guide(std::move(g));
    agent->callbacks.open_settings = [this]() -> HostCallbacks::Result {
      ++opened;
      return std::unexpected(std::string("no window"));
    };
  }
  void TearDown() override {
    permission_guide::tear_down_guide();
    AutomaticTest::TearDown();
  }
};

TEST_F(ReturnFromSettings, SystemSettingsInFrontBringsTheSettingsWindowForward) {
  settings.launch_running(true);
  settings.set_frontmost(true);
  agent->accessibility_granted_at = clock.now();
  clock.advance(3s);  // exactly 3 s is still within
  agent->poll_return_from_settings();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(agent->accessibility_granted_at.has_value());
  EXPECT_EQ(status_line(), "Could not open Settings: no window");
}

TEST_F(ReturnFromSettings, PollingStopsWhenActiveOrLate) {
  struct Case {
    const char* name;
    bool active;
    bool frontmost;
    base::Duration after;
    bool polling;
  };
  const Case cases[] = {
      {"already active", true, true, 0s, false},
      {"late", false, false, 3001ms, false},
      {"still waiting", false, false, 2s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    active = c.active;
    settings.set_frontmost(c.frontmost);
    agent->accessibility_granted_at = clock.now();
    clock.advance(c.after);
    agent->poll_return_from_settings();
    EXPECT_EQ(agent->accessibility_granted_at.has_value(), c.polling);
    EXPECT_EQ(opened, 0);
  }
}

class UpdateAtQuit : public AutomaticTest {
 protected:
  fs::path root;
  void SetUp() override {
    AutomaticTest::SetUp();
    char pattern[] = "/tmp/velloran-quit-XXXXXX";
    root = ::mkdtemp(pattern);
    auto& shared = *agent->updater.shared();
    shared.settings.support_dir = root / "support";
    shared.settings.load_channel = [] { return std::optional(config::UpdateChannel::Stable); };
    shared.core.phase = updater::phase::Idle{};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
    AutomaticTest::TearDown();
  }
  // A staged bundle in its own staging folder; nothing about it verifies.
  fs::path stage(config::UpdateChannel channel) {
    fs::path folder = root / ".Velloran-update-0.4.0-aaaaaaaaaaaa";
    fs::create_directories(folder / "Velloran.app");
    fs::create_directories(root / "Velloran.app");
    agent->updater.shared()->core.staged = updater::StagedUpdate{
        folder / "Velloran.app", root / "Velloran.app", std::string(64, 'a'), "0.4.0", std::string(64, 'b'), channel};
    return folder;
  }
};

TEST_F(UpdateAtQuit, AnUpdateOfAnotherChannelIsDiscardedSilently) {
  fs::path folder = stage(config::UpdateChannel::Dev);
  const auto before = agent->updater.generation();
  ::testing::internal::CaptureStderr();
  agent->install_update_on_quit();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(agent->updater.shared()->core.staged.has_value());
  EXPECT_GT(agent->updater.generation(), before);
}

TEST_F(UpdateAtQuit, AFailedInstallKeepsTheReceiptAndRemovesTheStagingFolder) {
  fs::path folder = stage(config::UpdateChannel::Stable);
  ::testing::internal::CaptureStderr();
  agent->install_update_on_quit();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("update install at quit failed: "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(root / "support/updates/installed.json"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(agent->updater.status().kind, updater::UiUpdateStatus::Kind::Failed);
}

TEST_F(UpdateAtQuit, NothingStagedDoesNothing) {
  const auto before = agent->updater.generation();
  agent->install_update_on_quit();
  EXPECT_EQ(agent->updater.generation(), before);
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
