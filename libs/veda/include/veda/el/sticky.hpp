#pragma once
// Sticky-header placement inside a scroll area.
#include <cstdint>

namespace veda::el::sticky {

struct Sticky {
  std::uint8_t edge = 255;  // 0 top, 1 bottom, 2 leading edge of a horizontal area, 255 none
  float inset = 0;
  bool far_edge = false;
  bool pushed = false;   // the next top-sticky sibling pushes it out, fading its content
  float fade_in = 0;     // points: above 0 it fades in as its parent sticks, over this distance
  bool fade_below = false;  // a top-sticky header: what scrolls under it fades out below it
  bool operator==(const Sticky&) const = default;
};

}  // namespace veda::el::sticky
