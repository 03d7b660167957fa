#include <velloran/shortcuts.hpp>

#include "unicode.hpp"

#include <base/debug_format.hpp>
#include <platform/key_names.hpp>
#include <fmt/format.h>

namespace velloran::shortcuts {

namespace {

constexpr std::string_view LEFT[] = {"left"};
constexpr std::string_view RIGHT[] = {"right"};
constexpr std::string_view DOWN[] = {"down"};
constexpr std::string_view UP[] = {"up"};
constexpr std::string_view RETURN[] = {"return", "enter"};
constexpr std::string_view TAB[] = {"tab"};
constexpr std::string_view SPACE[] = {"space"};
constexpr std::string_view BACKSPACE[] = {"backspace", "delete"};
constexpr std::string_view ESCAPE[] = {"escape", "esc"};
constexpr std::string_view FORWARD_DELETE[] = {"forwarddelete"};
constexpr std::string_view HOME[] = {"home"};
constexpr std::string_view END[] = {"end"};
constexpr std::string_view PAGE_UP[] = {"pageup"};
constexpr std::string_view PAGE_DOWN[] = {"pagedown"};

enum class Flag { Ctrl, Alt, Shift, Cmd };

std::optional<Flag> modifier_named(std::string_view name) {
  if (name == "ctrl" || name == "control") return Flag::Ctrl;
  if (name == "alt" || name == "opt" || name == "option") return Flag::Alt;
  if (name == "shift") return Flag::Shift;
  if (name == "cmd" || name == "command") return Flag::Cmd;
  return std::nullopt;
}

bool& flag_of(Modifiers& m, Flag f) {
  switch (f) {
    case Flag::Ctrl: return m.ctrl;
    case Flag::Alt: return m.alt;
    case Flag::Shift: return m.shift;
    case Flag::Cmd: return m.cmd;
  }
  return m.cmd;
}

// "f1".."f12": digits after the "f" as an unsigned decimal, leading zeros and one "+" allowed.
std::optional<std::uint16_t> function_key(std::string_view key) {
  if (key.size() < 2 || key.front() != 'f') return std::nullopt;
  std::string_view digits = key.substr(1);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 12) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return FUNCTION_KEY_CODES[value - 1];
}

const NamedKey* named_key(std::string_view name) {
  for (const auto& key : NAMED_KEYS) {
    for (auto n : key.names) {
      if (n == name) return &key;
    }
  }
  return nullptr;
}

const NamedKey* named_code(std::uint16_t code) {
  for (const auto& key : NAMED_KEYS) {
    if (key.code == code) return &key;
  }
  return nullptr;
}

std::optional<std::size_t> function_index(std::uint16_t code) {
  for (std::size_t i = 0; i < FUNCTION_KEY_CODES.size(); ++i) {
    if (FUNCTION_KEY_CODES[i] == code) return i;
  }
  return std::nullopt;
}

std::string char_text(char32_t c) {
  std::string out;
  unicode::append(out, c);
  return out;
}

}  // namespace

const std::array<NamedKey, 14> NAMED_KEYS = {{
    {LEFT, 0x7B, "←"},
    {RIGHT, 0x7C, "→"},
    {DOWN, 0x7D, "↓"},
    {UP, 0x7E, "↑"},
    {RETURN, 0x24, "↩"},
    {TAB, 0x30, "Tab"},
    {SPACE, 0x31, "Space"},
    {BACKSPACE, 0x33, "⌫"},
    {ESCAPE, 0x35, "esc"},
    {FORWARD_DELETE, 0x75, "⌦"},
    {HOME, 0x73, "↖"},
    {END, 0x77, "↘"},
    {PAGE_UP, 0x74, "⇞"},
    {PAGE_DOWN, 0x79, "⇟"},
}};

std::string Modifiers::source() const {
  std::string out;
  auto add = [&](bool set, std::string_view name) {
    if (!set) return;
    if (!out.empty()) out += '+';
    out += name;
  };
  add(ctrl, "ctrl");
  add(alt, "alt");
  add(shift, "shift");
  add(cmd, "cmd");
  return out;
}

std::vector<std::string> Modifiers::keycaps() const {
  using platform::key_names::Modifier;
  std::vector<std::string> caps;
  if (ctrl) caps.emplace_back(platform::key_names::modifier(Modifier::Control));
  if (alt) caps.emplace_back(platform::key_names::modifier(Modifier::Option));
  if (shift) caps.emplace_back(platform::key_names::modifier(Modifier::Shift));
  if (cmd) caps.emplace_back(platform::key_names::modifier(Modifier::Command));
  return caps;
}

std::optional<std::string> code_name(std::uint16_t code) {
  if (const auto* key = named_code(code)) return std::string(key->names.front());
  if (auto i = function_index(code)) return fmt::format("f{}", *i + 1);
  return std::nullopt;
}

std::string Chord::source() const {
  std::string key_text;
  if (const auto* c = std::get_if<ChordKey::Character>(&key.value)) {
    key_text = char_text(c->value);
  } else if (const auto* n = std::get_if<ChordKey::Number>(&key.value)) {
    key_text = n->value == 10 ? "0" : std::to_string(n->value);
  } else {
    auto code = std::get<ChordKey::Code>(key.value).value;
    key_text = code_name(code).value_or(std::to_string(code));
  }
  return fmt::format("{}+{}", modifiers.source(), key_text);
}

