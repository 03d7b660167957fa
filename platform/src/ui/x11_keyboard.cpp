#include <platform/ui/x11_keyboard.hpp>

#include <platform/x11_input.hpp>

namespace platform::ui::x11 {

// The engine's own X11 input services serve the tour and the recorder too: one reading of
// the keymap, one key tap.
std::unique_ptr<cg::EventTaps> open_event_taps(const char* display_name) {
  return platform::x11::open_event_taps(display_name);
}

std::unique_ptr<tis::InputSources> open_input_sources(const char* display_name) {
  return platform::x11::open_input_sources(display_name);
}

}  // namespace platform::ui::x11
