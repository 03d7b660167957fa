#pragma once
// The pointer's drag threshold; the press, move and release entry points are RuntimeCore's.
#include <array>
#include <cmath>

namespace veda::runtime::input::pointer {

// A held press has moved once the pointer is more than this many points from the press
// point on either axis.
inline constexpr float DRAG_THRESHOLD = 4.0f;

// Whether (x, y) lies beyond the threshold from the press point; NaN counts as beyond.
inline bool beyond_threshold(std::array<float, 2> press, float x, float y) {
  return !(std::abs(x - press[0]) <= DRAG_THRESHOLD) || !(std::abs(y - press[1]) <= DRAG_THRESHOLD);
}

}  // namespace veda::runtime::input::pointer
