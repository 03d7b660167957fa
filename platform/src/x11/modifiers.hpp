#pragma once
// The engine's modifier bits (Carbon's for hot keys, CoreGraphics' flags for taps and the
// pointer) against the X server's eight real modifiers, as the keymap assigns them: Command
// is Super, Option is Alt, and the three locks are whatever real modifier each sits on.
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::x11 {

// Real-modifier masks (bits of the core state); 0: the keymap has no such modifier.
struct ModifierMasks {
  std::uint16_t shift = 0;
  std::uint16_t control = 0;
  std::uint16_t alt = 0;
  std::uint16_t super = 0;
  std::uint16_t caps_lock = 0;
  std::uint16_t num_lock = 0;
  std::uint16_t scroll_lock = 0;
  bool operator==(const ModifierMasks&) const = default;

  std::uint16_t locks() const { return caps_lock | num_lock | scroll_lock; }
};

// What pressing the modifier keys of the keymap sets.
ModifierMasks modifier_masks(xkb_keymap* keymap);

// The real modifiers of Carbon modifier bits; none when a bit names a modifier the keymap
// lacks, or one that a lock also uses (a grab on it could not tell the two apart).
std::optional<std::uint16_t> x_modifiers(std::uint32_t carbon_bits, const ModifierMasks& masks);

// Every combination of the locks not among `mods`, the empty one first: a grab for each
// makes a shortcut work whatever locks are on.
std::vector<std::uint16_t> lock_combinations(const ModifierMasks& masks, std::uint16_t mods);

// A core state back as Carbon bits and as CoreGraphics flags; locks and unknown bits drop.
std::uint32_t carbon_bits_of(std::uint16_t state, const ModifierMasks& masks);
std::uint64_t cg_flags_of(std::uint16_t state, const ModifierMasks& masks);

}  // namespace platform::x11
