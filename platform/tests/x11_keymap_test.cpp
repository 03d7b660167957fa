// The X11 input services' reading of XKB keymaps, without a server: keymaps compiled from
// rules names give the real modifiers of the engine's modifier bits, the lock combinations a
// hot key is grabbed for, and the keys and characters at each virtual key code.
#include "x11/layouts.hpp"
#include "x11/modifiers.hpp"
#include "x11/taps.hpp"

#include <platform/carbon_events.hpp>
#include <platform/input.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::x11 {
namespace {

// The core state's real modifiers.
constexpr std::uint16_t SHIFT = 0x01, LOCK = 0x02, CONTROL = 0x04, MOD1 = 0x08, MOD2 = 0x10, MOD3 = 0x20,
                        MOD4 = 0x40, MOD5 = 0x80;
constexpr std::uint32_t CMD = carbon::CMD_KEY, OPT = carbon::OPTION_KEY, CTRL = carbon::CONTROL_KEY,
                        SHF = carbon::SHIFT_KEY;

TEST(X11Keymap, ModifierMasksOfUsAndDe) {
  for (const char* layout : {"us", "de"}) {
    SCOPED_TRACE(layout);
    auto keymap = keymap_from_names(layout, "");
    ASSERT_TRUE(keymap);
    const ModifierMasks m = modifier_masks(keymap.get());
    // AltGr (the third level of de) is Mod5, never Option.
    EXPECT_EQ(m, (ModifierMasks{SHIFT, CONTROL, MOD1, MOD4, LOCK, MOD2, 0}));
    EXPECT_EQ(m.locks(), LOCK | MOD2);
  }
}

TEST(X11Keymap, CarbonBitsMapToRealModifiersAndBack) {
  const ModifierMasks usual{SHIFT, CONTROL, MOD1, MOD4, LOCK, MOD2, 0};
  const ModifierMasks no_super{SHIFT, CONTROL, MOD1, 0, LOCK, MOD2, 0};
  const ModifierMasks alt_on_num_lock{SHIFT, CONTROL, MOD2, MOD4, LOCK, MOD2, 0};
  struct Case {
    const char* name;
    std::uint32_t carbon;
    ModifierMasks masks;
    std::optional<std::uint16_t> x;
  };
  const Case cases[] = {
      {"cmd is Super", CMD, usual, MOD4},
      {"option is Alt", OPT, usual, MOD1},
      {"control", CTRL, usual, CONTROL},
      {"shift", SHF, usual, SHIFT},
      {"option+shift", OPT | SHF, usual, MOD1 | SHIFT},
      {"all four", CMD | OPT | CTRL | SHF, usual, MOD4 | MOD1 | CONTROL | SHIFT},
      {"none", 0, usual, 0},
      {"cmd without a Super modifier", CMD, no_super, std::nullopt},
      {"option on a lock's modifier", OPT, alt_on_num_lock, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x_modifiers(c.carbon, c.masks), c.x);
    if (!c.x) continue;
    // Locks and pointer buttons in a press's state change nothing.
    EXPECT_EQ(carbon_bits_of(static_cast<std::uint16_t>(*c.x | LOCK | MOD2 | 0x100), c.masks), c.carbon);
  }
  EXPECT_EQ(cg_flags_of(MOD1 | MOD4 | LOCK, usual), cg::FLAG_MASK_ALTERNATE | cg::FLAG_MASK_COMMAND);
}

TEST(X11Keymap, LockCombinations) {
  struct Case {
    const char* name;
    ModifierMasks masks;
    std::uint16_t mods;
    std::vector<std::uint16_t> combos;
  };
  const Case cases[] = {
      {"caps and num lock", {SHIFT, CONTROL, MOD1, MOD4, LOCK, MOD2, 0}, MOD1, {0, LOCK, MOD2, LOCK | MOD2}},
      {"with scroll lock",
       {SHIFT, CONTROL, MOD1, MOD4, LOCK, MOD2, MOD3},
       MOD1,
       {0, LOCK, MOD2, LOCK | MOD2, MOD3, LOCK | MOD3, MOD2 | MOD3, LOCK | MOD2 | MOD3}},
      {"no locks", {SHIFT, CONTROL, MOD1, MOD4, 0, 0, 0}, MOD1, {0}},
      {"two locks on one modifier", {SHIFT, CONTROL, MOD1, MOD4, LOCK, MOD5, MOD5}, 0, {0, LOCK, MOD5, LOCK | MOD5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lock_combinations(c.masks, c.mods), c.combos);
  }
}

// The character a key types, from the layout data of a group.
std::u16string typed(const tis::LayoutData& data, std::uint16_t mac, bool shift) {
  std::uint32_t dead = 0;
  const auto r = key_translate(data, mac, tis::KEY_ACTION_DOWN, shift ? tis::MODIFIER_STATE_SHIFT : 0,
                               tis::TRANSLATE_NO_DEAD_KEYS, dead, 8);
  EXPECT_EQ(r.status, 0);
  return std::u16string(r.units.begin(), r.units.end());
}

TEST(X11Keymap, KeysAndCharactersAtVirtualKeyCodes) {
  struct Case {
    const char* layouts;
    const char* variants;
    std::uint32_t group;
    std::uint16_t mac;
    bool shift;
    std::u16string text;
  };
  const Case cases[] = {
      {"us", "", 0, 0x00, false, u"a"},  {"us", "", 0, 0x13, true, u"@"}, {"us", "", 0, 0x2C, false, u"/"},
      {"us", "", 0, 0x10, false, u"y"},  {"de", "", 0, 0x10, false, u"z"}, {"de", "", 0, 0x06, false, u"y"},
      {"de", "", 0, 0x1A, true, u"/"},   {"de", "", 0, 0x1B, false, u"ß"}, {"de", "", 0, 0x13, true, u"\""},
      // The second group of a two-layout keymap.
      {"ru,us", "", 1, 0x00, false, u"a"}, {"ru,us", "", 0, 0x00, false, u"ф"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " key " + std::to_string(c.mac));
    auto keymap = keymap_from_names(c.layouts, c.variants);
    ASSERT_TRUE(keymap);
    const KeyboardInfo info = read_keyboard(keymap, group_names(c.layouts, c.variants), c.group);
    // Positions are found by name, so the keycodes are the server's own (evdev: A is 38).
    EXPECT_EQ(info.keys.x_of[0x00], 38);
    EXPECT_EQ(info.keys.mac_of[38], 0x00);
    auto data = layout_data(keymap.get(), info.keys, c.group);
    EXPECT_EQ(typed(*data, c.mac, c.shift), c.text);
  }
  auto de = keymap_from_names("de", "");
  const KeyboardInfo info = read_keyboard(de, {"de"}, 0);
  // Modifier keys hold flags and never type; AltGr holds none of the engine's.
  const xkb_keycode_t alt = xkb_keymap_key_by_name(de.get(), "LALT");
  const xkb_keycode_t altgr = xkb_keymap_key_by_name(de.get(), "RALT");
  const xkb_keycode_t a = xkb_keymap_key_by_name(de.get(), "AC01");
  EXPECT_TRUE(info.modifier_keys[alt]);
  EXPECT_EQ(info.flags_of[alt], cg::FLAG_MASK_ALTERNATE);
  EXPECT_TRUE(info.modifier_keys[altgr]);
  EXPECT_EQ(info.flags_of[altgr], 0u);
  EXPECT_FALSE(info.modifier_keys[a]);
  EXPECT_TRUE(types_ascii(*layout_data(de.get(), info.keys, 0)));
  EXPECT_EQ(group_names("ru,us", ",intl"), (std::vector<std::string>{"ru", "us(intl)"}));
}

}  // namespace
}  // namespace platform::x11

