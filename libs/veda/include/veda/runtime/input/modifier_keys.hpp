#pragma once
// Modifier keys as key events of their own: which of the nine keys are held, from raw key
// observations, modifier-state reports and the loss of focus.
#include <veda/el/input/physical_input.hpp>

#include <dudo_veru/keys.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace veda::runtime::input::modifier_keys {

// One bit per modifier in `Modifier` order: ShiftLeft bit 0 ... Fn bit 8.
inline constexpr std::uint16_t bit(dudo_veru::keys::Modifier m) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(m));
}

// The modifier a physical key code names.
std::optional<dudo_veru::keys::Modifier> modifier_of(::veda::input::physical_input::PhysicalKey code);

struct Changes {
  std::uint16_t pressed = 0;
  std::uint16_t released = 0;
  bool operator==(const Changes&) const = default;
};

struct ModifierKeys {
  std::uint16_t held = 0;
  dudo_veru::keys::Mods mods;  // as the window last reported them
  bool enabled = false;        // the window reports modifier keys as key events
  bool operator==(const ModifierKeys&) const = default;

  // The window option changed: forget what was held.
  void set_enabled(bool on);
  // The transitions an observation makes; `altgr`: right Alt is AltGr.
  Changes changes(const ::veda::input::PhysicalInput& input, bool altgr) const;
  // Takes the observation in and answers the modifier key events to route, in bit order; an
  // observation raw key handlers consumed only releases.
  std::vector<dudo_veru::keys::KeyEvent> apply(const ::veda::input::PhysicalInput& input, bool consumed, bool altgr);
};

}  // namespace veda::runtime::input::modifier_keys
