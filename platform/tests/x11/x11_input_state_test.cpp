// The engine's X11 pointer and input state and its swipe tap on a real X server (an Xvfb of
// the test's own), driven with xdotool: where the pointer is, warping it, the buttons held,
// modifiers from the pointer's mask, how long ago each kind of input came, and the left
// button reaching a listening swipe tap.
#include <gpu_test/xvfb.hpp>

#include <platform/input.hpp>
#include <platform/main_queue.hpp>
#include <platform/tapped_event.hpp>
#include <platform/x11_input.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace x11_input_state_test {
namespace {

namespace cg = platform::cg;

bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    platform::main_queue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int run(const char* command) { return std::system(command); }

using X11InputState = gpu_test::XvfbWindow;

TEST_F(X11InputState, PointerButtonsModifiersAndIdleTimes) {
  auto services = platform::x11::open_input_services();
  ASSERT_TRUE(services);
  cg::InputState& input = *services->input;
  constexpr auto HID = cg::EventSourceState::HidSystem;

  ASSERT_EQ(run("xdotool mousemove 40 50"), 0);
  EXPECT_EQ(input.pointer_location(), (cg::Location{40, 50}));
  // Warped on the root, halves away from zero.
  EXPECT_TRUE(input.warp_pointer({120.5, 30.2}));
  EXPECT_EQ(input.pointer_location(), (cg::Location{121, 30}));

  EXPECT_FALSE(input.button_state(HID, cg::MouseButton::Left));
  ASSERT_EQ(run("xdotool mousedown 1"), 0);
  EXPECT_TRUE(eventually([&] { return input.button_state(HID, cg::MouseButton::Left); }));
  EXPECT_FALSE(input.button_state(HID, cg::MouseButton::Right));
  ASSERT_EQ(run("xdotool mouseup 1"), 0);
  EXPECT_TRUE(eventually([&] { return !input.button_state(HID, cg::MouseButton::Left); }));
  EXPECT_TRUE(eventually([&] { return input.seconds_since_last_event_type(HID, cg::EventType::LeftMouseDown) < 5; }));

  ASSERT_EQ(run("xdotool keydown alt keydown super"), 0);
  EXPECT_EQ(input.flags_state(HID), cg::FLAG_MASK_ALTERNATE | cg::FLAG_MASK_COMMAND);
  ASSERT_EQ(run("xdotool keyup super keyup alt"), 0);
  EXPECT_EQ(input.flags_state(HID), 0u);
  EXPECT_TRUE(eventually([&] { return input.seconds_since_last_event_type(HID, cg::EventType::FlagsChanged) < 5; }));
  // Modifier keys alone are no key press.
  EXPECT_GT(input.seconds_since_last_event_type(HID, cg::EventType::KeyDown), 5);
  ASSERT_EQ(run("xdotool key x"), 0);
  EXPECT_TRUE(eventually([&] { return input.seconds_since_last_event_type(HID, cg::EventType::KeyDown) < 5; }));
  EXPECT_GT(input.seconds_since_last_event_type(HID, cg::EventType::RightMouseDown), 5);
}

// The held buttons come from the presses and releases heard: one held before the service
// opened is still seen, and so is its release.
TEST_F(X11InputState, AButtonHeldBeforeTheServiceOpenedAndItsRelease) {
  constexpr auto HID = cg::EventSourceState::HidSystem;
  ASSERT_EQ(run("xdotool mousedown 3"), 0);
  auto services = platform::x11::open_input_services();
  ASSERT_TRUE(services);
  cg::InputState& input = *services->input;
  EXPECT_TRUE(input.button_state(HID, cg::MouseButton::Right));
  EXPECT_FALSE(input.button_state(HID, cg::MouseButton::Left));
  ASSERT_EQ(run("xdotool mouseup 3"), 0);
  EXPECT_TRUE(eventually([&] { return !input.button_state(HID, cg::MouseButton::Right); }));
  // A click's press and release leave nothing held.
  ASSERT_EQ(run("xdotool click 1 click 2"), 0);
  EXPECT_TRUE(eventually([&] { return input.seconds_since_last_event_type(HID, cg::EventType::LeftMouseDown) < 5; }));
  ASSERT_EQ(run("xdotool mousedown 2"), 0);
  EXPECT_TRUE(eventually([&] { return input.button_state(HID, cg::MouseButton::Center); }));
  ASSERT_EQ(run("xdotool mouseup 2"), 0);
  EXPECT_TRUE(eventually([&] { return !input.button_state(HID, cg::MouseButton::Center); }));
}

struct Record {
  std::vector<cg::EventTypeCode> types;
};
cg::EventRef record(cg::TapProxy, cg::EventTypeCode type, cg::EventRef event, void* context) {
  static_cast<Record*>(context)->types.push_back(type);
  return event;
}

TEST_F(X11InputState, TheSwipeTapHearsTheLeftButton) {
  auto services = platform::x11::open_input_services();
  ASSERT_TRUE(services && services->taps);
  cg::EventTaps& taps = *services->taps;
  constexpr cg::EventMask SWIPE = cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DOWN) |
                                  cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_UP) |
                                  cg::event_mask_bit(cg::EVENT_LEFT_MOUSE_DRAGGED) | cg::event_mask_bit(cg::EVENT_GESTURE);
  Record r;
  auto port =
      taps.tap_create(cg::TapLocation::Session, cg::TapPlacement::HeadInsert, cg::TapOptions::ListenOnly, SWIPE, &record, &r);
  ASSERT_TRUE(port);
  auto source = taps.create_run_loop_source(port);
  ASSERT_TRUE(source);
  taps.add_to_main_run_loop(source);
  taps.tap_enable(port, true);
  ASSERT_EQ(run("xdotool mousedown 1"), 0);
  ASSERT_TRUE(eventually([&] { return taps.pressed_mouse_buttons() == 1u; }));
  ASSERT_EQ(run("xdotool mouseup 1 click 3"), 0);
  ASSERT_TRUE(eventually([&] { return r.types.size() >= 2 && taps.pressed_mouse_buttons() == 0; }));
  // The right button is counted, never reported.
  EXPECT_EQ(r.types, (std::vector<cg::EventTypeCode>{cg::EVENT_LEFT_MOUSE_DOWN, cg::EVENT_LEFT_MOUSE_UP}));
  taps.remove_from_main_run_loop(source);
  taps.invalidate(port);
}

}  // namespace
}  // namespace x11_input_state_test
