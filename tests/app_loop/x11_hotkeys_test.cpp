// The agent with the X11 hot keys of a real X server (an Xvfb of the test's own): the
// built-in shortcuts are grabbed when tiling starts, a press typed with xdotool becomes the
// switch it names, with the locks on too, and pausing gives the grabs back.
#include "agent_support.hpp"

#include <platform/main_queue.hpp>
#include <platform/x11_input.hpp>

#include <gpu_test/xvfb.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velloran::app::app_loop::testing {
namespace {

// The Xvfb fixture, used as a member beside the agent's.
struct Server : gpu_test::XvfbWindow {
  void TestBody() override {}
  using XvfbWindow::SetUp;
  using XvfbWindow::TearDown;
};

class X11HotkeysTest : public AgentTest {
 protected:
  void SetUp() override {
    server_.SetUp();
    auto opened = platform::x11::open_input_services();
    ASSERT_TRUE(opened);
    x11_ = std::move(*opened);
    AgentTest::SetUp();
    agent->context.hotkey_events = x11_->hotkeys.get();
    agent->context.input_sources = x11_->layouts.get();
  }
  void TearDown() override {
    AgentTest::TearDown();
    x11_.reset();
    server_.TearDown();
  }
  // Ticks (running the main queue first, as the host's pump does) until the agent sends a
  // worker action, or five seconds passed.
  std::optional<WorkerAction> next_action() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      platform::main_queue::drain();
      agent->tick();
      for (auto& c : commands()) {
        if (auto* run = c.get_if<WorkerCommand::Run>()) {
          agent->dispatch.set_state(dispatch::Idle{});
          return run->action;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

  Server server_;
  std::optional<platform::x11::InputServices> x11_;
};

TEST_F(X11HotkeysTest, TypedShortcutsSwitchWorkspacesWhateverLocksAreOn) {
  go_automatic();
  ASSERT_TRUE(agent->hotkeys.has_value());
  ASSERT_EQ(std::system("xdotool key alt+2"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(2)}}));
  ASSERT_EQ(std::system("xdotool key Caps_Lock Num_Lock alt+3 alt+shift+4"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(3)}}));
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::MoveFocused{ws(4)}}));
  // Paused: the keys are free for others, and a press runs nothing.
  agent->hotkeys.reset();
  ASSERT_EQ(std::system("xdotool key alt+2"), 0);
  platform::main_queue::drain();
  agent->tick();
  EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
