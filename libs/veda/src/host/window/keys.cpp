#include <veda/host/window/keys.hpp>

#include <base/utf8.hpp>
#include <veda/tooling/input/key_table.hpp>

#include <string_view>

namespace veda::window::keys {
namespace {

using dudo_veru::keys::Key;
using ::platform::ui::LogicalKey;

bool printable(char32_t c) { return c >= 32 && !(c >= 127 && c <= 159); }

// The one scalar of s, or none when s is empty, malformed or longer.
std::optional<char32_t> only_char(std::string_view s) {
  char32_t c = 0;
  const std::size_t n = ::base::utf8::decode(s, 0, c);
  if (n == 0 || n != s.size()) return std::nullopt;
  return c;
}

bool all_printable(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = ::base::utf8::decode(s, i, c);
    if (n == 0 || !printable(c)) return false;
    i += n;
  }
  return true;
}

char32_t lower_ascii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

Key text_key(std::string_view s) { return Key{Key::Text{dudo_veru::Wiped(s)}}; }

}  // namespace

dudo_veru::keys::Mods map_mods(std::uint32_t bits) {
  const bool command = (bits & ::platform::ui::MOD_COMMAND) != 0;
  return {.shift = (bits & ::platform::ui::MOD_SHIFT) != 0,
          .cmd = command,
          .alt = (bits & ::platform::ui::MOD_OPTION) != 0,
          .ctrl = (bits & ::platform::ui::MOD_CONTROL) != 0,
          .logo = command};
}

std::optional<char32_t> key_base(const ::platform::ui::KeyEvent& event) {
  const LogicalKey& base = event.without_modifiers;
  if (base.kind == LogicalKey::Kind::Named) return base.name == "Space" ? std::optional<char32_t>(U' ') : std::nullopt;
  if (base.kind == LogicalKey::Kind::Character) return only_char(base.text.view());
  return std::nullopt;
}

std::optional<dudo_veru::keys::KeyEvent> map_key_event(const ::platform::ui::KeyEvent& event, std::uint32_t bits) {
  const auto mods = map_mods(bits);
  const bool cmd = mods.cmd;
  const bool ctrl = mods.ctrl;

  std::optional<std::string_view> text;
  if (event.text && all_printable(event.text->view()))
    text = event.text->view();
  else if (event.text_all_mods && all_printable(event.text_all_mods->view()))
    text = event.text_all_mods->view();

  std::optional<Key> key;
  const LogicalKey& logical = event.logical;
  switch (logical.kind) {
    case LogicalKey::Kind::Dead:
      if (!text || cmd || ctrl) return std::nullopt;
      key = text_key(*text);
      break;
    case LogicalKey::Kind::Character: {
      const std::string_view s = logical.text.view();
      const auto one = only_char(s);
      if (cmd && one && *one != U' ')
        key = Key{Key::Command{lower_ascii(*one)}};
      else
        key = text_key(s);
      break;
    }
    case LogicalKey::Kind::Named:
      key = input::key_table::key_from_window_system(logical.name);
      if (!key) return std::nullopt;
      break;
    case LogicalKey::Kind::Unidentified: {
      if (event.code == ::platform::ui::Code::Pause) {
        key = Key{Key::Pause{}};
        break;
      }
      if (!cmd && !ctrl) return std::nullopt;
      const auto base = key_base(event);
      if (!base || *base <= U' ' || (*base >= 127 && *base <= 159)) return std::nullopt;
      key = cmd ? Key{Key::Command{lower_ascii(*base)}} : text_key(::base::utf8::encode(*base));
      break;
    }
  }

  if (auto* t = std::get_if<Key::Text>(&key->v); t && text && !cmd && !ctrl && t->text.view() != *text)
    t->text.assign(*text);
  return dudo_veru::keys::KeyEvent{std::move(*key), mods};
}

}  // namespace veda::window::keys
