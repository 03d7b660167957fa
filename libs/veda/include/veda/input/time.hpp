#pragma once
// The arrival time of the host event being handled on this thread.
#include <base/clock.hpp>

#include <optional>

namespace veda::input::time {

// Set while a host event is handled, and while an action queued during one runs; absent
// otherwise. Every queued input action is stamped with it. One per thread.
std::optional<base::Instant>& current();

}  // namespace veda::input::time
