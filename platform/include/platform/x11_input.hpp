#pragma once
// The engine's input services on an X11 session, over one XCB connection of their own: hot
// keys as passive key grabs, listen-only key and swipe taps from XInput 2, the XKB keyboard
// layouts as input sources, and the pointer and input state.
#include <platform/carbon_events.hpp>
#include <platform/event_taps.hpp>
#include <platform/input.hpp>
#include <platform/input_sources.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

struct InputServices {
  std::unique_ptr<carbon::EventManager> hotkeys;
  std::unique_ptr<cg::EventTaps> taps;  // none without XInput 2
  std::unique_ptr<tis::InputSources> layouts;
  std::unique_ptr<cg::InputState> input;
  // How many keyboard changes (keymap, layout group, layout names) the server has reported
  // to `layouts`; each one wakes the main loop.
  std::function<std::uint64_t()> layout_changes;
  // What the caller should log once: what this server cannot do.
  std::vector<std::string> notes;
};

// `display_name` null: the one DISPLAY names. None when the display cannot be opened or has
// no XKB. Hot-key and tap callbacks reach the main thread through the main queue.
std::optional<InputServices> open_input_services(const char* display_name = nullptr);

// One service alone, on a connection of its own; none as above (the taps also without XInput 2).
std::unique_ptr<cg::EventTaps> open_event_taps(const char* display_name = nullptr);
std::unique_ptr<tis::InputSources> open_input_sources(const char* display_name = nullptr);

// The input sources of a keymap compiled from XKB rules names ("us", "de", "ru,us" with
// variants "", "nodeadkeys"), with `group` in force; no server is asked. None when the names
// do not compile.
std::unique_ptr<tis::InputSources> keymap_input_sources(const std::string& layouts,
                                                        const std::string& variants = "", std::size_t group = 0);

}  // namespace platform::x11
