#include <velloran/app/app_loop/dispatch.hpp>

#include <platform/sim/desktop.hpp>

#include <base/clock.hpp>

#include <gtest/gtest.h>

namespace velloran::app::app_loop::dispatch {
namespace {

class DispatchTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  platform::sim::Desktop desktop{clock};
  std::pair<Sender<WorkerCommand>, Receiver<WorkerCommand>> channel_ = channel<WorkerCommand>();
  Receiver<WorkerCommand>& worker = channel_.second;
  WorkerDispatch dispatch{channel_.first};
  std::vector<std::string> statuses;
  StatusSink status = [this](const std::string& text) { statuses.push_back(text); };

  void SetUp() override {
    platform::sim::DisplaySpec display;
    display.uuid = "main-uuid";
    display.name = "Built-in";
    display.frame = {0, 0, 1440, 900};
    display.visible_frame = {0, 0, 1440, 875};
    desktop.plug_display(display);
  }

  std::vector<WorkerCommand> drain() {
    std::vector<WorkerCommand> got;
    while (auto c = worker.try_recv()) got.push_back(std::move(*c));
    return got;
  }
};

TEST_F(DispatchTest, SendMovesTheStateAsTheTableSays) {
  struct Case {
    const char* name;
    DispatchState before;
    bool retile;  // a cancellable command, else a plain action
    DispatchState after;
  };
  const Case cases[] = {
      {"idle", Idle{}, true, Busy{true, Then::Nothing, false}},
      {"busy keeps what follows", Busy{true, Then::Restore, true}, false, Busy{false, Then::Restore, true}},
      {"restoring waits", Restoring{true, false}, true, Restoring{true, false}},
      {"retry", RetryRestore{true}, false, Busy{false, Then::Retry, true}},
      {"restore next", RestoreNext{false}, true, Busy{true, Then::Restore, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.set_state(c.before);
    ASSERT_TRUE(dispatch.send_retile(desktop, status));
    if (!c.retile) {
      dispatch.set_state(c.before);
      ASSERT_TRUE(dispatch.send(WorkerCommand::Run{*macos::displays::outputs(desktop), WorkerAction::Balance{}}));
    }
    EXPECT_EQ(dispatch.state(), c.after);
  }
}

TEST_F(DispatchTest, ResultsMoveTheStateAsTheTableSays) {
  enum class Event { Finished, RestoredOk, RestoreFailed };
  struct Case {
    const char* name;
    Event event;
    DispatchState before;
    DispatchState after;
  };
  const Case cases[] = {
      {"finished", Event::Finished, Busy{true, Then::Nothing, false}, Idle{}},
      {"finished then restore", Event::Finished, Busy{true, Then::Restore, true}, RestoreNext{true}},
      {"finished then retry", Event::Finished, Busy{true, Then::Retry, true}, RetryRestore{true}},
      {"finished while restoring", Event::Finished, Restoring{false, std::nullopt}, Restoring{false, std::nullopt}},
      {"restored", Event::RestoredOk, Restoring{false, std::nullopt}, Idle{}},
      {"restored with next", Event::RestoredOk, Restoring{false, true}, RestoreNext{true}},
      {"restored busy then restore", Event::RestoredOk, Busy{false, Then::Restore, true}, RestoreNext{true}},
      {"restored busy then retry", Event::RestoredOk, Busy{false, Then::Retry, true}, Idle{}},
      {"restored restore next", Event::RestoredOk, RestoreNext{true}, RestoreNext{true}},
      {"restored retry", Event::RestoredOk, RetryRestore{true}, Idle{}},
      {"failed", Event::RestoreFailed, Restoring{true, std::nullopt}, RetryRestore{true}},
      {"failed with next", Event::RestoreFailed, Restoring{false, true}, RestoreNext{true}},
      {"failed busy then restore", Event::RestoreFailed, Busy{false, Then::Restore, false}, RestoreNext{false}},
      {"failed busy then retry", Event::RestoreFailed, Busy{false, Then::Retry, true}, RetryRestore{true}},
      {"failed busy", Event::RestoreFailed, Busy{false, Then::Nothing, true}, RetryRestore{false}},
      {"failed idle", Event::RestoreFailed, Idle{}, RetryRestore{false}},
      {"failed retry", Event::RestoreFailed, RetryRestore{true}, RetryRestore{true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.set_state(c.before);
    switch (c.event) {
      case Event::Finished:
        dispatch.command_finished();
        break;
      case Event::RestoredOk:
        dispatch.restore_finished(0);
        break;
      case Event::RestoreFailed:
        dispatch.restore_finished(2);
        break;
    }
    EXPECT_EQ(dispatch.state(), c.after);
  }
}

TEST_F(DispatchTest, RestoreDuringARetileFollowsItsResult) {
  ASSERT_TRUE(dispatch.send_retile(desktop, status));
  EXPECT_TRUE(dispatch.cancellable_in_flight());
  dispatch.request_restore(false, desktop);
  EXPECT_EQ(dispatch.state(), (DispatchState{Busy{true, Then::Restore, false}}));
  EXPECT_TRUE(dispatch.restore_pending());
  dispatch.command_finished();
  EXPECT_EQ(dispatch.state(), (DispatchState{RestoreNext{false}}));
  dispatch.request_restore(false, desktop);
  EXPECT_EQ(dispatch.state(), (DispatchState{Restoring{false, std::nullopt}}));
  auto sent = drain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].get_if<WorkerCommand::RestoreAll>(), nullptr);
  EXPECT_TRUE(sent[1].get_if<WorkerCommand::RestoreAll>()->outputs.has_value());
}

TEST_F(DispatchTest, UndoAskedDuringARestoreQueuesASecondRestore) {
  ASSERT_TRUE(dispatch.send_restore_of(false, desktop));
  dispatch.request_restore(true, desktop);
  EXPECT_EQ(dispatch.state(), (DispatchState{Restoring{false, true}}));
  dispatch.restore_finished(0);
  EXPECT_EQ(dispatch.state(), (DispatchState{RestoreNext{true}}));
}

TEST_F(DispatchTest, AGoneWorkerStopsEverySend) {
  { auto gone = std::move(worker); }
  EXPECT_FALSE(dispatch.send_retile(desktop, status));
  EXPECT_TRUE(dispatch.stopped());
  dispatch.set_state(RetryRestore{true});
  EXPECT_FALSE(dispatch.send_restore_of(true, desktop));
  EXPECT_EQ(dispatch.state(), (DispatchState{RetryRestore{true}}));
  EXPECT_FALSE(dispatch.send(WorkerCommand::Stop{}));
  dispatch.restore_finished(3);
  EXPECT_EQ(dispatch.state(), (DispatchState{RetryRestore{true}}));
}

TEST_F(DispatchTest, DisplayErrorShowsAndSendsNothing) {
  desktop.unplug_display(1);
  EXPECT_FALSE(dispatch.send_retile(desktop, status));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].starts_with("Display error: ")) << statuses[0];
  EXPECT_TRUE(dispatch.idle());
  EXPECT_FALSE(dispatch.stopped());
  // A restore still goes, without displays.
  ASSERT_TRUE(dispatch.send_restore_of(true, desktop));
  auto sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_NE(sent[0].get_if<WorkerCommand::UndoArrangement>(), nullptr);
  EXPECT_FALSE(sent[0].get_if<WorkerCommand::UndoArrangement>()->outputs.has_value());
}

}  // namespace
}  // namespace velloran::app::app_loop::dispatch
