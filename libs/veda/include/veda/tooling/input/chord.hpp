#pragma once
// The modifiers a shortcut chord names, with the words that spell them and their keycaps.
#include <cstdint>
#include <span>
#include <string_view>

namespace veda::input::chord {

// Primary is the platform's main shortcut modifier: Command here.
enum class ChordMod : std::uint8_t { Primary, Ctrl, Alt, Shift, Super };

struct ChordModSpec {
  ChordMod mod;
  std::span<const std::string_view> words;  // lower case, as written in shortcut text
  std::string_view symbol;
  std::string_view word;
};

// The five rows, in ChordMod order.
const ChordModSpec& spec(ChordMod mod);

}  // namespace veda::input::chord
