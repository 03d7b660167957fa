#pragma once
// The window host's keyboard-side entries into a runtime: key presses and releases, input
// method events, wheel deltas, the system preferences that steer focus, and keeping the
// window's input method in step with the focused field after input and frames.
#include <veda/runtime/input/physical.hpp>

#include <dudo_veru/keys.hpp>

#include <platform/ui/ime.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace platform::ui {
struct KeyEvent;
}
namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::driver {
class AppDriver;
}
namespace veda::platform::ime_bridge {
struct ImeBridge;
}

namespace veda::input::host_events {

// A window key press or release with the window's modifier bits. A known physical key takes
// the raw observation road; Command-V where a paste is accepted leaves a pending paste for
// the host's clipboard read (`RuntimeCore::latched.paste`). True when the key was taken.
bool keyboard(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, const ::platform::ui::KeyEvent& event,
              std::uint32_t modifiers, std::optional<runtime::input::physical::Unhandled> fallback = std::nullopt);

// A key whose physical key is not known: a release goes to `key_up`, Command-V where a paste
// is accepted leaves a pending paste, a host repeat is queued as a repeat and any other press
// goes to `queue_key`.
void key_event(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, dudo_veru::keys::KeyEvent key,
               bool pressed, bool repeat);

// An input-method event: queued as Ime actions, a pending replacement first. `allowance` is
// the host's composition-allowance cell.
void ime(runtime::RuntimeCore& core, std::uint8_t& allowance, platform::ime_bridge::ImeBridge& bridge,
         const ::platform::ui::ImeEvent& event);

// One window's input-method state as last sent.
struct ImeSync {
  std::uint8_t state = 2;  // 0 allowed, area not sent yet; 1 allowed and area sent; 2 not allowed
  std::array<float, 4> area{};
  float scale = 0;
  ::platform::ui::OptionAsAlt option = ::platform::ui::OptionAsAlt::None;
};

// Keeps the window's input method in step: off without a caret or for a password field,
// else as wanted; the caret area (points, x, y, width, height) goes out when it changed.
void sync_ime(::platform::ui::WindowIme& window, runtime::RuntimeCore& core, runtime::driver::AppDriver& driver,
              ImeSync& sync, platform::ime_bridge::ImeBridge& bridge, bool wanted,
              std::optional<std::array<float, 4>> caret);

// The system settings keyboard focus and its looks depend on.
struct FocusPreferences {
  bool reduce_motion = false;
  bool full_keyboard_access = false;
  bool increase_contrast = false;
  std::array<std::uint8_t, 3> scroll_bars{1, 0, 1};  // overlay, click-in-track jumps, when bars show
};
// Stores each changed value; a change that shows marks the runtime for a rebuild. A scroll-bar
// override other than 255 says when bars show, whatever the system says.
void refresh_focus_preferences(runtime::RuntimeCore& core, const FocusPreferences& preferences,
                               std::uint8_t scroll_bar_override = 255);

// A wheel delta in lines or pixels; inside the window it becomes a wheel action in points.
struct WheelDelta {
  float dx = 0;
  float dy = 0;
  bool pixels = false;
};
void wheel(runtime::RuntimeCore& core, const WheelDelta& delta, std::uint8_t phase, std::uint32_t modifiers,
           float window_scale);

// A trackpad pinch: a magnify gesture at the pointer while it is inside the window.
void magnify(runtime::RuntimeCore& core, std::uint8_t phase, float delta);

}  // namespace veda::input::host_events
