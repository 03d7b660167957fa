// The agent with the X11 hot keys of a real X server (an Xvfb of the test's own): the
// built-in shortcuts are grabbed when tiling starts, a press typed with xdotool becomes the
// switch it names, with the locks on too, and pausing gives the grabs back.
#include "agent_support.hpp"

#include <platform/main_queue.hpp>
#include <platform/x11_input.hpp>

#include <gpu_test/xvfb.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

namespace velloran::app::app_loop::testing {
namespace {

using carbon_ref = platform::carbon::EventHotKeyRef;
using namespace std::chrono_literals;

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
  // The key code the shortcut of that description is grabbed on.
  std::optional<std::uint32_t> grabbed_key(std::string_view description) {
    if (!agent->hotkeys) return std::nullopt;
    for (const auto& r : agent->hotkeys->registered())
      if (r.description == description) return r.key_code;
    return std::nullopt;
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

TEST_F(X11HotkeysTest, AKeyAnotherClientHoldsIsInUseAndTheRestWork) {
  // Another client of the display grabs alt+3 first.
  auto other = platform::x11::open_input_services();
  ASSERT_TRUE(other);
  carbon_ref held = 0;
  ASSERT_EQ(other->hotkeys->register_event_hot_key(0x14, platform::carbon::OPTION_KEY,
                                                   {platform::carbon::four_char_code("OTHR"), 0}, 0, &held),
            platform::carbon::NO_ERR);
  go_automatic();
  ASSERT_TRUE(agent->hotkeys.has_value());
  const auto& skipped = agent->hotkeys->skipped();
  EXPECT_NE(std::find(skipped.begin(), skipped.end(), "skipped switch workspace 3: hotkey is unavailable (-9878)"),
            skipped.end());
  ASSERT_EQ(std::system("xdotool key alt+3 alt+2"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(2)}}));
}

TEST_F(X11HotkeysTest, ALayoutChangeMovesALetterShortcutWithItsCharacter) {
  auto table = shortcuts::RawShortcuts{true, std::nullopt, {{"ctrl+alt+z", "switch 4"}}}.parse();
  ASSERT_TRUE(table) << table.error();
  agent->shortcuts = *table;
  go_automatic();
  ASSERT_EQ(std::system("xdotool key ctrl+alt+z"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(4)}}));
  // On de, z sits where us has y: the shortcut is planned and grabbed again there.
  ASSERT_EQ(std::system("setxkbmap de"), 0);
  const auto z_key = [&] { return grabbed_key("switch workspace 4"); };
  EXPECT_EQ(z_key(), 0x06u);
  // The agent looks at the layout once a second of its clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (z_key() != 0x10u && std::chrono::steady_clock::now() < until) {
    clock.advance(1s);
    platform::main_queue::drain();
    agent->tick();
    commands();
    agent->dispatch.set_state(dispatch::Idle{});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(z_key(), 0x10u);
  ASSERT_EQ(std::system("xdotool key ctrl+alt+z"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(4)}}));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+y"), 0);
  ASSERT_EQ(std::system("xdotool key alt+1"), 0);
  EXPECT_EQ(next_action(), (WorkerAction{WorkerAction::Switch{ws(1)}}));
}

// As the X11 host runs it: the keyboard's own events say the layout changed, the loop wakes
// for them and checks the layout then, never on a timer.
TEST_F(X11HotkeysTest, TheKeyboardsEventsBringTheLayoutCheck) {
  agent->context.changes_arrive_as_events = true;
  agent->context.layout_changes = x11_->layout_changes;
  auto table = shortcuts::RawShortcuts{true, std::nullopt, {{"ctrl+alt+z", "switch 4"}}}.parse();
  ASSERT_TRUE(table) << table.error();
  agent->shortcuts = *table;
  go_automatic();
  const auto z_key = [&] { return grabbed_key("switch workspace 4"); };
  EXPECT_EQ(z_key(), 0x06u);
  clock.advance(1s);
  agent->tick();
  const base::Instant checked = agent->layout_checked_at;
  clock.advance(1s);
  agent->tick();
  EXPECT_EQ(agent->layout_checked_at, checked) << "checked with nothing reported";
  const std::uint64_t before = x11_->layout_changes();
  ASSERT_EQ(std::system("setxkbmap de"), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (x11_->layout_changes() == before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_NE(x11_->layout_changes(), before) << "the keyboard reported no change";
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  EXPECT_EQ(z_key(), 0x10u);
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
