#pragma once
// The native chrome and the runtime's idea of it: where the window buttons sit, the room they
// take, the native title bar's height and the user's title-bar double-click.
#include <veda/runtime/window_requests.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace platform::ui {
class Window;
}
namespace platform::ui::chrome {
class Chrome;
}
namespace platform::defaults {
class UserDefaults;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window::chrome {

// Where the window buttons go: x from the leading edge, y below the top edge, in points.
struct LightsPlacement {
  std::uint32_t given = 0;
  float x = 0;
  float y = 0;
  std::uint8_t style[2]{};
};

using CustomBar = runtime::window_requests::CustomBar;

// The button height the default vertical centring assumes.
inline constexpr float BUTTON_HEIGHT = 14;

// Applies a placement and answers the width to keep clear of the buttons (0 in full screen,
// without a full-size content view, or with the zoom button hidden).
float place_chrome(::platform::ui::chrome::Chrome* chrome, const LightsPlacement& placement, bool rtl);
// The placement a custom bar asks for, applied; the runtime's chrome fields follow it, and any
// change asks for a rebuild. Answers whether the buttons sit on the right.
bool sync_chrome_core(runtime::RuntimeCore& core, ::platform::ui::chrome::Chrome* chrome,
                      const LightsPlacement& placement, const CustomBar& bar, bool rtl);
// The placement sync_chrome_core computes.
LightsPlacement placement_for(const runtime::RuntimeCore& core, const LightsPlacement& spec, const CustomBar& bar);
// The user's double-click action: "None" nothing, "Minimize" minimizes, anything else zooms.
void titlebar_double_click(::platform::ui::chrome::Chrome* chrome, ::platform::defaults::UserDefaults& defaults);
// The native title bar over the content of a titled full-size window; 0 otherwise.
float native_titlebar_band(const ::platform::ui::chrome::Chrome* chrome);
// The buttons sit on the right half of the window.
bool traffic_lights_right(const ::platform::ui::chrome::Chrome* chrome);
// Enters borderless full screen on the window's display, or leaves any full screen.
std::expected<void, std::string> toggle_full_screen(::platform::ui::Window& window);

}  // namespace veda::window::chrome
