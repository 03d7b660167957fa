#include <velloran/app/messages.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace velloran::app {
namespace {

using W = WorkerAction;

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneAndHandsTheMessageBack) {
  auto [tx, rx] = channel<std::string>();
  ASSERT_TRUE(tx.send("one"));
  { auto dropped = std::move(rx); }
  auto failed = tx.send("two");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "two");
}

TEST(ChannelTest, PollDrainsThenReportsDisconnectedWhenEverySenderIsGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  {
    Sender<int> second = tx;
    ASSERT_TRUE(second.send(1));
  }
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.try_recv().value(), 1);
  { auto last = std::move(tx); }
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(ChannelTest, BlockingReceiveWakesOnAMessageFromAnotherThread) {
  auto [tx, rx] = channel<int>();
  std::thread sender([tx = std::move(tx)] { (void)tx.send(7); });
  EXPECT_EQ(rx.recv(), 7);
  sender.join();
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(MessagesTest, VariantNumbersAreStable) {
  struct Case {
    WorkerAction action;
    std::size_t number;
    std::string_view name;
  };
  const Case cases[] = {
      {W::Retile{}, 0, "Retile"},
      {W::SwitchByPointer{}, 2, "SwitchByPointer"},
      {W::Swipe{.x = 1, .y = 2, .backward = true, .four_fingers = false}, 5, "Swipe"},
      {W::MoveApp{"com.example", {}}, 10, "MoveApp"},
      {W::ResizeTo{.points = 800, .height = true}, 18, "ResizeTo"},
      {W::Scratchpad{workspace::ScratchpadCommand::Mark}, 25, "Scratchpad"},
      {W::HoverFocus{}, 26, "HoverFocus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action.index(), c.number);
    EXPECT_EQ(c.action.name(), c.name);
  }
  EXPECT_EQ(WorkerAction::COUNT, 27u);
  EXPECT_EQ(Action::COUNT, 24u);
  EXPECT_EQ(Action(Action::Open{}).index(), 10u);
  EXPECT_EQ(Action(Action::TerminateRequest{}).index(), 20u);
  EXPECT_EQ(Action(Action::Quit{}).name(), "Quit");
}

TEST(MessagesTest, OnlyRetilesAndDragPreviewsCanBeCancelled) {
  struct Case {
    WorkerCommand command;
    std::string_view label;
    bool cancellable;
  };
  const Case cases[] = {
      {WorkerCommand::Run{{}, W::Retile{}}, "retile", true},
      {WorkerCommand::Run{{}, W::Balance{}}, "action", false},
      {WorkerCommand::Gesture{{}, {}, true}, "gesture", true},
      {WorkerCommand::Gesture{{}, {}, false}, "gesture", false},
      {WorkerCommand::RestoreAll{}, "restore all", false},
      {WorkerCommand::UndoArrangement{}, "undo arrangement", false},
      {WorkerCommand::Inventory{}, "inventory", false},
      {WorkerCommand::Stop{}, "stop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.command.label(), c.label);
    EXPECT_EQ(c.command.cancellable(), c.cancellable);
  }
}

TEST(MessagesTest, CancelledErrorsAreRecognisedByTheirLastWord) {
  EXPECT_TRUE(is_cancelled("workspace switch cancelled"));
  EXPECT_FALSE(is_cancelled("cancelled early"));
  EXPECT_FALSE(is_cancelled(""));
}

TEST(MessagesTest, CopiesAreDeep) {
  WorkerAction original = W::Arrange{{ArrangedApp{"com.a", {{true, {}}}}}};
  WorkerAction copy = original;
  EXPECT_EQ(copy, original);
  Action wrapped = Action::Worker{copy};
  EXPECT_EQ(wrapped.get_if<Action::Worker>()->action, original);
}

}  // namespace
}  // namespace velloran::app
