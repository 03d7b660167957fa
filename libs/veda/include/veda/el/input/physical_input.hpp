#pragma once
// Raw key observations: which physical key went down or up, the modifier state, and the
// loss of keyboard focus.
#include <dudo_veru/keys.hpp>

#include <cstdint>
#include <variant>

namespace veda::input::physical_input {

using dudo_veru::keys::Mods;

// The physical key code, one byte, named by the W3C UI Events `code` values.
using PhysicalKey = std::uint8_t;

struct Key {
  PhysicalKey key = 0;
  Mods mods;
  bool pressed = false;
  bool repeat = false;
  bool operator==(const Key&) const = default;
};
struct Modifiers {
  Mods mods;
  bool operator==(const Modifiers&) const = default;
};
struct FocusLost {
  bool operator==(const FocusLost&) const = default;
};

}  // namespace veda::input::physical_input

namespace veda::input {

// 0 Key, 1 Modifiers, 2 FocusLost.
struct PhysicalInput {
  std::variant<physical_input::Key, physical_input::Modifiers, physical_input::FocusLost> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const PhysicalInput&) const = default;
};

}  // namespace veda::input
