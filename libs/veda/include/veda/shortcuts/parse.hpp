#pragma once
// A keyboard chord: a set of modifiers and exactly one physical key.
#include <cstdint>

namespace veda::shortcuts::parse {

struct Shortcut {
  std::uint8_t key = 0;   // a row of the shortcut key table
  std::uint8_t mods = 0;  // 1 Control, 2 Option, 4 Shift, 8 Command
  bool operator==(const Shortcut&) const = default;
};

}  // namespace veda::shortcuts::parse
