#include "agent_support.hpp"

#include <gmock/gmock.h>

namespace velloran::app::app_loop::testing {
namespace {

using C = control::Command;

control::Reply ok(std::string text) { return text; }
control::Reply error(std::string text) { return std::unexpected(std::move(text)); }

TEST_F(AgentTest, ControlRepliesFollowTheAgentsState) {
  enum class Setup { Paused, Automatic, Restoring, Busy, Exiting };
  struct Case {
    const char* name;
    Setup setup;
    control::Command command;
    control::Reply reply;
  };
  const Case cases[] = {
      {"pause while paused", Setup::Paused, C::Pause{}, ok("already paused")},
      {"pause", Setup::Automatic, C::Pause{}, ok("pause queued")},
      {"resume while automatic", Setup::Automatic, C::Resume{}, ok("already automatic")},
      {"resume", Setup::Paused, C::Resume{}, ok("resume queued")},
      {"resume while restoring", Setup::Restoring, C::Resume{}, error("windows are still being restored")},
      {"restart while busy", Setup::Busy, C::Restart{}, error("Velloran is busy; retry restart")},
      {"restart while restoring", Setup::Restoring, C::Restart{}, error("Velloran is busy; retry restart")},
      {"restart", Setup::Paused, C::Restart{}, ok("restart queued")},
      {"quit", Setup::Busy, C::Quit{}, ok("quit queued")},
      {"quit while exiting", Setup::Exiting, C::Quit{},
       error("Velloran is exiting; the request was not queued")},
      {"action while paused", Setup::Paused, C::Worker{WorkerAction::Balance{}}, error("automatic tiling is paused")},
      {"action", Setup::Automatic, C::Worker{WorkerAction::Switch{ws(3)}}, ok("switch to workspace 3 queued")},
      {"agent action", Setup::Paused, C::Agent{Action::CheckForUpdates{}}, ok("queued")},
      {"debug before any result", Setup::Paused, C::Debug{}, error("runtime debug state is not ready")},
      {"open", Setup::Paused, C::Open{*deep_link::parse_url("velloran://settings/layout")},
       ok("opened velloran://settings/layout")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_agent();
    switch (c.setup) {
      case Setup::Paused:
        break;
      case Setup::Automatic:
        go_automatic();
        break;
      case Setup::Restoring:
        agent->dispatch.set_state(dispatch::Restoring{false, std::nullopt});
        break;
      case Setup::Busy:
        go_automatic();
        agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
        break;
      case Setup::Exiting:
        agent->exit = ExitIntent::Quitting;
        break;
    }
    EXPECT_EQ(control(c.command), c.reply);
  }
}

TEST_F(AgentTest, AQueuedControlActionTakesEffectInTheSameTick) {
  go_automatic();
  EXPECT_EQ(control(C::Pause{}), ok("pause queued"));
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(control(C::Pause{}), ok("already paused"));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_restore(sent[0]));
}

// A command the input queue cannot take is answered as not queued, never as queued, and
// the status shows why.
TEST_F(AgentTest, AFullInputQueueAnswersErrorAndStatusShowsIt) {
  go_automatic();
  agent->dispatch.set_state(dispatch::Busy{false, dispatch::Then::Nothing, false});  // nothing leaves the queue
  // 80 requests waiting at one tick: the first 64 fit.
  std::vector<Receiver<control::Reply>> waiting;
  for (int i = 0; i < 80; ++i) {
    auto [reply_tx, reply_rx] = channel<control::Reply>();
    ASSERT_TRUE(control_tx->send(control::Request(C::Worker{WorkerAction::Balance{}}, std::move(reply_tx))));
    waiting.push_back(std::move(reply_rx));
  }
  ::testing::internal::CaptureStderr();
  agent->tick();
  std::string log = ::testing::internal::GetCapturedStderr();
  int queued = 0;
  for (auto& rx : waiting) {
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply.has_value());
    if (*reply == ok("balance queued")) {
      ++queued;
    } else {
      EXPECT_EQ(*reply, error(std::string(input::INPUT_QUEUE_FULL)));
    }
  }
  EXPECT_EQ(queued, 64);
  EXPECT_EQ(agent->input_queue.size(), 64u);
  EXPECT_THAT(log, ::testing::HasSubstr("Input queue full; command was not queued"));
  EXPECT_EQ(control(C::Worker{WorkerAction::Balance{}}), error(std::string(input::INPUT_QUEUE_FULL)));
  auto status = control(C::Status{});
  ASSERT_TRUE(status.has_value());
  EXPECT_THAT(*status, ::testing::HasSubstr(R"("last_error":"Input queue full; command was not queued")"));
  EXPECT_EQ(status_line(), "Input queue full; command was not queued");
}

// Senders without a reply channel of their own (the status-item menu, the settings window
// and HUD through the bridge, a hotkey) hear a full queue through the error their interface
// shows: the status line and the published snapshot's last error. A deep link never waits
// in the input queue, so a full one does not refuse it.
TEST_F(AgentTest, EverySenderOfAWorkerCommandHearsAFullQueue) {
  go_automatic();
  agent->dispatch.set_state(dispatch::Busy{false, dispatch::Then::Nothing, false});  // nothing leaves the queue
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{}))));
  const std::string full(input::INPUT_QUEUE_FULL);
  struct Case {
    const char* sender;
    std::function<void()> send;
  };
  const Case cases[] = {
      {"status-item menu", [&] { send(Action::Worker{WorkerAction::SwitchByPointer{ws(2)}}); }},
      {"settings window", [&] { ui->send(bridge::UiRequest::Retile{}); }},
      {"HUD", [&] { ui->send(bridge::UiRequest::SwitchWorkspace{ws(3)}); }},
      {"hotkey, as re-delivered", [&] { agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{}))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender);
    // The interface last heard of no error.
    agent->last_error.reset();
    agent->dirty = true;
    agent->tick();
    ui->take_news();
    c.send();
    agent->tick();
    EXPECT_EQ(agent->last_error, full);
    EXPECT_EQ(status_line(), full);
    auto news = ui->take_news();
    ASSERT_TRUE(news.snapshot.has_value());
    EXPECT_EQ(news.snapshot->last_error, full);
    EXPECT_EQ(agent->input_queue.size(), 64u);
  }
  EXPECT_EQ(control(C::Worker{WorkerAction::Retile{}}), error(full));
  const auto link = deep_link::parse_url("velloran://settings/rules");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(control(C::Open{*link}), ok("opened velloran://settings/rules"));
}

