#pragma once
// Any text gives a chord or a message, and a chord writes back to itself; the same text
// read as a command gives a command with a description, none, or a message.
#include <velloran/shortcuts.hpp>

#include "support/fuzz_check.hpp"

#include <string_view>

namespace shortcuts_fuzz {

inline test_support::FuzzResult check(std::string_view text) {
  namespace s = velloran::shortcuts;
  using test_support::fuzz_broken;
  auto chord = s::parse_chord(text);
  if (chord) {
    auto again = s::parse_chord(chord->source());
    if (!again) return fuzz_broken("the chord's source does not parse: " + chord->source());
    if (!(*again == *chord)) return fuzz_broken("the chord's source reads as another chord: " + chord->source());
    if (chord->keycaps().empty()) return fuzz_broken("a chord without keycaps");
  } else if (chord.error().empty()) {
    return fuzz_broken("chord refused without a message");
  }
  auto command = s::parse_command(text);
  if (!command) {
    if (command.error().empty()) return fuzz_broken("command refused without a message");
  } else if (*command && (*command)->description().empty()) {
    return fuzz_broken("a command without a description");
  }
  return chord.has_value();
}

}  // namespace shortcuts_fuzz
