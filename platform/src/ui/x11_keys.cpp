#include "x11_keys.hpp"

#include <X11/XKBlib.h>

#include <cstring>

namespace platform::ui::x11 {
namespace {

constexpr KeyRow ROWS[] = {
    {Code::Backquote, "TLDE", 0x32},     {Code::Backslash, "BKSL", 0x2A},
    {Code::BracketLeft, "AD11", 0x21},   {Code::BracketRight, "AD12", 0x1E},
    {Code::Comma, "AB08", 0x2B},         {Code::Digit0, "AE10", 0x1D},
    {Code::Digit1, "AE01", 0x12},        {Code::Digit2, "AE02", 0x13},
    {Code::Digit3, "AE03", 0x14},        {Code::Digit4, "AE04", 0x15},
    {Code::Digit5, "AE05", 0x17},        {Code::Digit6, "AE06", 0x16},
    {Code::Digit7, "AE07", 0x1A},        {Code::Digit8, "AE08", 0x1C},
    {Code::Digit9, "AE09", 0x19},        {Code::Equal, "AE12", 0x18},
    {Code::IntlBackslash, "LSGT", 0x0A}, {Code::IntlRo, "AB11", 0x5E},
    {Code::IntlYen, "AE13", 0x5D},       {Code::KeyA, "AC01", 0x00},
    {Code::KeyB, "AB05", 0x0B},          {Code::KeyC, "AB03", 0x08},
    {Code::KeyD, "AC03", 0x02},          {Code::KeyE, "AD03", 0x0E},
    {Code::KeyF, "AC04", 0x03},          {Code::KeyG, "AC05", 0x05},
    {Code::KeyH, "AC06", 0x04},          {Code::KeyI, "AD08", 0x22},
    {Code::KeyJ, "AC07", 0x26},          {Code::KeyK, "AC08", 0x28},
    {Code::KeyL, "AC09", 0x25},          {Code::KeyM, "AB07", 0x2E},
    {Code::KeyN, "AB06", 0x2D},          {Code::KeyO, "AD09", 0x1F},
    {Code::KeyP, "AD10", 0x23},          {Code::KeyQ, "AD01", 0x0C},
    {Code::KeyR, "AD04", 0x0F},          {Code::KeyS, "AC02", 0x01},
    {Code::KeyT, "AD05", 0x11},          {Code::KeyU, "AD07", 0x20},
    {Code::KeyV, "AB04", 0x09},          {Code::KeyW, "AD02", 0x0D},
    {Code::KeyX, "AB02", 0x07},          {Code::KeyY, "AD06", 0x10},
    {Code::KeyZ, "AB01", 0x06},          {Code::Minus, "AE11", 0x1B},
    {Code::Period, "AB09", 0x2F},        {Code::Quote, "AC11", 0x27},
    {Code::Semicolon, "AC10", 0x29},     {Code::Slash, "AB10", 0x2C},
    {Code::AltLeft, "LALT", 0x3A},       {Code::AltRight, "RALT", 0x3D},
    {Code::Backspace, "BKSP", 0x33},     {Code::CapsLock, "CAPS", 0x39},
    {Code::ContextMenu, "COMP", 0x6E},   {Code::ControlLeft, "LCTL", 0x3B},
    {Code::ControlRight, "RCTL", 0x3E},  {Code::Enter, "RTRN", 0x24},
    {Code::MetaLeft, "LWIN", 0x37},      {Code::MetaRight, "RWIN", 0x36},
    {Code::ShiftLeft, "LFSH", 0x38},     {Code::ShiftRight, "RTSH", 0x3C},
    {Code::Space, "SPCE", 0x31},         {Code::Tab, "TAB", 0x30},
    {Code::Delete, "DELE", 0x75},        {Code::End, "END", 0x77},
    {Code::Home, "HOME", 0x73},          {Code::Insert, "INS", 0x72},
    {Code::PageDown, "PGDN", 0x79},      {Code::PageUp, "PGUP", 0x74},
    {Code::ArrowDown, "DOWN", 0x7D},     {Code::ArrowLeft, "LEFT", 0x7B},
    {Code::ArrowRight, "RGHT", 0x7C},    {Code::ArrowUp, "UP", 0x7E},
    {Code::NumLock, "NMLK", 0x47},       {Code::Numpad0, "KP0", 0x52},
    {Code::Numpad1, "KP1", 0x53},        {Code::Numpad2, "KP2", 0x54},
    {Code::Numpad3, "KP3", 0x55},        {Code::Numpad4, "KP4", 0x56},
    {Code::Numpad5, "KP5", 0x57},        {Code::Numpad6, "KP6", 0x58},
    {Code::Numpad7, "KP7", 0x59},        {Code::Numpad8, "KP8", 0x5B},
    {Code::Numpad9, "KP9", 0x5C},        {Code::NumpadAdd, "KPAD", 0x45},
    {Code::NumpadComma, "KPCO", 0x5F},   {Code::NumpadDecimal, "KPDL", 0x41},
    {Code::NumpadDivide, "KPDV", 0x4B},  {Code::NumpadEnter, "KPEN", 0x4C},
    {Code::NumpadEqual, "KPEQ", 0x51},   {Code::NumpadMultiply, "KPMU", 0x43},
    {Code::NumpadSubtract, "KPSU", 0x4E}, {Code::Escape, "ESC", 0x35},
    {Code::F1, "FK01", 0x7A},            {Code::F2, "FK02", 0x78},
    {Code::F3, "FK03", 0x63},            {Code::F4, "FK04", 0x76},
    {Code::F5, "FK05", 0x60},            {Code::F6, "FK06", 0x61},
    {Code::F7, "FK07", 0x62},            {Code::F8, "FK08", 0x64},
    {Code::F9, "FK09", 0x65},            {Code::F10, "FK10", 0x6D},
    {Code::F11, "FK11", 0x67},           {Code::F12, "FK12", 0x6F},
    {Code::F13, "FK13", 0x69},           {Code::F14, "FK14", 0x6B},
    {Code::F15, "FK15", 0x71},           {Code::F16, "FK16", 0x6A},
    {Code::F17, "FK17", 0x40},           {Code::F18, "FK18", 0x4F},
    {Code::F19, "FK19", 0x50},           {Code::F20, "FK20", 0x5A},
    {Code::AudioVolumeDown, "VOL-", 0x49}, {Code::AudioVolumeMute, "MUTE", 0x4A},
    {Code::AudioVolumeUp, "VOL+", 0x48}, {Code::Lang1, "HNGL", 0x68},
    {Code::Lang2, "HJCV", 0x66},
};

}  // namespace

std::optional<KeyRow> row_of_xkb_name(std::string_view name) {
  for (const KeyRow& row : ROWS)
    if (row.xkb == name) return row;
  return std::nullopt;
}

KeyMap read_key_map(::Display* display) {
  KeyMap map;
  map.mac_of.fill(NO_MAC_KEY);
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (xkb == nullptr) return map;
  if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr && xkb->names->keys != nullptr) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && code < 256; ++code) {
      const char* raw = xkb->names->keys[code].name;
      const std::string_view name(raw, strnlen(raw, XkbKeyNameLength));
      const auto row = row_of_xkb_name(name);
      if (!row || row->mac >= MAC_KEY_COUNT) continue;
      map.mac_of[static_cast<std::size_t>(code)] = row->mac;
      // The first keycode of a name wins, as servers list the primary one first.
      if (map.x_of[row->mac] == 0) map.x_of[row->mac] = static_cast<std::uint8_t>(code);
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return map;
}

}  // namespace platform::ui::x11
