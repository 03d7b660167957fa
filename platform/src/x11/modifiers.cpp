#include "modifiers.hpp"

#include <platform/carbon_events.hpp>
#include <platform/input.hpp>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <memory>

namespace platform::x11 {

namespace {

struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// The real modifiers that pressing (and for a lock, releasing) the key leaves set.
std::uint16_t mods_of_key(xkb_keymap* keymap, xkb_keycode_t key) {
  std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(keymap));
  if (!state) return 0;
  xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
  const auto down = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE);
  xkb_state_update_key(state.get(), key, XKB_KEY_UP);
  const auto locked = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED);
  // Virtual modifiers resolve to real ones, the low eight bits.
  return static_cast<std::uint16_t>((down | locked) & 0xFF);
}

}  // namespace

ModifierMasks modifier_masks(xkb_keymap* keymap) {
  ModifierMasks m;
  if (keymap == nullptr) return m;
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t key = min; key <= max && key < 256; ++key) {
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms);
    for (int i = 0; i < n; ++i) {
      std::uint16_t* slot = nullptr;
      switch (syms[i]) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R: slot = &m.shift; break;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R: slot = &m.control; break;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R: slot = &m.alt; break;
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R: slot = &m.super; break;
        case XKB_KEY_Caps_Lock: slot = &m.caps_lock; break;
        case XKB_KEY_Num_Lock: slot = &m.num_lock; break;
        case XKB_KEY_Scroll_Lock: slot = &m.scroll_lock; break;
        default: break;
      }
      if (slot != nullptr && *slot == 0) *slot = mods_of_key(keymap, key);
    }
  }
  // A lock never doubles as a modifier a shortcut names.
  const std::uint16_t named = m.shift | m.control | m.alt | m.super;
  m.num_lock &= static_cast<std::uint16_t>(~named);
  m.scroll_lock &= static_cast<std::uint16_t>(~named);
  m.caps_lock &= static_cast<std::uint16_t>(~named);
  return m;
}

std::optional<std::uint16_t> x_modifiers(std::uint32_t carbon_bits, const ModifierMasks& masks) {
  const std::pair<std::uint32_t, std::uint16_t> rows[] = {{carbon::CMD_KEY, masks.super},
                                                          {carbon::SHIFT_KEY, masks.shift},
                                                          {carbon::OPTION_KEY, masks.alt},
                                                          {carbon::CONTROL_KEY, masks.control}};
  std::uint16_t out = 0;
  for (const auto& [bit, mask] : rows) {
    if ((carbon_bits & bit) == 0) continue;
    if (mask == 0 || (mask & masks.locks()) != 0) return std::nullopt;
    out |= mask;
  }
  return out;
}

std::vector<std::uint16_t> lock_combinations(const ModifierMasks& masks, std::uint16_t mods) {
  std::vector<std::uint16_t> locks;
  for (std::uint16_t lock : {masks.caps_lock, masks.num_lock, masks.scroll_lock})
    if (lock != 0 && (lock & mods) == 0 && std::find(locks.begin(), locks.end(), lock) == locks.end())
      locks.push_back(lock);
  std::vector<std::uint16_t> out;
  for (std::uint32_t subset = 0; subset < (1u << locks.size()); ++subset) {
    std::uint16_t combo = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) combo |= locks[i];
    out.push_back(combo);
  }
  return out;
}

std::uint32_t carbon_bits_of(std::uint16_t state, const ModifierMasks& masks) {
  std::uint32_t out = 0;
  if (masks.super != 0 && (state & masks.super) == masks.super) out |= carbon::CMD_KEY;
  if (masks.shift != 0 && (state & masks.shift) == masks.shift) out |= carbon::SHIFT_KEY;
  if (masks.alt != 0 && (state & masks.alt) == masks.alt) out |= carbon::OPTION_KEY;
  if (masks.control != 0 && (state & masks.control) == masks.control) out |= carbon::CONTROL_KEY;
  return out;
}

std::uint64_t cg_flags_of(std::uint16_t state, const ModifierMasks& masks) {
  std::uint64_t out = 0;
  if (masks.super != 0 && (state & masks.super) == masks.super) out |= cg::FLAG_MASK_COMMAND;
  if (masks.shift != 0 && (state & masks.shift) == masks.shift) out |= cg::FLAG_MASK_SHIFT;
  if (masks.alt != 0 && (state & masks.alt) == masks.alt) out |= cg::FLAG_MASK_ALTERNATE;
  if (masks.control != 0 && (state & masks.control) == masks.control) out |= cg::FLAG_MASK_CONTROL;
  return out;
}

}  // namespace platform::x11
