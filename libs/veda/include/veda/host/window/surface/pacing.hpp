#pragma once
// Pacing decisions without a display link: whether a requested timer frame stalled, and how
// often a hidden window may draw.
#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window::surface::pacing {

// A timer wake never comes sooner than this after the frame it follows.
inline constexpr base::Duration WAKE_AFTER_FRAME = std::chrono::microseconds(16'667);

// The instant `seconds` after `start`; none when negative, NaN or beyond the timeline.
std::optional<base::Instant> instant_after(base::Instant start, double seconds);
// When the runtime's next timer wake is due, no sooner than one frame after its frame time;
// none without a start instant or a wake.
std::optional<base::Instant> timer_deadline_core(const runtime::RuntimeCore& core);
// Whether a pending timer wake falls due by `at`.
bool timer_wants_frame_core(const runtime::RuntimeCore& core, std::optional<base::Instant> at);

// A hidden window draws again no sooner than this after its last hidden frame.
inline constexpr base::Duration HIDDEN_GAP = std::chrono::milliseconds(250);
// A requested timer frame that has not come within this has stalled.
inline constexpr base::Duration TIMER_STALL = std::chrono::milliseconds(250);

struct TimerFrame {
  std::optional<base::Instant> requested;
  static bool stalled(const std::optional<base::Instant>& requested, base::Instant now) {
    return requested && now >= *requested + TIMER_STALL;
  }
};

struct HiddenPace {
  enum State : std::uint64_t { Off = 0, Armed = 1, Waiting = 2 };
  struct Poll {
    base::Instant at;
  };
  struct Tick {
    base::Instant at;
  };
  struct Set {
    base::Instant at;
  };
  struct Reset {};
  using Event = std::variant<Poll, Tick, Set, Reset>;

  std::uint64_t state = Off;
  base::Instant at;

  // Whether to draw now.
  static bool apply(HiddenPace& pace, const Event& event);
};

}  // namespace veda::window::surface::pacing
