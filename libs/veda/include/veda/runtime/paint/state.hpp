#pragma once
// What painting keeps between frames.
#include <cstdint>

namespace veda::runtime::paint::state {

struct PaintState {
  bool dark = true;  // the current appearance: the clear colour and the theme follow it
  std::uint8_t theme = 0;
  bool linear_blend = false;
};

}  // namespace veda::runtime::paint::state
