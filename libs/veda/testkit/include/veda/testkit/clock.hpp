#pragma once
// Time in the kit: the runtime runs on its manual clock (never started), host instants come
// from a virtual clock; nothing sleeps.
#include <base/clock.hpp>

#include <optional>

namespace veda::testkit {

inline constexpr double FRAME = 1.0 / 60.0;

struct KitClock {
  base::VirtualClock host;
  // The instant of the next due wake deadline, as seconds on the runtime clock.
  std::optional<double> next_wake;
};

}  // namespace veda::testkit
