#pragma once
// The framework's one vocabulary of named keys: the windowing layer's key names, written key
// names, shortcut words and keycap labels. Pure lookups over constant tables.
#include <dudo_veru/keys.hpp>
#include <veda/tooling/input/chord.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::input::key_table {

using dudo_veru::keys::Key;
using chord::ChordMod;

struct NamedKey {
  Key key;
  std::string_view name;
  std::string_view second_name;
  std::span<const std::string_view> aliases;  // lower case; the first is the canonical word
  std::string_view symbol;
};

// The eighteen rows, in table order. Space is not among them: it types a space.
std::span<const NamedKey> named_keys();

// The key of a windowing-layer named key (a W3C key value); none for modifier keys, media
// keys, F25 and beyond and every other name.
std::optional<Key> key_from_window_system(std::string_view name);
// A written key name, case kept: "F5", "Escape", "ArrowLeft" or "Left".
std::optional<Key> named_key_from_str(std::string_view s);
const NamedKey* named_by_alias(std::string_view s);
std::optional<ChordMod> modifier_named(std::string_view s);
std::optional<std::string_view> punctuation_name(std::string_view s);
std::optional<std::string_view> punctuation_symbol(std::string_view name);
// The prefix letter then 1..24 in decimal, no sign, no leading zero.
std::optional<std::uint8_t> parse_function_key(std::string_view s, char prefix);
// The keycap label of a lower-case shortcut word: "space", "f12", an alias.
std::optional<std::string> shortcut_named_label(std::string_view word);
// One character upper-cased when its capital is one character that lowers back to it.
std::string capital_keycap(std::string_view s);

enum class KeycapStyle : std::uint8_t { Symbols, Words };
// The keycaps of the held modifiers, in the given order.
std::vector<std::string_view> modifier_keycaps(std::span<const std::pair<bool, ChordMod>> mods, KeycapStyle style);

}  // namespace veda::input::key_table
