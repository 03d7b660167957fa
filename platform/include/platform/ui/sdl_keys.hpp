#pragma once
// SDL2's keyboard numbering in the windowing layer's terms: scancodes as physical keys,
// keycodes as logical keys, and its modifier state as modifier bits (GUI is command).
#include <platform/ui/keys.hpp>

#include <cstdint>

namespace platform::ui::sdl {

Code code_of_scancode(std::int32_t scancode);
// Named keys by their W3C values, printable keycodes as their character, others unidentified.
LogicalKey logical_of_keycode(std::int32_t keycode);
std::uint32_t mod_bits(std::uint16_t sdl_mod);

}  // namespace platform::ui::sdl
