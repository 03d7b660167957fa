#pragma once
// The physical keys of the windowing layer as X names them and as the tap and layout
// services number them: the XKB key name (a position on the keyboard, whatever keycodes the
// server uses) and the macOS virtual key code (ANSI positions).
#include <platform/ui/keys.hpp>

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::ui::x11 {

struct KeyRow {
  Code code;
  std::string_view xkb;  // the XKB key name, such as "AE02"
  std::uint16_t mac;     // the virtual key code
};

std::optional<KeyRow> row_of_xkb_name(std::string_view name);

// Virtual key codes 0 to 127, as the layout service and the tap speak them.
inline constexpr std::uint16_t MAC_KEY_COUNT = 128;
inline constexpr std::uint16_t NO_MAC_KEY = 0xFFFF;

// The server's keycodes by virtual key code and back, read from its XKB key names.
struct KeyMap {
  std::array<std::uint16_t, 256> mac_of{};     // by X keycode; NO_MAC_KEY: not a known key
  std::array<std::uint8_t, MAC_KEY_COUNT> x_of{};  // by virtual key code; 0: none
};
// Empty (every entry none) when the server has no XKB.
KeyMap read_key_map(::Display* display);

}  // namespace platform::ui::x11
