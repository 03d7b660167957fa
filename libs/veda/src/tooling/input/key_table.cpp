#include <veda/tooling/input/key_table.hpp>

#include <base/utf8.hpp>

#include <unicode/uchar.h>

#include <array>

namespace veda::input {
namespace chord {
namespace {

constexpr std::string_view PRIMARY_WORDS[] = {"mod", "primary"};
constexpr std::string_view CTRL_WORDS[] = {"ctrl", "control"};
constexpr std::string_view ALT_WORDS[] = {"alt", "option", "opt"};
constexpr std::string_view SHIFT_WORDS[] = {"shift"};
constexpr std::string_view SUPER_WORDS[] = {"super", "cmd", "command", "meta", "win", "logo"};

const ChordModSpec SPECS[] = {
    {ChordMod::Primary, PRIMARY_WORDS, "⌘", "Ctrl"},
    {ChordMod::Ctrl, CTRL_WORDS, "⌃", "Ctrl"},
    {ChordMod::Alt, ALT_WORDS, "⌥", "Alt"},
    {ChordMod::Shift, SHIFT_WORDS, "⇧", "Shift"},
    {ChordMod::Super, SUPER_WORDS, "⌘", "Super"},
};

}  // namespace

const ChordModSpec& spec(ChordMod mod) { return SPECS[static_cast<std::uint8_t>(mod)]; }

}  // namespace chord

namespace key_table {
namespace {

using K = Key;

constexpr std::string_view A_ENTER[] = {"enter", "return"};
constexpr std::string_view A_TAB[] = {"tab"};
constexpr std::string_view A_ESCAPE[] = {"escape", "esc"};
constexpr std::string_view A_BACKSPACE[] = {"backspace"};
constexpr std::string_view A_DELETE[] = {"delete", "del"};
constexpr std::string_view A_INSERT[] = {"insert", "ins"};
constexpr std::string_view A_HOME[] = {"home"};
constexpr std::string_view A_END[] = {"end"};
constexpr std::string_view A_PAGEUP[] = {"pageup", "pgup"};
constexpr std::string_view A_PAGEDOWN[] = {"pagedown", "pgdn"};
constexpr std::string_view A_LEFT[] = {"left", "arrowleft"};
constexpr std::string_view A_RIGHT[] = {"right", "arrowright"};
constexpr std::string_view A_UP[] = {"up", "arrowup"};
constexpr std::string_view A_DOWN[] = {"down", "arrowdown"};
constexpr std::string_view A_MENU[] = {"contextmenu", "menu"};
constexpr std::string_view A_PRINT[] = {"printscreen", "prtsc"};
constexpr std::string_view A_SCROLL[] = {"scrolllock"};
constexpr std::string_view A_PAUSE[] = {"pause", "break"};

const NamedKey ROWS[] = {
    {K{K::Enter{}}, "Enter", "Enter", A_ENTER, "↩"},
    {K{K::Tab{}}, "Tab", "Tab", A_TAB, "⇥"},
    {K{K::Escape{}}, "Escape", "Escape", A_ESCAPE, "⎋"},
    {K{K::Backspace{}}, "Backspace", "Backspace", A_BACKSPACE, "⌫"},
    {K{K::Delete{}}, "Delete", "Delete", A_DELETE, "⌦"},
    {K{K::Insert{}}, "Insert", "Insert", A_INSERT, "Insert"},
    {K{K::Home{}}, "Home", "Home", A_HOME, "↖"},
    {K{K::End{}}, "End", "End", A_END, "↘"},
    {K{K::PageUp{}}, "PageUp", "PageUp", A_PAGEUP, "⇞"},
    {K{K::PageDown{}}, "PageDown", "PageDown", A_PAGEDOWN, "⇟"},
    {K{K::Left{}}, "ArrowLeft", "Left", A_LEFT, "←"},
    {K{K::Right{}}, "ArrowRight", "Right", A_RIGHT, "→"},
    {K{K::Up{}}, "ArrowUp", "Up", A_UP, "↑"},
    {K{K::Down{}}, "ArrowDown", "Down", A_DOWN, "↓"},
    {K{K::ContextMenu{}}, "ContextMenu", "ContextMenu", A_MENU, "Menu"},
    {K{K::PrintScreen{}}, "PrintScreen", "PrintScreen", A_PRINT, "Print Screen"},
    {K{K::ScrollLock{}}, "ScrollLock", "ScrollLock", A_SCROLL, "Scroll Lock"},
    {K{K::Pause{}}, "Pause", "Pause", A_PAUSE, "Pause"},
};

constexpr std::pair<std::string_view, std::string_view> PUNCTUATION[] = {
    {"'", "quote"},     {",", "comma"},       {"-", "minus"},     {".", "period"},
    {"/", "slash"},     {";", "semicolon"},   {"=", "equal"},     {"[", "bracketleft"},
    {"\\", "backslash"}, {"]", "bracketright"}, {"`", "backquote"},
};

Key text_key(std::string_view s) { return Key{Key::Text{dudo_veru::Wiped(s)}}; }

}  // namespace

std::span<const NamedKey> named_keys() { return ROWS; }

std::optional<Key> key_from_window_system(std::string_view name) {
  if (name == "Space") return text_key(" ");
  if (const auto f = parse_function_key(name, 'F')) return Key{Key::Function{*f}};
  for (const auto& row : ROWS)
    if (row.name == name) return row.key;
  return std::nullopt;
}

std::optional<std::uint8_t> parse_function_key(std::string_view s, char prefix) {
  if (s.size() < 2 || s.size() > 3 || s[0] != prefix) return std::nullopt;
  unsigned n = 0;
  for (const char c : s.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (s[1] == '0' || n < 1 || n > 24) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

std::optional<Key> named_key_from_str(std::string_view s) {
  if (const auto f = parse_function_key(s, 'F')) return Key{Key::Function{*f}};
  for (const auto& row : ROWS)
    if (row.name == s || row.second_name == s) return row.key;
  return std::nullopt;
}

const NamedKey* named_by_alias(std::string_view s) {
  for (const auto& row : ROWS)
    for (const auto alias : row.aliases)
      if (alias == s) return &row;
  return nullptr;
}

std::optional<ChordMod> modifier_named(std::string_view s) {
  for (std::uint8_t i = 0; i < 5; ++i) {
    const auto& row = chord::spec(static_cast<ChordMod>(i));
    for (const auto word : row.words)
      if (word == s) return row.mod;
  }
  return std::nullopt;
}

std::optional<std::string_view> punctuation_name(std::string_view s) {
  for (const auto& [symbol, name] : PUNCTUATION)
    if (symbol == s) return name;
  return std::nullopt;
}

std::optional<std::string_view> punctuation_symbol(std::string_view name) {
  for (const auto& [symbol, n] : PUNCTUATION)
    if (n == name) return symbol;
  return std::nullopt;
}

std::optional<std::string> shortcut_named_label(std::string_view word) {
  if (word == "space") return "Space";
  if (const auto f = parse_function_key(word, 'f')) {
    std::string label = "F";  // appended: g++ 12 warns falsely on "F" + std::string at -O3
    return label.append(std::to_string(*f));
  }
  if (const auto* row = named_by_alias(word)) return std::string(row->symbol);
  return std::nullopt;
}

std::string capital_keycap(std::string_view s) {
  char32_t c = 0;
  const std::size_t n = base::utf8::decode(s, 0, c);
  if (n == 0 || n != s.size()) return std::string(s);
  // The simple mapping is one code point; a letter whose full capital is longer (ß) maps to
  // itself there and stays.
  const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
  if (static_cast<char32_t>(u_tolower(static_cast<UChar32>(upper))) != c) return std::string(s);
  return base::utf8::encode(upper);
}

std::vector<std::string_view> modifier_keycaps(std::span<const std::pair<bool, ChordMod>> mods, KeycapStyle style) {
  std::vector<std::string_view> out;
  for (const auto& [held, mod] : mods) {
    if (!held) continue;
    // Primary is Command here, so it shows Command's keycap in either style.
    const auto& row = chord::spec(mod == ChordMod::Primary ? ChordMod::Super : mod);
    out.push_back(style == KeycapStyle::Symbols ? row.symbol : row.word);
  }
  return out;
}

}  // namespace key_table
}  // namespace veda::input
