#pragma once
// Pacing decisions without a display link: whether a requested timer frame stalled, and how
// often a hidden window may draw.
#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace veda::window::surface::pacing {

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
