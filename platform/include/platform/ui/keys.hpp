#pragma once
// Key events as the windowing layer delivers them: the physical key by its W3C UI Events
// `code`, the logical key by its W3C key value, the texts the key produced, and the
// modifier bits that come with them. Typed text may be a password, so it is held wiped.
#include <base/secret.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// Modifier bits of the windowing layer, AppKit's positions.
inline constexpr std::uint32_t MOD_SHIFT = 1u << 2;
inline constexpr std::uint32_t MOD_CONTROL = 1u << 5;
inline constexpr std::uint32_t MOD_OPTION = 1u << 8;
inline constexpr std::uint32_t MOD_COMMAND = 1u << 11;

// Physical keys, one byte each; the names are the W3C `code` values. 0 is unidentified.
enum class Code : std::uint8_t {
  Unidentified = 0,
  Backquote, Backslash, BracketLeft, BracketRight, Comma,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Equal, IntlBackslash, IntlRo, IntlYen,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Minus, Period, Quote, Semicolon, Slash,
  AltLeft, AltRight, Backspace, CapsLock, ContextMenu, ControlLeft, ControlRight, Enter,
  MetaLeft, MetaRight, ShiftLeft, ShiftRight, Space, Tab,
  Delete, End, Help, Home, Insert, PageDown, PageUp,
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadComma, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply,
  NumpadSubtract, NumpadClear,
  Escape, Fn,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  PrintScreen, ScrollLock, Pause,
  AudioVolumeDown, AudioVolumeMute, AudioVolumeUp,
  Lang1, Lang2,
};
inline constexpr std::uint8_t CODE_COUNT = static_cast<std::uint8_t>(Code::Lang2) + 1;

// The W3C name of a code ("KeyA", "ShiftLeft"); "Unidentified" for 0 and unknown bytes.
std::string_view code_name(Code code);
// The code a W3C name denotes, exactly as written; none for other strings.
std::optional<Code> code_named(std::string_view name);

// The logical key: a named key by its W3C key value ("Enter", "ArrowLeft", "F5", "Shift";
// the space bar is the named key "Space"), a character key with its string, an unidentified
// key, or a dead key with the character it would combine when known.
struct LogicalKey {
  enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };
  Kind kind = Kind::Unidentified;
  std::string name;         // Named only
  base::SecretString text;  // Character only
  std::optional<char32_t> dead;

  static LogicalKey named(std::string_view n) { return {Kind::Named, std::string(n), {}, {}}; }
  static LogicalKey character(std::string_view s) { return {Kind::Character, {}, base::SecretString(s), {}}; }
  static LogicalKey unidentified() { return {}; }
  static LogicalKey dead_key(std::optional<char32_t> c = {}) { return {Kind::Dead, {}, {}, c}; }
  bool operator==(const LogicalKey&) const = default;
};

// One key press or release of a window.
struct KeyEvent {
  LogicalKey logical;
  LogicalKey without_modifiers;  // the same key as it reads with no modifier held
  std::optional<base::SecretString> text;            // what the key typed
  std::optional<base::SecretString> text_all_mods;   // the text with every modifier applied
  Code code = Code::Unidentified;
  bool pressed = true;
  bool repeat = false;
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace platform::ui
