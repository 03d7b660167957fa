#pragma once
// A keyboard chord: a set of modifiers and exactly one physical key, its text forms and its
// keycap labels.
#include <veda/tooling/shortcuts/error.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dudo_veru::keys {
struct Mods;
}
namespace platform::tis {
class InputSources;
}

namespace veda::shortcuts::parse {

inline constexpr std::uint8_t CONTROL = 1, OPTION = 2, SHIFT = 4, COMMAND = 8;
// Rows of the shortcut key table.
inline constexpr std::uint8_t KEY_COUNT = 86;

struct Shortcut {
  std::uint8_t key = 0;   // a row of the shortcut key table
  std::uint8_t mods = 0;  // 1 Control, 2 Option, 4 Shift, 8 Command
  bool operator==(const Shortcut&) const = default;

  // Chord text such as "cmd+shift+a"; "mod" and "primary" mean Control when the flag is set.
  static std::expected<Shortcut, ShortcutError> parse_on(std::string_view text, bool primary_is_control);
  static std::expected<Shortcut, ShortcutError> from_str(std::string_view text) { return parse_on(text, false); }
  // A recorded key press: the windowing layer's physical key code and the event's modifiers.
  static std::expected<Shortcut, ShortcutError> from_physical_key(std::uint8_t code, const dudo_veru::keys::Mods& mods);

  // The canonical text: "ctrl+", "alt+", "shift+", "super+" as present, then the key's name.
  std::string to_string() const;
  // Modifier symbols then the key, translated through the keyboard layout on the main thread.
  std::vector<std::string> keycaps() const;
  // The same labels without the keyboard layout.
  std::vector<std::string> menu_keycaps() const;
  // F1 to F24: the keys a global shortcut may use without a modifier.
  bool is_function_key() const;
};

// The table row's lower-case name, such as "a", "f13", "pageup", "bracketleft".
std::string_view key_name(std::uint8_t key);
// The row's W3C UI Events code name, such as "KeyA" or "ArrowLeft".
std::string_view key_code_name(std::uint8_t key);
// The row of a table name, or none.
std::optional<std::uint8_t> key_named(std::string_view name);
// The macOS virtual key code of the row (ANSI layout); none for keys without one.
std::optional<std::uint16_t> keycode(std::uint8_t key);

// The keyboard layout service keycaps consult; none (the default) gives layout-free labels.
void set_input_sources(::platform::tis::InputSources* sources);

}  // namespace veda::shortcuts::parse
