#pragma once
// The system accent and focus-ring colours for light and dark appearances, cached and
// refreshed when the system colours change.
#include <zevo_zovi/color.hpp>

#include <optional>
#include <string_view>

namespace veda::platform::accent {

struct SystemAccent {
  zevo_zovi::Color light, dark, focus_light, focus_dark;
  bool operator==(const SystemAccent&) const = default;
};

// The system blue.
inline constexpr SystemAccent FALLBACK{{0, 0.194618f, 1, 1},
                                       {0.003035f, 0.23074f, 1, 1},
                                       {0, 0.194618f, 1, 0.5f},
                                       {0.003035f, 0.23074f, 1, 0.5f}};

// The cached value; read on the main thread when empty, the fallback elsewhere.
SystemAccent system_accent();
// Reads into the cache and watches "NSSystemColorsDidChangeNotification", once per thread.
void watch();

namespace mac {
// The colour a selector names under an appearance, clamped and made linear; none when missing.
std::optional<zevo_zovi::Color> resolve(std::string_view selector, std::string_view appearance_name);
SystemAccent read();
// Forgets the cached value.
void reset();
}  // namespace mac

}  // namespace veda::platform::accent
