#pragma once
// When a window tries again after a frame that did not draw: a deadline per miss kind, the
// occluded wait doubling from 250 ms to 2 s, the hidden launcher's from 16 ms.
#include <veda/runtime/frame/host_step.hpp>

#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace veda::window::surface::backoff {

using frame::host_step::MissKind;

inline constexpr base::Duration OCCLUDED_FIRST = std::chrono::milliseconds(250);
inline constexpr base::Duration HIDDEN_FIRST = std::chrono::milliseconds(16);
inline constexpr base::Duration LONGEST = std::chrono::seconds(2);

struct Miss {
  MissKind kind = MissKind::Skipped;
  bool link_running = false;
  base::Instant at;
};
struct HiddenMiss {
  bool skip_wait = false;
  base::Instant at;
};
struct SetDeadline {
  base::Instant at;
};
struct Clear {};
struct Cover {};
struct ResetOccluded {};
struct ResetAll {};
using Event = std::variant<Miss, HiddenMiss, SetDeadline, Clear, Cover, ResetOccluded, ResetAll>;

enum class BackoffEffect : std::uint8_t { StopPacing };
using Effects = zevo_zovi::machine::Effects<BackoffEffect>;

struct Backoff {
  std::optional<base::Instant> deadline;
  base::Duration occluded_delay = OCCLUDED_FIRST;
  base::Duration hidden_delay = HIDDEN_FIRST;

  static Effects step(Backoff& backoff, Event event);
};

}  // namespace veda::window::surface::backoff
