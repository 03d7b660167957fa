#pragma once
// The effects pending for the next frame step, the wake deadlines, the action queue and the
// live-value waker.
#include <veda/el/tx.hpp>
#include <veda/runtime/input/action.hpp>
#include <base/clock.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::live {
class Wake;
}

namespace veda::runtime::motion::timer_wake {

// A resting window's request to poll only when a wake deadline falls due.
struct RestingWake {
  enum class State : std::uint8_t { Idle, Armed, Skipped };
  State state = State::Idle;
  double time = 0;  // while armed
  bool operator==(const RestingWake&) const = default;
};

// The live-value waker and the subscription mode.
struct LiveWake {
  std::shared_ptr<zevo_zovi::live::Wake> wake;
  std::uint8_t mode = 1;
};

struct FrameState {
  FrameState();
  FrameState(FrameState&&) noexcept;
  FrameState& operator=(FrameState&&) noexcept;
  ~FrameState();

  el::Tx pending;
  std::optional<base::Instant> present_at;
  std::optional<std::map<std::string, std::pair<std::string, double>>> trace_channels;  // label, value
  RestingWake resting_wake;
  std::vector<double> wakes;  // ascending, no two equal
  input::action::ActionQueue actions;
  LiveWake live;

  // Inserts a deadline at its sorted place; an equal one is kept once.
  void add_wake(double at);
  // Removes the deadlines up to and including `now` from the front.
  void drop_wakes_until(double now);
};

}  // namespace veda::runtime::motion::timer_wake
