#pragma once
// What changed between the last journalled arrangement and the current one.
#include <velloran/journal/record.hpp>

#include <cstdint>
#include <optional>

namespace velloran::journal {

// Frames within this many points on every field count as unchanged (jitter).
inline constexpr std::int32_t FRAME_TOLERANCE = 4;

// The "diff" event from `previous` to `current`, or nothing when they count as the same.
std::optional<event::Diff> diff(const Arrangement& previous, const Arrangement& current);

// Whether two entries of one window number differ beyond frame jitter.
bool window_differs(const ArrangedWindow& a, const ArrangedWindow& b);

}  // namespace velloran::journal
