#pragma once
// The user's appearance settings: dark windows, contrast presets and increased contrast, and
// the services the appearance modules read them through.
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::appearance {
class Appearance;
}
namespace platform::defaults {
class UserDefaults;
}
namespace platform::notifications {
class Center;
}

namespace veda::platform {

// What the appearance modules ask; an absent service gives the built-in defaults.
struct AppearanceServices {
  ::platform::appearance::Appearance* appearance = nullptr;
  ::platform::defaults::UserDefaults* defaults = nullptr;
  ::platform::notifications::Center* center = nullptr;
};
void install_appearance_services(const AppearanceServices& services);
const AppearanceServices& appearance_services();

}  // namespace veda::platform

namespace veda::platform::preferences {

// Eight colours, linear light; any difference is a change.
struct SystemContrast {
  std::array<zevo_zovi::Color, 8> colors{};
  bool operator==(const SystemContrast&) const = default;
};

// "dark" and "light" force the appearance; anything else asks the window on the main thread.
bool window_dark(std::uint64_t window, std::optional<std::string_view> theme_choice);
// The preset `VEDA_CONTRAST` names ("dusk", "desert", "aquatic", "nightsky", "night-sky").
std::optional<SystemContrast> contrast_preset();
bool increased_contrast();
// Whether `VEDA_INCREASE_CONTRAST` is exactly "1", without asking the system.
bool increased_contrast_preset();
// The accessibility display option that asks for less motion; off without an appearance
// service (the Linux program installs none).
bool reduce_motion();

}  // namespace veda::platform::preferences
