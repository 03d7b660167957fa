#pragma once
// Which cursor a window shows: the autoscroll badge, or the cursor of the element the pointer
// is over (or pressed), with the built-in rules for text inputs.
#include <veda/el/input/cursor.hpp>

#include <array>
#include <cstdint>

namespace veda::runtime::input::cursor_choice {

// The autoscroll badges: the three resting ones, then an arrow per direction.
enum class Badge : std::uint8_t {
  Vertical, Horizontal, Both, Left, Right, Down, DownLeft, DownRight, Up, UpLeft, UpRight
};

// The badge for the pointer against the autoscroll's reference point, with the axes that
// have a target.
Badge autoscroll_badge(std::array<float, 2> reference, std::array<float, 2> pointer, bool horizontal, bool vertical);

}  // namespace veda::runtime::input::cursor_choice