namespace platform::x11 {
namespace {

// A touchpad swipe as the swipe tap reads it: every finger at the travel so far, as a
// fraction of the trackpad, from the middle.
TEST(X11Swipes, GestureFramesBecomeTrackpadTouches) {
  SwipeTouches touches;
  using P = SwipeTouches::Phase;
  struct Case {
    const char* name;
    P phase;
    std::uint32_t fingers;
    double dx, dy;
    bool cancelled;
    cg::TouchPhase touch;
    double x, y;  // of every finger
  };
  const Case cases[] = {
      {"begin", P::Begin, 3, 0, 0, false, cg::TouchPhase::Began, 0.5, 0.5},
      {"right", P::Update, 3, 400, 0, false, cg::TouchPhase::Moved, 0.6, 0.5},
      {"right and down", P::Update, 3, 400, 250, false, cg::TouchPhase::Moved, 0.7, 0.4},
      {"end", P::End, 3, 0, 0, false, cg::TouchPhase::Ended, 0.7, 0.4},
      {"four from the middle again", P::Begin, 4, 0, 0, false, cg::TouchPhase::Began, 0.5, 0.5},
      {"left", P::Update, 4, -800, 0, false, cg::TouchPhase::Moved, 0.3, 0.5},
      {"cancelled", P::End, 4, 0, 0, true, cg::TouchPhase::Cancelled, 0.3, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cg::GestureEvent e = touches.frame(c.phase, c.fingers, c.dx, c.dy, 1.5, c.cancelled);
    EXPECT_EQ(e.timestamp, 1.5);
    ASSERT_EQ(e.touches.size(), c.fingers);
    for (const cg::Touch& t : e.touches) {
      EXPECT_EQ(t.phase, c.touch);
      EXPECT_NEAR(t.x, c.x, 1e-9);
      EXPECT_NEAR(t.y, c.y, 1e-9);
    }
  }
}

}  // namespace
}  // namespace platform::x11