std::vector<std::string> Chord::keycaps() const {
  auto caps = modifiers.keycaps();
  if (const auto* c = std::get_if<ChordKey::Character>(&key.value)) {
    caps.push_back(unicode::upper(char_text(c->value)));
  } else if (const auto* n = std::get_if<ChordKey::Number>(&key.value)) {
    caps.push_back(n->value == 10 ? "0" : std::to_string(n->value));
  } else {
    auto code = std::get<ChordKey::Code>(key.value).value;
    if (const auto* named = named_code(code)) {
      caps.emplace_back(platform::key_names::key(named->keycap));
    } else if (auto i = function_index(code)) {
      caps.push_back(fmt::format("F{}", *i + 1));
    } else {
      caps.push_back(fmt::format("#{}", code));
    }
  }
  return caps;
}

std::expected<Chord, std::string> parse_chord(std::string_view raw) {
  std::string joined;
  for (auto piece : unicode::split_white_space(raw)) joined += piece;
  const std::string text = unicode::lower(joined);

  std::string_view all = text;
  std::string_view key;
  std::string_view modifier_part;
  if (all.size() >= 2 && all.ends_with("++")) {
    key = "+";
    modifier_part = all.substr(0, all.size() - 2);
  } else if (auto plus = all.rfind('+'); plus != std::string_view::npos) {
    key = all.substr(plus + 1);
    modifier_part = all.substr(0, plus);
  } else {
    key = all;
  }

  Modifiers modifiers;
  while (!modifier_part.empty()) {
    auto plus = modifier_part.find('+');
    auto piece = modifier_part.substr(0, plus);
    modifier_part = plus == std::string_view::npos ? std::string_view() : modifier_part.substr(plus + 1);
    if (piece.empty()) continue;
    auto flag = modifier_named(piece);
    if (!flag) {
      return std::unexpected(
          fmt::format("unknown modifier {}; expected alt, cmd, ctrl, or shift", base::debug_quote(piece)));
    }
    bool& slot = flag_of(modifiers, *flag);
    if (slot) return std::unexpected(fmt::format("modifier {} appears twice", base::debug_quote(piece)));
    slot = true;
  }
  if (!modifiers.alt && !modifiers.cmd && !modifiers.ctrl) {
    return std::unexpected(std::string("needs at least one of alt, cmd, or ctrl"));
  }
  if (key.empty()) return std::unexpected(std::string("is missing a key"));

  std::size_t pos = 0;
  char32_t first = unicode::next(key, pos);
  if (pos == key.size()) {
    if (first >= U'1' && first <= U'9') return Chord{modifiers, ChordKey::number(static_cast<std::uint8_t>(first - U'0'))};
    if (first == U'0') return Chord{modifiers, ChordKey::number(10)};
    return Chord{modifiers, ChordKey::character(first)};
  }
  if (auto code = function_key(key)) return Chord{modifiers, ChordKey::code(*code)};
  if (const auto* named = named_key(key)) return Chord{modifiers, ChordKey::code(named->code)};
  return std::unexpected(fmt::format("unknown key {}", base::debug_quote(key)));
}

std::expected<Modifiers, std::string> parse_modifier(std::string_view text) {
  std::string probe(text);
  probe += "+a";
  auto chord = parse_chord(probe);
  if (!chord) return std::unexpected(fmt::format("modifier {} {}", base::debug_quote(text), chord.error()));
  if (chord->modifiers.shift) {
    return std::unexpected(fmt::format("modifier {} can't include shift; the built-in Move shortcuts add it",
                                       base::debug_quote(text)));
  }
  return chord->modifiers;
}

bool is_built_in_chord(const Chord& chord, const Modifiers& base, std::span<const WorkspaceId> workspaces) {
  const auto& m = chord.modifiers;
  if (m.cmd != base.cmd || m.ctrl != base.ctrl || m.alt != base.alt) return false;
  const bool plain = m.shift == base.shift;
  const bool shifted = m.shift && !base.shift;
  if (!plain && !shifted) return false;

  if (std::holds_alternative<ChordKey::Number>(chord.key.value)) return true;
  if (const auto* code = std::get_if<ChordKey::Code>(&chord.key.value)) {
    if (code->value == TAB_KEY_CODE) return true;
    if (code->value == SPACE_KEY_CODE) return shifted;
    return false;
  }
  char32_t c = std::get<ChordKey::Character>(chord.key.value).value;
  char32_t folded = (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  if (folded >= U'a' && folded <= U'z') {
    for (const auto& w : workspaces) {
      if (!w.is_numbered() && w.text()[0] == static_cast<char>(folded - (U'a' - U'A'))) return true;
    }
  }
  switch (folded) {
    case U'`':
    case U'h':
    case U'j':
    case U'k':
    case U'l': return true;
    case U'-':
    case U'/':
    case U'=': return plain;
    case U'f': return shifted;
    default: return false;
  }
}

}  // namespace velloran::shortcuts
