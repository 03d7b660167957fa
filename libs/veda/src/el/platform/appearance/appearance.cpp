#include <veda/el/platform/accent.hpp>
#include <veda/el/platform/app_icon.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>

#include <platform/appearance.hpp>
#include <platform/notifications.hpp>
#include <platform/screens.hpp>
#include <platform/user_defaults.hpp>
#include <zevo_zovi/env.hpp>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>
#include <vector>

namespace veda::platform {

namespace {

AppearanceServices SERVICES;
std::mutex SERVICES_MUTEX;

bool on_main() { return ::platform::screens::is_process_main_thread(); }

}  // namespace

void install_appearance_services(const AppearanceServices& services) {
  {
    std::lock_guard lock(SERVICES_MUTEX);
    SERVICES = services;
  }
  scroll_bars::mac::install_reader(&scroll_bars::mac::read);
}

const AppearanceServices& appearance_services() { return SERVICES; }

}  // namespace veda::platform

namespace veda::platform::preferences {

namespace {

using zevo_zovi::Color;

struct Preset {
  std::string_view names[2];
  std::string_view colours[6];
};

constexpr Preset PRESETS[] = {
    {{"dusk", "dusk"}, {"#2d3236", "#ffffff", "#a1bfde", "#212d3b", "#a6a6a6", "#70ebde"}},
    {{"desert", "desert"}, {"#fffaef", "#3d3d3d", "#903909", "#fff5e3", "#6d6d6d", "#1c5e75"}},
    {{"aquatic", "aquatic"}, {"#202020", "#ffffff", "#8ee3f0", "#263b50", "#a6a6a6", "#75e9fc"}},
    {{"nightsky", "night-sky"}, {"#000000", "#ffffff", "#d6b4fd", "#2b2b2b", "#a6a6a6", "#8080ff"}},
};

}  // namespace

bool window_dark(std::uint64_t window, std::optional<std::string_view> theme_choice) {
  if (theme_choice == "dark") return true;
  if (theme_choice == "light") return false;
  auto* appearance = appearance_services().appearance;
  if (appearance == nullptr || !on_main()) return false;
  return appearance->window_dark(window).value_or(false);
}

std::optional<SystemContrast> contrast_preset() {
  auto value = zevo_zovi::env::var("VEDA_CONTRAST");
  if (!value) return std::nullopt;
  for (char& c : *value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Preset& p : PRESETS) {
    if (*value != p.names[0] && *value != p.names[1]) continue;
    Color c[6];
    for (int i = 0; i < 6; ++i) c[i] = *zevo_zovi::color::hex(p.colours[i]);
    return SystemContrast{{c[0], c[1], c[2], c[3], c[4], c[0], c[1], c[5]}};
  }
  return std::nullopt;
}

bool increased_contrast_preset() { return zevo_zovi::env::var_os("VEDA_INCREASE_CONTRAST") == "1"; }

bool increased_contrast() {
  if (increased_contrast_preset()) return true;
  auto* appearance = appearance_services().appearance;
  return appearance != nullptr && appearance->increase_contrast();
}

bool reduce_motion() {
  auto* appearance = appearance_services().appearance;
  return appearance != nullptr && appearance->reduce_motion();
}

}  // namespace veda::platform::preferences

