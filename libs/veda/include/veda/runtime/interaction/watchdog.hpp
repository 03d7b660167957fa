#pragma once
// The hang watchdog's machine: when to sample a slow frame of the watched thread, when to
// poll and when to park. Pure; the sampling thread carries out its commands.
#include <cstdint>
#include <variant>

namespace veda::tooling::interaction::watchdog {

// Nanoseconds since the watchdog's epoch, plus one (0 is never a stamp).
using Nanos = std::uint64_t;

inline constexpr std::uint32_t MAX_SAMPLES = 64;
inline constexpr Nanos EVERY = 4'000'000;    // between samples
inline constexpr Nanos POLL = 8'000'000;     // while nothing is armed, or the store is full
inline constexpr Nanos PARK_AFTER = 1'000'000'000;
inline constexpr std::uint32_t FIRST_US = 12'000;  // first sample after an arm
inline constexpr std::uint32_t EARLY_US = 4'000;   // for interactions known to be slow

struct Unset {};
struct Armed {
  std::uint64_t seq = 0;
  Nanos deadline = 0;
};
struct Sampling {
  std::uint64_t seq = 0;
  std::uint32_t attempted = 0;
  Nanos next = 0;
};
struct Disarmed {
  bool sampled = false;
  std::uint64_t seq = 0;
  std::uint32_t attempted = 0;
  Nanos next = 0;
  Nanos since = 0;
};
struct Parked {
  Disarmed was;
};
struct State {
  std::variant<Unset, Armed, Sampling, Disarmed, Parked> v;
};

struct Tick {
  bool armed = false;
  std::uint64_t seq = 0;
  Nanos start = 0;
  std::uint32_t delay_us = FIRST_US;
  Nanos now = 0;
};
struct SampleTaken {
  std::uint64_t seq = 0;
  Nanos at = 0;
};
struct Event {
  std::variant<Tick, SampleTaken> v;
};

struct Sleep {
  Nanos nanos = 0;
  bool operator==(const Sleep&) const = default;
};
struct Park {
  bool operator==(const Park&) const = default;
};
struct SampleNow {
  bool operator==(const SampleNow&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};
using Command = std::variant<None, Sleep, Park, SampleNow>;

Command step(State& state, const Event& event);

}  // namespace veda::tooling::interaction::watchdog

#include <veda/runtime/interaction/stack.hpp>

#include <optional>

namespace veda::tooling::interaction::watchdog {

// The main thread's side. The first arm starts the "veda-watchdog" thread and makes the
// arming thread the watched one; arms on any other thread do nothing.
void arm();
// Whether the calling thread is the watched one.
bool watched();
// Ends the arm and answers the stacks sampled since it, if any.
std::optional<Stacks> disarm();
// An interaction known to be slow: the first sample comes after 4 ms.
void speed_up();

}  // namespace veda::tooling::interaction::watchdog
