#pragma once
// The pointer and input state of an X session: where the pointer is and which buttons and
// modifiers are down (QueryPointer), warping it on the root, and how long ago each kind of
// input came, from XInput 2 raw events (which no grab or focus hides).
#include <platform/input.hpp>

#include <memory>

namespace platform::x11 {

class InputConnection;
class Keyboard;

std::unique_ptr<cg::InputState> input_state(std::shared_ptr<InputConnection> connection,
                                            std::shared_ptr<Keyboard> keyboard);

}  // namespace platform::x11
