#pragma once
// A keyboard chord: a set of modifiers and exactly one physical key, its text form and its
// keycaps; and the error type of the whole shortcut module.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::shortcuts {

struct ShortcutError {
  enum class Kind : std::uint8_t {
    AlreadyRegistered,
    Unsupported,
    InvalidAccelerator,
    AppNotRunning,
    UnknownRegistration,
    PermissionDeclined,
    Backend,
  };
  Kind kind = Kind::Backend;
  std::string detail;  // InvalidAccelerator and Backend only

  static ShortcutError invalid(std::string text) { return {Kind::InvalidAccelerator, std::move(text)}; }
  static ShortcutError backend(std::string text) { return {Kind::Backend, std::move(text)}; }
  static ShortcutError of(Kind kind) { return {kind, {}}; }

  // The display text, e.g. "invalid accelerator: super+f21".
  std::string message() const;
  bool operator==(const ShortcutError&) const = default;
};

// The process-wide registration identifier; 0 is never handed out.
using ShortcutId = std::uint32_t;

}  // namespace veda::shortcuts

namespace veda::shortcuts::parse {

inline constexpr std::uint8_t CONTROL = 1;
inline constexpr std::uint8_t OPTION = 2;
inline constexpr std::uint8_t SHIFT = 4;
inline constexpr std::uint8_t COMMAND = 8;

// The 86 keys a shortcut may use.
inline constexpr std::uint8_t KEY_COUNT = 86;

struct Shortcut {
  std::uint8_t key = 0;   // a row of the shortcut key table
  std::uint8_t mods = 0;  // 1 Control, 2 Option, 4 Shift, 8 Command
  bool operator==(const Shortcut&) const = default;

  // Chord text such as "cmd+shift+a"; `control_primary` makes "mod" and "primary" Control.
  static std::expected<Shortcut, ShortcutError> parse_on(std::string_view text, bool control_primary);
  static std::expected<Shortcut, ShortcutError> from_str(std::string_view text) { return parse_on(text, false); }
  // A recorded press: a W3C UI Events code ("KeyA", "F5") and the key event's modifiers.
  static std::expected<Shortcut, ShortcutError> from_physical_key(std::string_view code, bool ctrl, bool alt,
                                                                  bool shift, bool cmd);

  // The canonical text: "ctrl+", "alt+", "shift+", "super+" as held, then the key's name.
  std::string text() const;
  // One label per modifier, then the key's; no keyboard layout is consulted on this platform.
  std::vector<std::string> keycaps() const { return menu_keycaps(); }
  std::vector<std::string> menu_keycaps() const;
  // The key's table name ("a", "f5", "pageup"); stops on a key outside the table.
  std::string_view key_name() const;
  bool is_function_key() const;
};

// The row of a key name; none for names without one.
std::optional<std::uint8_t> key_row(std::string_view name);

}  // namespace veda::shortcuts::parse
