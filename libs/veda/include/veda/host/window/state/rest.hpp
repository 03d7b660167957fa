#pragma once
// When an idle window gives memory back: lightly 10 s after its last visible frame started
// (1 s after a quick schedule; the loop may run it up to a second later, in a wake it makes
// anyway), deeply and at once when it is covered or hidden.
#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace veda::window::state::rest {

inline constexpr base::Duration IDLE_AFTER = std::chrono::seconds(10);
inline constexpr base::Duration QUICK_IDLE_AFTER = std::chrono::seconds(1);

struct Schedule {
  bool quick = false;
  base::Instant at;
};
struct RestNow {};
struct Tick {
  base::Instant at;
};
using Event = std::variant<Schedule, RestNow, Tick>;

// The rest work to run: none, a light rest, or a deep one that also trims GPU memory.
enum class Work : std::uint8_t { None, Light, Deep };

struct RestState {
  enum class Kind : std::uint8_t { Awake, Idle, Rested };
  Kind kind = Kind::Idle;  // nothing to give back before the window is made
  base::Instant deadline;  // Awake: when the window may rest lightly

  // The instant a turn is wanted for the light rest; none once resting.
  std::optional<base::Instant> wake_deadline() const {
    return kind == Kind::Awake ? std::optional(deadline) : std::nullopt;
  }
  static Work step(RestState& state, const Event& event) {
    if (const auto* s = std::get_if<Schedule>(&event)) {
      state = {Kind::Awake, s->at + (s->quick ? QUICK_IDLE_AFTER : IDLE_AFTER)};
      return Work::None;
    }
    if (std::holds_alternative<RestNow>(event)) {
      if (state.kind == Kind::Rested) return Work::None;
      state.kind = Kind::Rested;
      return Work::Deep;
    }
    const auto& t = std::get<Tick>(event);
    if (state.kind != Kind::Awake || t.at < state.deadline) return Work::None;
    state.kind = Kind::Idle;
    return Work::Light;
  }
};

}  // namespace veda::window::state::rest
