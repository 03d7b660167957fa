#include <platform/ui/sdl_keys.hpp>

#include <base/utf8.hpp>

#include <SDL_keyboard.h>

#include <utility>

namespace platform::ui::sdl {
namespace {

constexpr std::pair<SDL_Scancode, Code> SCANCODES[] = {
    {SDL_SCANCODE_GRAVE, Code::Backquote},        {SDL_SCANCODE_BACKSLASH, Code::Backslash},
    {SDL_SCANCODE_LEFTBRACKET, Code::BracketLeft}, {SDL_SCANCODE_RIGHTBRACKET, Code::BracketRight},
    {SDL_SCANCODE_COMMA, Code::Comma},            {SDL_SCANCODE_EQUALS, Code::Equal},
    {SDL_SCANCODE_NONUSBACKSLASH, Code::IntlBackslash}, {SDL_SCANCODE_INTERNATIONAL1, Code::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL3, Code::IntlYen}, {SDL_SCANCODE_MINUS, Code::Minus},
    {SDL_SCANCODE_PERIOD, Code::Period},          {SDL_SCANCODE_APOSTROPHE, Code::Quote},
    {SDL_SCANCODE_SEMICOLON, Code::Semicolon},    {SDL_SCANCODE_SLASH, Code::Slash},
    {SDL_SCANCODE_LALT, Code::AltLeft},           {SDL_SCANCODE_RALT, Code::AltRight},
    {SDL_SCANCODE_BACKSPACE, Code::Backspace},    {SDL_SCANCODE_CAPSLOCK, Code::CapsLock},
    {SDL_SCANCODE_APPLICATION, Code::ContextMenu}, {SDL_SCANCODE_LCTRL, Code::ControlLeft},
    {SDL_SCANCODE_RCTRL, Code::ControlRight},     {SDL_SCANCODE_RETURN, Code::Enter},
    {SDL_SCANCODE_LGUI, Code::MetaLeft},          {SDL_SCANCODE_RGUI, Code::MetaRight},
    {SDL_SCANCODE_LSHIFT, Code::ShiftLeft},       {SDL_SCANCODE_RSHIFT, Code::ShiftRight},
    {SDL_SCANCODE_SPACE, Code::Space},            {SDL_SCANCODE_TAB, Code::Tab},
    {SDL_SCANCODE_DELETE, Code::Delete},          {SDL_SCANCODE_END, Code::End},
    {SDL_SCANCODE_HELP, Code::Help},              {SDL_SCANCODE_HOME, Code::Home},
    {SDL_SCANCODE_INSERT, Code::Insert},          {SDL_SCANCODE_PAGEDOWN, Code::PageDown},
    {SDL_SCANCODE_PAGEUP, Code::PageUp},          {SDL_SCANCODE_DOWN, Code::ArrowDown},
    {SDL_SCANCODE_LEFT, Code::ArrowLeft},         {SDL_SCANCODE_RIGHT, Code::ArrowRight},
    {SDL_SCANCODE_UP, Code::ArrowUp},             {SDL_SCANCODE_NUMLOCKCLEAR, Code::NumLock},
    {SDL_SCANCODE_KP_0, Code::Numpad0},           {SDL_SCANCODE_KP_PLUS, Code::NumpadAdd},
    {SDL_SCANCODE_KP_COMMA, Code::NumpadComma},   {SDL_SCANCODE_KP_PERIOD, Code::NumpadDecimal},
    {SDL_SCANCODE_KP_DIVIDE, Code::NumpadDivide}, {SDL_SCANCODE_KP_ENTER, Code::NumpadEnter},
    {SDL_SCANCODE_KP_EQUALS, Code::NumpadEqual},  {SDL_SCANCODE_KP_MULTIPLY, Code::NumpadMultiply},
    {SDL_SCANCODE_KP_MINUS, Code::NumpadSubtract}, {SDL_SCANCODE_CLEAR, Code::NumpadClear},
    {SDL_SCANCODE_ESCAPE, Code::Escape},          {SDL_SCANCODE_PRINTSCREEN, Code::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, Code::ScrollLock},  {SDL_SCANCODE_PAUSE, Code::Pause},
    {SDL_SCANCODE_VOLUMEDOWN, Code::AudioVolumeDown}, {SDL_SCANCODE_MUTE, Code::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, Code::AudioVolumeUp}, {SDL_SCANCODE_LANG1, Code::Lang1},
    {SDL_SCANCODE_LANG2, Code::Lang2},
};

constexpr std::pair<SDL_KeyCode, const char*> NAMED[] = {
    {SDLK_RETURN, "Enter"},      {SDLK_KP_ENTER, "Enter"},    {SDLK_TAB, "Tab"},
    {SDLK_ESCAPE, "Escape"},     {SDLK_BACKSPACE, "Backspace"}, {SDLK_DELETE, "Delete"},
    {SDLK_INSERT, "Insert"},     {SDLK_HOME, "Home"},         {SDLK_END, "End"},
    {SDLK_PAGEUP, "PageUp"},     {SDLK_PAGEDOWN, "PageDown"}, {SDLK_LEFT, "ArrowLeft"},
    {SDLK_RIGHT, "ArrowRight"},  {SDLK_UP, "ArrowUp"},        {SDLK_DOWN, "ArrowDown"},
    {SDLK_APPLICATION, "ContextMenu"}, {SDLK_PRINTSCREEN, "PrintScreen"}, {SDLK_SCROLLLOCK, "ScrollLock"},
    {SDLK_PAUSE, "Pause"},       {SDLK_SPACE, "Space"},       {SDLK_LSHIFT, "Shift"},
    {SDLK_RSHIFT, "Shift"},      {SDLK_LCTRL, "Control"},     {SDLK_RCTRL, "Control"},
    {SDLK_LALT, "Alt"},          {SDLK_RALT, "Alt"},          {SDLK_LGUI, "Meta"},
    {SDLK_RGUI, "Meta"},         {SDLK_CAPSLOCK, "CapsLock"}, {SDLK_NUMLOCKCLEAR, "NumLock"},
    {SDLK_F1, "F1"},   {SDLK_F2, "F2"},   {SDLK_F3, "F3"},   {SDLK_F4, "F4"},   {SDLK_F5, "F5"},
    {SDLK_F6, "F6"},   {SDLK_F7, "F7"},   {SDLK_F8, "F8"},   {SDLK_F9, "F9"},   {SDLK_F10, "F10"},
    {SDLK_F11, "F11"}, {SDLK_F12, "F12"}, {SDLK_F13, "F13"}, {SDLK_F14, "F14"}, {SDLK_F15, "F15"},
    {SDLK_F16, "F16"}, {SDLK_F17, "F17"}, {SDLK_F18, "F18"}, {SDLK_F19, "F19"}, {SDLK_F20, "F20"},
    {SDLK_F21, "F21"}, {SDLK_F22, "F22"}, {SDLK_F23, "F23"}, {SDLK_F24, "F24"},
};

}  // namespace

Code code_of_scancode(std::int32_t scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return static_cast<Code>(static_cast<int>(Code::KeyA) + (scancode - SDL_SCANCODE_A));
  // SDL numbers the digit row 1 to 9, then 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return static_cast<Code>(static_cast<int>(Code::Digit1) + (scancode - SDL_SCANCODE_1));
  if (scancode == SDL_SCANCODE_0) return Code::Digit0;
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return static_cast<Code>(static_cast<int>(Code::Numpad1) + (scancode - SDL_SCANCODE_KP_1));
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return static_cast<Code>(static_cast<int>(Code::F1) + (scancode - SDL_SCANCODE_F1));
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
    return static_cast<Code>(static_cast<int>(Code::F13) + (scancode - SDL_SCANCODE_F13));
  for (const auto& [sdl, code] : SCANCODES)
    if (sdl == scancode) return code;
  return Code::Unidentified;
}

LogicalKey logical_of_keycode(std::int32_t keycode) {
  for (const auto& [sdl, name] : NAMED)
    if (sdl == keycode) return LogicalKey::named(name);
  // Printable keycodes are their own code point.
  if ((keycode & SDLK_SCANCODE_MASK) == 0 && keycode > 32 && keycode != 127 && keycode <= 0x10FFFF)
    return LogicalKey::character(base::utf8::encode(static_cast<char32_t>(keycode)));
  return LogicalKey::unidentified();
}

std::uint32_t mod_bits(std::uint16_t sdl_mod) {
  std::uint32_t bits = 0;
  if (sdl_mod & KMOD_SHIFT) bits |= MOD_SHIFT;
  if (sdl_mod & KMOD_CTRL) bits |= MOD_CONTROL;
  if (sdl_mod & KMOD_ALT) bits |= MOD_OPTION;
  if (sdl_mod & KMOD_GUI) bits |= MOD_COMMAND;
  return bits;
}

}  // namespace platform::ui::sdl
