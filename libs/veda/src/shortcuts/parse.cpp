#include <veda/shortcuts/parse.hpp>

#include <base/panic.hpp>
#include <veda/input/key_table.hpp>

#include <array>

namespace veda::shortcuts {

std::string ShortcutError::message() const {
  switch (kind) {
    case Kind::AlreadyRegistered: return "shortcut is already registered";
    case Kind::Unsupported: return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator: return "invalid accelerator: " + detail;
    case Kind::AppNotRunning: return "the shortcut's app is not running";
    case Kind::UnknownRegistration: return "unknown shortcut registration";
    case Kind::PermissionDeclined: return "shortcut permission was declined";
    case Kind::Backend: return "shortcut backend: " + detail;
  }
  return {};
}

}  // namespace veda::shortcuts

namespace veda::shortcuts::parse {
namespace {

struct Row {
  std::string_view name;
  std::string_view code;  // W3C UI Events code
};

constexpr std::array<Row, KEY_COUNT> ROWS = {{
    {"a", "KeyA"}, {"b", "KeyB"}, {"c", "KeyC"}, {"d", "KeyD"}, {"e", "KeyE"}, {"f", "KeyF"},
    {"g", "KeyG"}, {"h", "KeyH"}, {"i", "KeyI"}, {"j", "KeyJ"}, {"k", "KeyK"}, {"l", "KeyL"},
    {"m", "KeyM"}, {"n", "KeyN"}, {"o", "KeyO"}, {"p", "KeyP"}, {"q", "KeyQ"}, {"r", "KeyR"},
    {"s", "KeyS"}, {"t", "KeyT"}, {"u", "KeyU"}, {"v", "KeyV"}, {"w", "KeyW"}, {"x", "KeyX"},
    {"y", "KeyY"}, {"z", "KeyZ"},
    {"0", "Digit0"}, {"1", "Digit1"}, {"2", "Digit2"}, {"3", "Digit3"}, {"4", "Digit4"},
    {"5", "Digit5"}, {"6", "Digit6"}, {"7", "Digit7"}, {"8", "Digit8"}, {"9", "Digit9"},
    {"f1", "F1"}, {"f2", "F2"}, {"f3", "F3"}, {"f4", "F4"}, {"f5", "F5"}, {"f6", "F6"},
    {"f7", "F7"}, {"f8", "F8"}, {"f9", "F9"}, {"f10", "F10"}, {"f11", "F11"}, {"f12", "F12"},
    {"f13", "F13"}, {"f14", "F14"}, {"f15", "F15"}, {"f16", "F16"}, {"f17", "F17"}, {"f18", "F18"},
    {"f19", "F19"}, {"f20", "F20"}, {"f21", "F21"}, {"f22", "F22"}, {"f23", "F23"}, {"f24", "F24"},
    {"escape", "Escape"}, {"enter", "Enter"}, {"space", "Space"}, {"tab", "Tab"},
    {"backspace", "Backspace"}, {"delete", "Delete"}, {"insert", "Insert"}, {"home", "Home"},
    {"end", "End"}, {"pageup", "PageUp"}, {"pagedown", "PageDown"}, {"left", "ArrowLeft"},
    {"right", "ArrowRight"}, {"up", "ArrowUp"}, {"down", "ArrowDown"},
    {"minus", "Minus"}, {"equal", "Equal"}, {"comma", "Comma"}, {"period", "Period"},
    {"slash", "Slash"}, {"semicolon", "Semicolon"}, {"quote", "Quote"},
    {"bracketleft", "BracketLeft"}, {"bracketright", "BracketRight"}, {"backslash", "Backslash"},
    {"backquote", "Backquote"},
}};

constexpr std::uint8_t FIRST_FUNCTION = 36;

std::string trim_lower(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string resolve_key_name(const std::string& piece) {
  if (piece == "plus") return "equal";
  if (piece == "spacebar") return "space";
  if (piece == "numpadenter") return "enter";
  if (const auto* named = input::key_table::named_by_alias(piece)) return std::string(named->aliases.front());
  if (const auto p = input::key_table::punctuation_name(piece)) return std::string(*p);
  if (piece.size() == 4 && piece.starts_with("key") && piece[3] >= 'a' && piece[3] <= 'z') return piece.substr(3);
  if (piece.size() == 6 && piece.starts_with("digit") && piece[5] >= '0' && piece[5] <= '9') return piece.substr(5);
  return piece;
}

}  // namespace

std::optional<std::uint8_t> key_row(std::string_view name) {
  for (std::uint8_t i = 0; i < KEY_COUNT; ++i)
    if (ROWS[i].name == name) return i;
  return std::nullopt;
}

std::expected<Shortcut, ShortcutError> Shortcut::parse_on(std::string_view text, bool control_primary) {
  const auto fail = [&] { return std::unexpected(ShortcutError::invalid(std::string(text))); };
  std::uint8_t mods = 0;
  std::uint8_t seen = 0;
  std::optional<std::uint8_t> key;
  std::size_t at = 0;
  while (true) {
    const std::size_t plus = text.find('+', at);
    const std::string piece = trim_lower(text.substr(at, plus == std::string_view::npos ? text.npos : plus - at));
    if (piece.empty()) return fail();
    if (const auto mod = input::key_table::modifier_named(piece)) {
      if (key) return fail();
      std::uint8_t bit = 0;
      std::uint8_t repeat = 0;
      switch (*mod) {
        case input::chord::ChordMod::Ctrl: bit = repeat = CONTROL; break;
        case input::chord::ChordMod::Alt: bit = repeat = OPTION; break;
        case input::chord::ChordMod::Shift: bit = repeat = SHIFT; break;
        case input::chord::ChordMod::Super: bit = repeat = COMMAND; break;
        case input::chord::ChordMod::Primary:
          bit = control_primary ? CONTROL : COMMAND;
          repeat = 16;
          break;
      }
      if (seen & repeat) return fail();
      seen |= repeat;
      mods |= bit;
    } else {
      if (key) return fail();
      key = key_row(resolve_key_name(piece));
      if (!key) return fail();
    }
    if (plus == std::string_view::npos) break;
    at = plus + 1;
  }
  if (!key) return fail();
  return Shortcut{*key, mods};
}

std::expected<Shortcut, ShortcutError> Shortcut::from_physical_key(std::string_view code, bool ctrl, bool alt,
                                                                   bool shift, bool cmd) {
  for (std::uint8_t i = 0; i < KEY_COUNT; ++i)
    if (ROWS[i].code == code) {
      const auto mods = static_cast<std::uint8_t>((ctrl ? CONTROL : 0) | (alt ? OPTION : 0) | (shift ? SHIFT : 0) |
                                                  (cmd ? COMMAND : 0));
      return Shortcut{i, mods};
    }
  return std::unexpected(ShortcutError::invalid(std::string(code)));
}

std::string_view Shortcut::key_name() const {
  if (key >= KEY_COUNT) base::panic("validated physical shortcut key");
  return ROWS[key].name;
}

bool Shortcut::is_function_key() const { return key >= FIRST_FUNCTION && key < FIRST_FUNCTION + 24; }

std::string Shortcut::text() const {
  std::string out;
  if (mods & CONTROL) out += "ctrl+";
  if (mods & OPTION) out += "alt+";
  if (mods & SHIFT) out += "shift+";
  if (mods & COMMAND) out += "super+";
  out += key_name();
  return out;
}

std::vector<std::string> Shortcut::menu_keycaps() const {
  std::vector<std::string> out;
  if (mods & CONTROL) out.emplace_back("⌃");
  if (mods & OPTION) out.emplace_back("⌥");
  if (mods & SHIFT) out.emplace_back("⇧");
  if (mods & COMMAND) out.emplace_back("⌘");
  const std::string_view name = key_name();
  std::string label;
  if (const auto named = input::key_table::shortcut_named_label(name))
    label = *named;
  else if (const auto symbol = input::key_table::punctuation_symbol(name))
    label = std::string(*symbol);
  else
    label = std::string(name);
  out.push_back(input::key_table::capital_keycap(label));
  return out;
}

}  // namespace veda::shortcuts::parse
