#pragma once
// The direction of one paragraph.
#include <cstdint>

namespace rivi_rodu::direction {

enum class Flow : std::uint8_t { LeftToRight = 0, RightToLeft = 1 };

}  // namespace rivi_rodu::direction
