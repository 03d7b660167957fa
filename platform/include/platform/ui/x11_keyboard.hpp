#pragma once
// The keyboard services of an X11 session, each on a connection of its own: a listen-only
// key tap from XInput2 raw key events on the root window, and the current XKB layout as an
// input source with its key translation.
#include <platform/event_taps.hpp>
#include <platform/input_sources.hpp>

#include <memory>

namespace platform::ui::x11 {

// The session's key taps; none when the display cannot be opened or has no XInput2.
// `display_name` null: the one DISPLAY names. Events reach the callbacks on the main thread,
// through the main queue, which the host's loop drains.
std::unique_ptr<cg::EventTaps> open_event_taps(const char* display_name = nullptr);

// The session's keyboard layouts; none when the display cannot be opened or has no XKB.
// Main thread only.
std::unique_ptr<tis::InputSources> open_input_sources(const char* display_name = nullptr);

}  // namespace platform::ui::x11
