#include <veda/tooling/shortcuts/parse.hpp>

#include <base/panic.hpp>
#include <base/utf8.hpp>
#include <dudo_veru/keys.hpp>
#include <platform/input_sources.hpp>
#include <platform/key_names.hpp>
#include <platform/screens.hpp>
#include <platform/ui/keys.hpp>
#include <veda/tooling/input/key_table.hpp>

#include <array>
#include <atomic>

namespace veda::shortcuts {

std::string ShortcutError::message() const {
  switch (kind) {
    case Kind::AlreadyRegistered:
      return "shortcut is already registered";
    case Kind::Unsupported:
      return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator:
      return "invalid accelerator: " + text;
    case Kind::AppNotRunning:
      return "the shortcut's app is not running";
    case Kind::UnknownRegistration:
      return "unknown shortcut registration";
    case Kind::PermissionDeclined:
      return "shortcut permission was declined";
    case Kind::Backend:
      return "shortcut backend: " + text;
  }
  return {};
}

}  // namespace veda::shortcuts

namespace veda::shortcuts::parse {

namespace {

namespace kt = veda::input::key_table;
using veda::input::chord::ChordMod;

struct Row {
  std::string_view name;
  std::string_view code;
  int keycode;  // -1: none
};

constexpr Row ROWS[KEY_COUNT] = {
    {"a", "KeyA", 0}, {"b", "KeyB", 11}, {"c", "KeyC", 8}, {"d", "KeyD", 2}, {"e", "KeyE", 14},
    {"f", "KeyF", 3}, {"g", "KeyG", 5}, {"h", "KeyH", 4}, {"i", "KeyI", 34}, {"j", "KeyJ", 38},
    {"k", "KeyK", 40}, {"l", "KeyL", 37}, {"m", "KeyM", 46}, {"n", "KeyN", 45}, {"o", "KeyO", 31},
    {"p", "KeyP", 35}, {"q", "KeyQ", 12}, {"r", "KeyR", 15}, {"s", "KeyS", 1}, {"t", "KeyT", 17},
    {"u", "KeyU", 32}, {"v", "KeyV", 9}, {"w", "KeyW", 13}, {"x", "KeyX", 7}, {"y", "KeyY", 16},
    {"z", "KeyZ", 6},
    {"0", "Digit0", 29}, {"1", "Digit1", 18}, {"2", "Digit2", 19}, {"3", "Digit3", 20}, {"4", "Digit4", 21},
    {"5", "Digit5", 23}, {"6", "Digit6", 22}, {"7", "Digit7", 26}, {"8", "Digit8", 28}, {"9", "Digit9", 25},
    {"f1", "F1", 122}, {"f2", "F2", 120}, {"f3", "F3", 99}, {"f4", "F4", 118}, {"f5", "F5", 96},
    {"f6", "F6", 97}, {"f7", "F7", 98}, {"f8", "F8", 100}, {"f9", "F9", 101}, {"f10", "F10", 109},
    {"f11", "F11", 103}, {"f12", "F12", 111}, {"f13", "F13", 105}, {"f14", "F14", 107}, {"f15", "F15", 113},
    {"f16", "F16", 106}, {"f17", "F17", 64}, {"f18", "F18", 79}, {"f19", "F19", 80}, {"f20", "F20", 90},
    {"f21", "F21", -1}, {"f22", "F22", -1}, {"f23", "F23", -1}, {"f24", "F24", -1},
    {"escape", "Escape", 53}, {"enter", "Enter", 36}, {"space", "Space", 49}, {"tab", "Tab", 48},
    {"backspace", "Backspace", 51}, {"delete", "Delete", 117}, {"insert", "Insert", 114}, {"home", "Home", 115},
    {"end", "End", 119}, {"pageup", "PageUp", 116}, {"pagedown", "PageDown", 121}, {"left", "ArrowLeft", 123},
    {"right", "ArrowRight", 124}, {"up", "ArrowUp", 126}, {"down", "ArrowDown", 125},
    {"minus", "Minus", 27}, {"equal", "Equal", 24}, {"comma", "Comma", 43}, {"period", "Period", 47},
    {"slash", "Slash", 44}, {"semicolon", "Semicolon", 41}, {"quote", "Quote", 39},
    {"bracketleft", "BracketLeft", 33}, {"bracketright", "BracketRight", 30}, {"backslash", "Backslash", 42},
    {"backquote", "Backquote", 50},
};
// Rows before this one are letters and digits, whose label the layout may give.
constexpr std::uint8_t FIRST_FUNCTION_ROW = 36;
constexpr std::uint8_t FIRST_PUNCTUATION_ROW = 75;

std::atomic<platform::tis::InputSources*> SOURCES{nullptr};

const Row& row(std::uint8_t key) {
  if (key >= KEY_COUNT) base::panic("validated physical shortcut key");
  return ROWS[key];
}

// The bit set and the bit that detects a repeat.
std::optional<std::pair<std::uint8_t, std::uint8_t>> modifier(std::string_view word, bool primary_is_control) {
  const auto mod = kt::modifier_named(word);
  if (!mod) return std::nullopt;
  switch (*mod) {
    case ChordMod::Ctrl:
      return std::pair{CONTROL, CONTROL};
    case ChordMod::Alt:
      return std::pair{OPTION, OPTION};
    case ChordMod::Shift:
      return std::pair{SHIFT, SHIFT};
    case ChordMod::Super:
      return std::pair{COMMAND, COMMAND};
    case ChordMod::Primary:
      return std::pair{primary_is_control ? CONTROL : COMMAND, std::uint8_t{16}};
  }
  return std::nullopt;
}

std::string key_word(const std::string& piece) {
  if (piece == "plus") return "equal";
  if (piece == "spacebar") return "space";
  if (piece == "numpadenter") return "enter";
  if (const auto* named = kt::named_by_alias(piece)) return std::string(named->aliases.front());
  if (const auto p = kt::punctuation_name(piece)) return std::string(*p);
  if (piece.size() == 4 && piece.starts_with("key") && piece[3] >= 'a' && piece[3] <= 'z') return piece.substr(3);
  if (piece.size() == 6 && piece.starts_with("digit") && piece[5] >= '0' && piece[5] <= '9') return piece.substr(5);
  return piece;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string> from_utf16(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    out += base::utf8::encode(c);
  }
  return out;
}

// The character the current layout gives the key, or none.
std::optional<std::string> layout_label(std::uint8_t key, std::uint8_t mods) {
  auto* sources = SOURCES.load();
  if (sources == nullptr || !platform::screens::is_process_main_thread()) return std::nullopt;
  const int code = row(key).keycode;
  if (code < 0) return std::nullopt;
  const platform::tis::SourceRef source = sources->copy_current_keyboard_layout_input_source();
  if (source == 0) return std::nullopt;
  std::optional<std::string> out;
  if (auto data = sources->unicode_key_layout_data(source); data && *data) {
    std::uint32_t both = 0;
    if (mods & COMMAND) both |= platform::tis::MODIFIER_STATE_COMMAND;
    if (mods & CONTROL) both |= platform::tis::MODIFIER_STATE_CONTROL;
    const std::uint32_t states[3] = {both, platform::tis::MODIFIER_STATE_COMMAND, 0};
    const std::uint32_t type = sources->keyboard_type();
    for (std::size_t i = 0; i < 3 && !out; ++i) {
      std::uint32_t dead = 0;
      const auto r = sources->key_translate(**data, static_cast<std::uint16_t>(code), platform::tis::KEY_ACTION_DISPLAY,
                                            states[i], type, platform::tis::TRANSLATE_NO_DEAD_KEYS, dead, 16);
      if (r.status != 0 || r.length == 0 || r.length > 16 || r.units.size() != r.length) continue;
      auto text = from_utf16(r.units);
      if (!text || text->empty()) continue;
      bool printable = true;
      for (std::size_t at = 0; at < text->size();) {
        char32_t c = 0;
        const std::size_t len = base::utf8::decode(*text, at, c);
        if (len == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          printable = false;
          break;
        }
        at += len;
      }
      if (printable) out = std::move(*text);
    }
  }
  sources->release(source);
  return out;
}

std::vector<std::string> labels(const Shortcut& s, bool use_layout) {
  namespace names = ::platform::key_names;
  std::vector<std::string> out;
  if (s.mods & CONTROL) out.emplace_back(names::modifier(names::Modifier::Control));
  if (s.mods & OPTION) out.emplace_back(names::modifier(names::Modifier::Option));
  if (s.mods & SHIFT) out.emplace_back(names::modifier(names::Modifier::Shift));
  if (s.mods & COMMAND) out.emplace_back(names::modifier(names::Modifier::Command));
  const std::string_view name = row(s.key).name;
  if (auto named = kt::shortcut_named_label(name)) {
    out.emplace_back(names::key(*named));
    return out;
  }
  std::optional<std::string> label;
  if (use_layout && s.key < FIRST_FUNCTION_ROW) label = layout_label(s.key, s.mods);
  if (use_layout && s.key >= FIRST_PUNCTUATION_ROW) label = layout_label(s.key, s.mods);
  if (!label) {
    if (const auto p = kt::punctuation_symbol(name))
      label = std::string(*p);
    else
      label = std::string(name);
  }
  out.push_back(kt::capital_keycap(*label));
  return out;
}

}  // namespace

std::string_view key_name(std::uint8_t key) { return row(key).name; }
std::string_view key_code_name(std::uint8_t key) { return row(key).code; }

bool Shortcut::is_function_key() const {
  const std::string_view name = key_name(key);
  return name.size() >= 2 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9';
}

std::optional<std::uint8_t> key_named(std::string_view name) {
  for (std::uint8_t i = 0; i < KEY_COUNT; ++i)
    if (ROWS[i].name == name) return i;
  return std::nullopt;
}

std::optional<std::uint16_t> keycode(std::uint8_t key) {
  const int code = row(key).keycode;
  if (code < 0) return std::nullopt;
  return static_cast<std::uint16_t>(code);
}

void set_input_sources(platform::tis::InputSources* sources) { SOURCES.store(sources); }

std::expected<Shortcut, ShortcutError> Shortcut::parse_on(std::string_view text, bool primary_is_control) {
  const auto fail = [&] { return std::unexpected(ShortcutError::invalid_accelerator(std::string(text))); };
  std::uint8_t mods = 0, seen = 0;
  std::optional<std::uint8_t> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string piece(trim(raw));
    for (char& c : piece)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (piece.empty()) return fail();
    if (const auto m = modifier(piece, primary_is_control)) {
      if (key || (seen & m->second)) return fail();
      seen |= m->second;
      mods |= m->first;
    } else {
      if (key) return fail();
      key = key_named(key_word(piece));
      if (!key) return fail();
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return fail();
  return Shortcut{*key, mods};
}

std::expected<Shortcut, ShortcutError> Shortcut::from_physical_key(std::uint8_t code, const dudo_veru::keys::Mods& m) {
  const std::string_view name = platform::ui::code_name(static_cast<platform::ui::Code>(code));
  std::optional<std::uint8_t> key;
  for (std::uint8_t i = 0; i < KEY_COUNT; ++i)
    if (ROWS[i].code == name) key = i;
  if (!key) return std::unexpected(ShortcutError::invalid_accelerator(std::string(name)));
  std::uint8_t mods = 0;
  if (m.ctrl) mods |= CONTROL;
  if (m.alt) mods |= OPTION;
  if (m.shift) mods |= SHIFT;
  if (m.cmd || m.logo) mods |= COMMAND;
  return Shortcut{*key, mods};
}

std::string Shortcut::to_string() const {
  std::string out;
  if (mods & CONTROL) out += "ctrl+";
  if (mods & OPTION) out += "alt+";
  if (mods & SHIFT) out += "shift+";
  if (mods & COMMAND) out += "super+";
  out += row(key).name;
  return out;
}

std::vector<std::string> Shortcut::keycaps() const { return labels(*this, true); }
std::vector<std::string> Shortcut::menu_keycaps() const { return labels(*this, false); }

}  // namespace veda::shortcuts::parse