// Requests that the control thread forwards together are all answered by the next tick,
// not one per tick.
TEST_F(AgentTest, EveryRequestWaitingAtATickIsAnsweredInIt) {
  std::vector<Receiver<control::Reply>> waiting;
  for (int i = 0; i < 200; ++i) {
    auto [reply_tx, reply_rx] = channel<control::Reply>();
    ASSERT_TRUE(control_tx->send(control::Request(C::Status{}, std::move(reply_tx))));
    waiting.push_back(std::move(reply_rx));
  }
  agent->tick();
  for (auto& rx : waiting) {
    auto reply = rx.try_recv();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, ok(R"({"active_workspaces":[],"busy":false,"last_error":null,"mode":"paused"})"));
  }
}

TEST_F(AgentTest, UserActionsWhilePausedNeverReachTheWorker) {
  EXPECT_EQ(control(C::Worker{WorkerAction::Balance{}}), error("automatic tiling is paused"));
  EXPECT_TRUE(agent->input_queue.empty());
  EXPECT_TRUE(commands().empty());
}

TEST_F(AgentTest, StatusAndSettingsAnswerCompactJson) {
  agent->active_workspaces = {ws(2), *WorkspaceId::named(U'B')};
  agent->last_error = "Hotkeys unavailable: x";
  EXPECT_EQ(control(C::Status{}),
            ok(R"({"active_workspaces":[2,"B"],"busy":false,"last_error":"Hotkeys unavailable: x","mode":"paused"})"));
  agent->dispatch.set_state(dispatch::RetryRestore{false});
  auto status = control(C::Status{});
  ASSERT_TRUE(status.has_value());
  EXPECT_THAT(*status, ::testing::HasSubstr(R"("busy":false)"));
  EXPECT_THAT(*status, ::testing::HasSubstr(R"("mode":"restoring")"));

  desktop.set_trusted(false);
  auto settings = control(C::Snapshot{});
  ASSERT_TRUE(settings.has_value());
  EXPECT_THAT(*settings, ::testing::StartsWith(R"({"accessibility":false,"active_workspaces":[2,"B"])"));
  EXPECT_FALSE(agent->accessibility);
}

TEST_F(AgentTest, DebugAnswersTheLastRecordOnceThereIsOne) {
  go_automatic();
  agent->dispatch.set_state(dispatch::Busy{false, dispatch::Then::Nothing, false});
  answer(executed(cycle()));
  agent->tick();
  auto reply = control(C::Debug{});
  ASSERT_TRUE(reply.has_value());
  EXPECT_THAT(*reply, ::testing::StartsWith(R"({"frontmost":)"));
}

TEST_F(AgentTest, AClosedActionChannelAnswersThatTheAgentIsStopping) {
  go_automatic();
  // Drop the receiving end: every queue row now fails (no tick runs after this).
  { auto gone = std::move(agent->actions); }
  EXPECT_EQ(agent->control_reply(C::Quit{}), error("Velloran agent is stopping"));
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
