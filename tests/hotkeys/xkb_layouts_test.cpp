// The shortcut grammar's worked examples planned over real XKB keymaps (us and de, compiled
// from their rules names as an X server would): letters and punctuation follow their
// characters, digits and named keys keep their positions, and a character the layout cannot
// type skips only its own shortcut.
#include <velloran/macos/hotkeys.hpp>
#include <velloran/macos/keyboard_layout.hpp>

#include <platform/x11_input.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace velloran::hotkeys::xkb_layouts_test {
namespace {

namespace carbon = platform::carbon;
using workspace::WorkspaceId;

constexpr std::uint32_t ALT = carbon::OPTION_KEY;
constexpr std::uint32_t ALT_SHIFT = carbon::OPTION_KEY | carbon::SHIFT_KEY;
constexpr std::uint32_t CTRL_ALT = carbon::OPTION_KEY | carbon::CONTROL_KEY;
constexpr std::uint32_t NONE = 0xFFFFFFFF;  // not planned

HotkeyPlan plan_on(const char* layout, const shortcuts::Shortcuts& shortcuts) {
  auto tis = platform::x11::keymap_input_sources(layout);
  EXPECT_TRUE(tis);
  std::vector<WorkspaceId> enabled;
  for (std::uint8_t n = 1; n <= 5; ++n) enabled.push_back(*WorkspaceId::make(n));
  auto plan = HotkeyPlan::current(*tis, enabled, shortcuts);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
  return plan ? *plan : HotkeyPlan{};
}

TEST(XkbLayouts, ShortcutsFollowTheirCharactersOnUsAndDe) {
  auto shortcuts = shortcuts::RawShortcuts{true, std::nullopt,
                                           {{"ctrl+alt+z", "switch 3"}, {"alt+\u00DF", "retile"}, {"alt+h", "none"}}}
                       .parse();
  ASSERT_TRUE(shortcuts) << shortcuts.error();
  const HotkeyPlan us = plan_on("us", *shortcuts);
  const HotkeyPlan de = plan_on("de", *shortcuts);
  struct Case {
    const char* description;
    std::uint32_t us_key, us_mods, de_key, de_mods;
  };
  const Case cases[] = {
      // Number keys stay on the digit row.
      {"switch workspace 2", 0x13, ALT, 0x13, ALT},
      {"move window to workspace 5", 0x17, ALT_SHIFT, 0x17, ALT_SHIFT},
      // Letters follow the character: z sits where us has y.
      {"switch workspace 3", 0x06, CTRL_ALT, 0x10, CTRL_ALT},
      {"focus down", 0x26, ALT, 0x26, ALT},
      // "/" needs Shift on de (Shift+7, free while workspace 7 is off).
      {"toggle layout", 0x2C, ALT, 0x1A, ALT_SHIFT},
      // The grave accent is a dead key of de, after Shift; "=" is Shift+0 there.
      {"cycle workspace windows", 0x32, ALT, 0x18, ALT_SHIFT},
      {"grow layout", 0x18, ALT, 0x1D, ALT_SHIFT},
      {"workspace back-and-forth", 0x30, ALT, 0x30, ALT},
      {"toggle floating window", 0x31, ALT_SHIFT, 0x31, ALT_SHIFT},
      // Only de types ß.
      {"retile", NONE, 0, 0x1B, ALT},
      // Unbound by "none" on both.
      {"focus left", NONE, 0, NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    for (const auto& [plan, key, mods] : {std::tuple{&us, c.us_key, c.us_mods}, std::tuple{&de, c.de_key, c.de_mods}}) {
      const auto& rs = plan->registrations;
      auto it = std::find_if(rs.begin(), rs.end(), [&](const Registration& r) { return r.description == c.description; });
      if (key == NONE) {
        EXPECT_EQ(it, rs.end());
        continue;
      }
      ASSERT_NE(it, rs.end());
      EXPECT_EQ(it->key_code, key);
      EXPECT_EQ(it->modifiers, mods);
    }
  }
  EXPECT_EQ(us.skipped, (std::vector<std::string>{"skipped shortcut alt+\u00DF: current keyboard layout does not "
                                                  "produce '\u00DF'"}));
  EXPECT_TRUE(de.skipped.empty());
  EXPECT_EQ(us.fingerprint.layout_id, "xkb:us");
  EXPECT_EQ(de.fingerprint.layout_id, "xkb:de");
  EXPECT_NE(us.fingerprint, de.fingerprint);
}

TEST(XkbLayouts, ShiftedCharactersAndKeyPresses) {
  auto us = platform::x11::keymap_input_sources("us");
  auto de = platform::x11::keymap_input_sources("de");
  ASSERT_TRUE(us && de);
  using shortcuts::ChordKey;
  EXPECT_EQ(shortcuts::shifted_character(*us, ChordKey{ChordKey::Number{2}}), U'@');
  EXPECT_EQ(shortcuts::shifted_character(*de, ChordKey{ChordKey::Number{2}}), U'"');
  EXPECT_EQ(shortcuts::shifted_character(*us, ChordKey{ChordKey::Character{U'/'}}), U'?');
  EXPECT_EQ(shortcuts::shifted_character(*de, ChordKey{ChordKey::Code{0x7A}}), std::nullopt);
  EXPECT_EQ(key_press(*de, *shortcuts::parse_chord("Cmd + Shift + Z")), (KeyPair{0x10, carbon::CMD_KEY | carbon::SHIFT_KEY}));
  EXPECT_EQ(key_press(*us, *shortcuts::parse_chord("alt+\u00E4")), std::nullopt);
  EXPECT_EQ(key_press(*de, *shortcuts::parse_chord("alt+\u00E4")), (KeyPair{0x27, ALT}));
  // A keymap that does not compile gives no sources.
  EXPECT_FALSE(platform::x11::keymap_input_sources("no-such-layout"));
}

}  // namespace
}  // namespace velloran::hotkeys::xkb_layouts_test
