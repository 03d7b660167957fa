#include <platform/ui/keys.hpp>

#include <array>

namespace platform::ui {
namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, CODE_COUNT> NAMES = {
    "Unidentified", "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Digit0",
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Equal", "IntlBackslash", "IntlRo", "IntlYen", "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF",
    "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ", "Minus", "Period", "Quote",
    "Semicolon", "Slash", "AltLeft", "AltRight", "Backspace", "CapsLock", "ContextMenu",
    "ControlLeft", "ControlRight", "Enter", "MetaLeft", "MetaRight", "ShiftLeft", "ShiftRight",
    "Space", "Tab", "Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp", "ArrowDown",
    "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock", "Numpad0", "Numpad1", "Numpad2", "Numpad3",
    "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "NumpadAdd", "NumpadComma",
    "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadMultiply",
    "NumpadSubtract", "NumpadClear", "Escape", "Fn", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22",
    "F23", "F24", "PrintScreen", "ScrollLock", "Pause", "AudioVolumeDown", "AudioVolumeMute",
    "AudioVolumeUp", "Lang1", "Lang2",
};

}  // namespace

std::string_view code_name(Code code) {
  const auto i = static_cast<std::uint8_t>(code);
  return i < CODE_COUNT ? NAMES[i] : NAMES[0];
}

std::optional<Code> code_named(std::string_view name) {
  for (std::uint8_t i = 0; i < CODE_COUNT; ++i)
    if (NAMES[i] == name) return static_cast<Code>(i);
  return std::nullopt;
}

}  // namespace platform::ui
