#pragma once
// The direction of one paragraph.
#include <cstdint>

namespace rivi_rodu::direction {

enum class Flow : std::uint8_t { LeftToRight = 0, RightToLeft = 1 };

// A base writing direction, as a text field holds it.
using Direction = Flow;

}  // namespace rivi_rodu::direction
