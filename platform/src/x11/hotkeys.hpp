#pragma once
// Hot keys on X11: a registration is a passive key grab on the root for the key's keycode in
// the current keymap and the mapped modifiers, once for each combination of the locks, so a
// shortcut works whatever locks are on. A press of a grabbed key reaches the handler chain
// on the main thread as a hot-key event; its release ends the hold. Every grab this process
// made goes with the registration, with a failed re-grab, and with the service.
#include <platform/carbon_events.hpp>

#include <memory>

namespace platform::x11 {

class InputConnection;
class Keyboard;

std::unique_ptr<carbon::EventManager> hot_keys(std::shared_ptr<InputConnection> connection,
                                               std::shared_ptr<Keyboard> keyboard);

}  // namespace platform::x11
