#pragma once
// When macOS last changed Spaces, shared by every thread: the workspace observers and the
// swipe tap write the stamps, the workspace runtime and the tick read them.
#include <base/clock.hpp>

#include <atomic>
#include <cstdint>
#include <optional>

namespace velloran::macos::spaces {

// 0 for never, else the nanoseconds from the epoch to the last active-Space change plus 1.
extern std::atomic<std::uint64_t> CHANGED_AT;
// The same for the last trackpad Space slide.
extern std::atomic<std::uint64_t> GESTURE_AT;
// Set whenever one of the two is written; the tick takes it.
extern std::atomic<bool> PENDING;

// EPOCH: the instant fixed at the first use of any stamp.
base::Instant epoch(const base::Clock& clock);
// The elapsed time plus one, so even the first nanosecond stamps non-zero; saturating.
std::uint64_t stamp_between(base::Instant epoch, base::Instant now);
// The instant a non-zero stamp stands for; none for 0.
std::optional<base::Instant> instant_of(std::uint64_t stamp, base::Instant epoch);

// Writes CHANGED_AT (or GESTURE_AT) for now and sets PENDING.
void record_space_change(const base::Clock& clock);
void record_gesture(const base::Clock& clock);

}  // namespace velloran::macos::spaces
