#pragma once
// Which buttons an element's canvas input takes besides the primary one.
#include <veda/el/input/canvas_input.hpp>

#include <cstdint>

namespace veda::runtime::input::gesture {

using ::veda::input::canvas_input::PointerButton;

// The canvas input's mask bit of a non-primary button: Middle 1, Back 2, Forward 4, Other 8;
// 0 for Primary and Secondary.
std::uint8_t button_bit(PointerButton button);
// Whether an element takes a drag with the button: always with Primary, else by its mask.
bool accepts(const ::veda::input::canvas_input::CanvasInput* canvas, PointerButton button);

}  // namespace veda::runtime::input::gesture
