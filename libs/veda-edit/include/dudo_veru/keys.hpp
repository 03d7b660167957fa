#pragma once
// Key events as the editing model and element key handlers receive them.
#include <dudo_veru/records.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace dudo_veru::keys {

enum class Modifier : std::uint8_t {
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight, Fn
};

struct Mods {
  bool shift = false;
  bool cmd = false;
  bool alt = false;
  bool ctrl = false;
  bool logo = false;
  bool operator==(const Mods&) const = default;
};

// A key; tag() is its variant number. Text may be a password, so it is held wiped.
struct Key {
  struct Text {
    Wiped text;
    bool operator==(const Text&) const = default;
  };
  template <int N>
  struct Named {
    bool operator==(const Named&) const = default;
  };
  struct Command {
    char32_t character = 0;
    bool operator==(const Command&) const = default;
  };
  struct Function {
    std::uint8_t number = 0;
    bool operator==(const Function&) const = default;
  };
  struct ModifierKey {
    Modifier modifier = Modifier::ShiftLeft;
    bool pressed = false;
    bool operator==(const ModifierKey&) const = default;
  };
  using Enter = Named<1>;
  using Backspace = Named<2>;
  using Delete = Named<3>;
  using Left = Named<4>;
  using Right = Named<5>;
  using Up = Named<6>;
  using Down = Named<7>;
  using Home = Named<8>;
  using End = Named<9>;
  using PageUp = Named<10>;
  using PageDown = Named<11>;
  using Insert = Named<12>;
  using PrintScreen = Named<13>;
  using ScrollLock = Named<14>;
  using Pause = Named<15>;
  using Escape = Named<16>;
  using Tab = Named<17>;
  using ContextMenu = Named<20>;

  std::variant<Text, Enter, Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown, Insert,
               PrintScreen, ScrollLock, Pause, Escape, Tab, Command, Function, ContextMenu, ModifierKey>
      v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Key&) const = default;
};

// A key with its modifiers; a typed text in it is wiped when the event goes.
struct KeyEvent {
  Key key;
  Mods mods;
  bool operator==(const KeyEvent&) const = default;

  // The editing command of the key. macOS: the character of a Cmd chord without Alt or Ctrl,
  // and without Shift except for "z". Linux: the lower-case letter of a Ctrl chord on one
  // typed character without Alt or Super, and without Shift except for "z"; "c" for
  // Ctrl+Insert, "v" for Shift+Insert and "x" for Shift+Delete.
  std::optional<char32_t> edit_command(Bindings bindings = Bindings::MacOS) const;
  // The same key in the macOS bindings that edits a field as the key does in the Linux ones;
  // none for a key that does nothing there (a Super chord, an arrow with Alt, Ctrl with a
  // character that is no command). Copy and cut come as the Cmd chords "c" and "x".
  std::optional<KeyEvent> linux_as_macos() const;
  // The lower-case letter of one of the nine Ctrl bindings (a b d e f h k n p).
  std::optional<char> control_binding() const;
};

}  // namespace dudo_veru::keys
