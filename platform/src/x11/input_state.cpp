#include "input_state.hpp"

#include "input_connection.hpp"
#include "layouts.hpp"

#include <xcb/xinput.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

enum Slot : std::size_t { LEFT_DOWN, RIGHT_DOWN, KEY_DOWN, FLAGS_CHANGED, SLOTS };

std::optional<std::size_t> slot_of(cg::EventType type) {
  switch (type) {
    case cg::EventType::LeftMouseDown: return LEFT_DOWN;
    case cg::EventType::RightMouseDown: return RIGHT_DOWN;
    case cg::EventType::KeyDown: return KEY_DOWN;
    case cg::EventType::FlagsChanged: return FLAGS_CHANGED;
  }
  return std::nullopt;
}

std::int16_t coordinate(double v) {
  const double r = std::round(v);  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

class InputState final : public cg::InputState {
 public:
  InputState(std::shared_ptr<InputConnection> connection, std::shared_ptr<Keyboard> keyboard)
      : connection_(std::move(connection)), keyboard_(std::move(keyboard)) {
    for (auto& at : last_) at.store(NEVER);
    listener_ = connection_->listen([this](const xcb_generic_event_t& e) { event(e); });
    connection_->want_xi(InputConnection::XiUse::InputState,
                         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE,
                         0);
    // Selected before this asks: a press from now on is counted, one from before is in the mask.
    if (auto reply = query(); reply && (reply->mask & ANY_BUTTON) != 0) held_.store(1);
  }
  ~InputState() override {
    connection_->want_xi(InputConnection::XiUse::InputState, 0, 0);
    connection_->unlisten(listener_);
  }
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;

  std::optional<cg::Location> pointer_location() override {
    auto reply = query();
    if (!reply) return std::nullopt;
    return cg::Location{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
  }

  // Asked many times a switch: with no press heard since the last release, nothing is held and
  // the server is not asked. Otherwise its mask answers (raw events carry the buttons before
  // the pointer's mapping), and a mask with nothing held clears a release that never came.
  bool button_state(cg::EventSourceState, cg::MouseButton button) override {
    const int heard = held_.load();
    if (heard <= 0) return false;
    auto reply = query();
    if (!reply) return false;
    int expected = heard;
    if ((reply->mask & ANY_BUTTON) == 0) held_.compare_exchange_strong(expected, 0);
    switch (button) {
      case cg::MouseButton::Left: return (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
      case cg::MouseButton::Right: return (reply->mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0;
      case cg::MouseButton::Center: return (reply->mask & XCB_KEY_BUT_MASK_BUTTON_2) != 0;
    }
    return false;
  }

  double seconds_since_last_event_type(cg::EventSourceState, cg::EventType type) override {
    const auto slot = slot_of(type);
    const auto now = Clock::now().time_since_epoch().count();
    // Without such an event, as long ago as the clock allows.
    const auto at = slot ? last_[*slot].load() : NEVER;
    return std::chrono::duration<double>(Clock::duration(now - (at == NEVER ? 0 : at))).count();
  }

  std::uint64_t flags_state(cg::EventSourceState) override {
    auto reply = query();
    auto info = keyboard_->current();
    if (!reply || !info) return 0;
    return cg_flags_of(static_cast<std::uint16_t>(reply->mask & 0xFF), info->modifiers);
  }

  bool warp_pointer(cg::Location location) override {
    xcb_connection_t* c = connection_->xcb();
    auto cookie = xcb_warp_pointer_checked(c, XCB_NONE, connection_->root(), 0, 0, 0, 0, coordinate(location.x),
                                           coordinate(location.y));
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      std::free(error);
      return false;
    }
    return connection_->alive();
  }

 private:
  static constexpr Clock::rep NEVER = std::numeric_limits<Clock::rep>::min();
  static constexpr std::uint16_t ANY_BUTTON = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                              XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                              XCB_KEY_BUT_MASK_BUTTON_5;

  ReplyPtr<xcb_query_pointer_reply_t> query() {
    xcb_connection_t* c = connection_->xcb();
    return ReplyPtr<xcb_query_pointer_reply_t>(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr));
  }

  // Reader thread.
  void event(const xcb_generic_event_t& e) {
    const auto opcode = connection_->xi_opcode();
    if (!opcode || (e.response_type & 0x7F) != XCB_GE_GENERIC) return;
    const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(e);
    if (ge.extension != *opcode) return;
    const auto now = Clock::now().time_since_epoch().count();
    switch (ge.event_type) {
      case XCB_INPUT_RAW_BUTTON_PRESS: {
        const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(e);
        held_.fetch_add(1);
        if (raw.detail == 1) last_[LEFT_DOWN].store(now);
        if (raw.detail == 3) last_[RIGHT_DOWN].store(now);
        break;
      }
      case XCB_INPUT_RAW_BUTTON_RELEASE: {
        int n = held_.load();
        while (n > 0 && !held_.compare_exchange_weak(n, n - 1)) {
        }
        break;
      }
      case XCB_INPUT_RAW_KEY_PRESS:
      case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(e);
        auto info = keyboard_->current();
        const bool modifier = info && raw.detail < 256 && info->modifier_keys[raw.detail];
        if (modifier) {
          last_[FLAGS_CHANGED].store(now);
        } else if (ge.event_type == XCB_INPUT_RAW_KEY_PRESS) {
          last_[KEY_DOWN].store(now);
        }
        break;
      }
      default: break;
    }
  }

  std::shared_ptr<InputConnection> connection_;
  std::shared_ptr<Keyboard> keyboard_;
  std::uint64_t listener_ = 0;
  std::array<std::atomic<Clock::rep>, SLOTS> last_;
  // Raw presses less releases heard, never below 0.
  std::atomic<int> held_{0};
};

}  // namespace

std::unique_ptr<cg::InputState> input_state(std::shared_ptr<InputConnection> connection,
                                            std::shared_ptr<Keyboard> keyboard) {
  return std::make_unique<InputState>(std::move(connection), std::move(keyboard));
}

}  // namespace platform::x11
