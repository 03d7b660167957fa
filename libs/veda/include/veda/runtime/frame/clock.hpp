#pragma once
// The frame clock of a host: turns the instants at which the host steps its runtime into the
// spans the runtime advances by, and ties the animations a step started to the moment its
// frame reached the screen.
#include <base/clock.hpp>
#include <dovu_diradi/records.hpp>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::driver {
class AppDriver;
}

namespace veda::frame::clock {

using dovu_diradi::store::TrackId;

inline constexpr double STEP = 1.0 / 120.0;
inline constexpr double MAX_SPAN = 0.25;

struct Frame {
  base::Instant at;
  bool elapsed = false;  // advance by the real time since the last step
};
struct Hold {
  base::Instant at;
};
struct Presented {
  base::Instant at;
};
using Event = std::variant<Frame, Hold, Presented>;

struct Step {
  double lead = 0;
  double step = 0;
};
struct Replay {
  double delay = 0;
  std::vector<TrackId> tracks;
};
struct Nothing {};
using Result = std::variant<Step, Replay, Nothing>;

class FrameClock {
 public:
  enum class State : std::uint8_t { Running, Held, Presented };

  // Held at `at` with an empty list.
  explicit FrameClock(base::Instant at) : at_(at) {}

  Result step(const Event& event);
  // A Frame step; anything but Step stops the program.
  std::pair<double, double> frame_step(base::Instant now, bool elapsed);
  // Steps the runtime: the clock's spans through the runtime's frame split, recording the
  // tracks the split started. Answers the split's answer and the span advanced.
  std::pair<bool, double> advance_core(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver,
                                       base::Instant now, bool elapsed);
  void hold(base::Instant at) { step(Hold{at}); }

  State state() const { return state_; }
  base::Instant instant() const { return at_; }
  // The tracks of the current step (Running) or of the kept step.
  std::vector<TrackId>& tracks() { return tracks_; }

 private:
  State state_ = State::Held;
  base::Instant at_;
  std::vector<TrackId> tracks_;
};

}  // namespace veda::frame::clock
