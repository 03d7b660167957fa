#pragma once
// The arrival time of the host event being handled on this thread.
#include <base/clock.hpp>

#include <optional>

namespace veda::input::time {

// Set while a host event is handled, and while an action queued during one runs; absent
// otherwise. Every queued input action is stamped with it.
extern thread_local std::optional<base::Instant> CURRENT;

}  // namespace veda::input::time
