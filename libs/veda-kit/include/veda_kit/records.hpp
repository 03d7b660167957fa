#pragma once
// veda_kit is the widget kit: buttons, switches, segmented controls, inputs, menus,
// popovers, the scroll bar and rolling text, built from veda elements. It sits on veda.
#include <cstdint>

namespace veda_kit {

// The presentation state of every kit control. 1 to 3 show their look without live
// feedback; 3 adds a permanent outline; 4 is not focusable and attaches no press actions.
enum class ControlState : std::uint8_t { Rest = 0, Hovered = 1, Pressed = 2, Focused = 3, Disabled = 4 };

}  // namespace veda_kit
