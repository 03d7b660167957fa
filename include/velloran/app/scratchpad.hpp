#pragma once
// Sizes and distances of scratchpad summons.
#include <velloran/geometry.hpp>
#include <velloran/workspace/residency.hpp>

#include <cstdint>
#include <optional>

namespace velloran::app::scratchpad {

inline constexpr std::int32_t MIN_WIDTH = 320;
inline constexpr std::int32_t MIN_HEIGHT = 240;
// A summoned window within this many points of its destination on both axes has arrived.
inline constexpr std::int32_t SETTLE_DISTANCE = 64;

// The remembered size, else three quarters of the display, at least 320 x 240 and at
// most the display, centred on the display's visible frame.
geometry::Rect summon_frame(const std::optional<workspace::residency::Size>& remembered,
                            const geometry::Rect& display);
// Whether a window-server origin counts as arrived at the destination.
bool arrived(const geometry::Rect& at, const geometry::Rect& destination);

}  // namespace velloran::app::scratchpad