namespace veda::platform::accent {

namespace {

std::mutex CACHE_MUTEX;
std::optional<SystemAccent> CURRENT;
thread_local bool WATCHING = false;

float linear(double c) {
  const double v = std::clamp(c, 0.0, 1.0);
  return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

}  // namespace

namespace mac {

std::optional<zevo_zovi::Color> resolve(std::string_view selector, std::string_view appearance_name) {
  auto* appearance = appearance_services().appearance;
  if (appearance == nullptr) return std::nullopt;
  const auto c = appearance->color(selector, appearance_name);
  if (!c) return std::nullopt;
  return zevo_zovi::Color{linear((*c)[0]), linear((*c)[1]), linear((*c)[2]),
                          static_cast<float>(std::clamp((*c)[3], 0.0, 1.0))};
}

SystemAccent read() {
  const auto light = resolve("controlAccentColor", "NSAppearanceNameAqua");
  const auto dark = resolve("controlAccentColor", "NSAppearanceNameDarkAqua");
  if (!light || !dark) return FALLBACK;
  auto halved = [](zevo_zovi::Color c) {
    c.a /= 2;
    return c;
  };
  SystemAccent out{*light, *dark, halved(*light), halved(*dark)};
  const auto focus_light = resolve("keyboardFocusIndicatorColor", "NSAppearanceNameAqua");
  const auto focus_dark = resolve("keyboardFocusIndicatorColor", "NSAppearanceNameDarkAqua");
  if (focus_light && focus_dark) {
    out.focus_light = *focus_light;
    out.focus_dark = *focus_dark;
  }
  return out;
}

void reset() {
  std::lock_guard lock(CACHE_MUTEX);
  CURRENT.reset();
}

}  // namespace mac

SystemAccent system_accent() {
  std::lock_guard lock(CACHE_MUTEX);
  if (CURRENT) return *CURRENT;
  if (!on_main()) return FALLBACK;
  CURRENT = mac::read();
  return *CURRENT;
}

void watch() {
  if (!on_main() || WATCHING) return;
  WATCHING = true;
  {
    const SystemAccent value = mac::read();
    std::lock_guard lock(CACHE_MUTEX);
    CURRENT = value;
  }
  if (auto* center = appearance_services().center) {
    center->observe("NSSystemColorsDidChangeNotification", [] {
      const SystemAccent value = mac::read();
      {
        std::lock_guard lock(CACHE_MUTEX);
        CURRENT = value;
      }
      if (auto* appearance = appearance_services().appearance) appearance->redisplay_windows();
    });
  }
}

}  // namespace veda::platform::accent

namespace veda::platform::scroll_bars {

namespace {

thread_local bool WATCHING = false;

}  // namespace

namespace mac {

SystemScrollBars read() {
  SystemScrollBars out{.overlay = 0, .jumps = 0, .show = 0};
  if (auto* defaults = appearance_services().defaults) {
    const auto shown = defaults->value("AppleShowScrollBars");
    if (shown.kind == ::platform::defaults::Value::Kind::String) {
      if (shown.text == "WhenScrolling") out.show = 1;
      if (shown.text == "Always") out.show = 2;
    }
    out.jumps = defaults->boolean("AppleScrollerPagingBehavior").value_or(false) ? 1 : 0;
  }
  if (auto* appearance = appearance_services().appearance) out.overlay = appearance->preferred_scroller_style() == 1;
  return out;
}

void watch() {
  if (!on_main() || WATCHING) return;
  WATCHING = true;
  reread();
  if (auto* center = appearance_services().center) {
    center->observe("NSPreferredScrollerStyleDidChangeNotification", [] {
      reread();
      if (auto* appearance = appearance_services().appearance) appearance->redisplay_windows();
    });
  }
}

}  // namespace mac

}  // namespace veda::platform::scroll_bars

namespace veda::platform::app_icon {

namespace {
std::mutex PENDING_MUTEX;
std::optional<std::vector<std::uint8_t>> PENDING;
std::atomic<bool> LAUNCHED{false};
}  // namespace

void set_pending(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(PENDING_MUTEX);
  PENDING = std::move(bytes);
}

void set_launched() { LAUNCHED.store(true); }
bool launched() { return LAUNCHED.load(); }

void apply() {
  if (!on_main()) return;
  std::optional<std::vector<std::uint8_t>> bytes;
  {
    std::lock_guard lock(PENDING_MUTEX);
    bytes.swap(PENDING);
  }
  if (!bytes || bytes->empty()) return;
  if (auto* appearance = appearance_services().appearance) appearance->set_application_icon(*bytes);
}

}  // namespace veda::platform::app_icon
