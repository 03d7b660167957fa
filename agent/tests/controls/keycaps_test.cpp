// Keycaps: the trays a chord list becomes, the caps a tray keys by position or id, and the
// held cap's sunk face.
#include <velloran_agent/controls/keycaps.hpp>

#include <veda/el/rare.hpp>
#include <veda_theme_sablecot/theme.hpp>
#include <dovu_diradi/transition.hpp>

#include <gtest/gtest.h>

#include "panes/shortcuts/support.hpp"
#include "support/el_query.hpp"

namespace shortcuts_test {
namespace {

namespace keycaps = velloran_agent::controls::keycaps;
using agent_test::at;
using agent_test::child_keys;
using agent_test::find;
using agent_test::text_of;
using Keys = std::vector<std::string>;

const veda_kit::Kit& dark_kit() { return veda_theme_sablecot::kit(true); }

TEST(Keycaps, ChordListsShowAtMostTwoTrays) {
  const auto& kit = dark_kit();
  const auto none = keycaps::chords(kit, {}, 0.5f);
  EXPECT_EQ(child_keys(none), Keys{"off"});
  EXPECT_EQ(text_of(at(none, "label")), "Not set");
  EXPECT_EQ(find(none, "tray0"), nullptr);

  const auto one = keycaps::chords(kit, {chord_of("alt+h")}, 0.5f);
  EXPECT_EQ(child_keys(one), Keys{"tray0"});
  EXPECT_EQ(child_keys(at(one, "tray0")), (Keys{"keycap0", "keycap1"}));
  EXPECT_EQ(text_of(at(at(one, "keycap1"), "label")), "H");

  const auto two = keycaps::chords(kit, {chord_of("alt+h"), chord_of("ctrl+alt+shift+tab")}, 0.5f);
  EXPECT_EQ(child_keys(two), (Keys{"tray0", "or", "tray1"}));
  EXPECT_EQ(text_of(at(two, "or")), "or");
  EXPECT_EQ(child_keys(at(two, "tray1")).size(), 4u);
  const auto three =
      keycaps::chords(kit, {chord_of("alt+h"), chord_of("ctrl+alt+shift+tab"), chord_of("cmd+k")}, 0.5f);
  EXPECT_EQ(child_keys(three), child_keys(two));
  EXPECT_EQ(child_keys(at(three, "tray1")), child_keys(at(two, "tray1")));
}

TEST(Keycaps, TraysKeyCapsByPositionAndHeldTraysById) {
  const auto& kit = dark_kit();
  const auto empty = keycaps::tray(kit, "tray", {}, 0.5f);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.style.pad_left, 3.0f);
  EXPECT_EQ(empty.style.pad_bottom, 3.0f);

  const auto tray = keycaps::tray(kit, "tray", {"⌥", "1…9, 0"}, 0.5f);
  EXPECT_EQ(child_keys(tray), (Keys{"keycap0", "keycap1"}));
  const auto& second = tray.children[1];
  EXPECT_EQ(text_of(at(second, "label")), "1…9, 0");
  ASSERT_TRUE(second.cold.present() && second.cold->transition);
  EXPECT_EQ(second.cold->transition->enter_spring.duration, 0.3f);
  EXPECT_EQ(second.cold->transition->exit.shift[3], -1.0f);

  const auto held = keycaps::tray_held(kit, "held", {{"⌃", "ctrl", true}, {"⌥", "alt", false}}, 0.5f);
  EXPECT_EQ(child_keys(held), (Keys{"keycap-ctrl", "keycap-alt"}));
  // The legend is keyed by its text, so a new label rolls in a cap that stays.
  EXPECT_NE(find(held.children[0], "legend-⌃"), nullptr);
  EXPECT_EQ(held.children[0].cold->transition->enter.scale, 0.96f);
}

TEST(Keycaps, AHeldCapSinksItsFace) {
  const auto& kit = dark_kit();
  const auto up = keycaps::cap(kit, "k", "A", false, false);
  const auto down = keycaps::cap(kit, "k", "A", true, false);
  EXPECT_EQ(up.style.pad_top, 0.0f);
  EXPECT_EQ(down.style.pad_top, 1.0f);
  EXPECT_EQ(at(up, "cap").style.pad_bottom, 1.5f);
  EXPECT_EQ(at(down, "cap").style.pad_bottom, 0.5f);
  ASSERT_TRUE(up.cold.present() && down.cold.present());
  EXPECT_EQ(up.cold->motion->first, 0.18f);
  EXPECT_EQ(down.cold->motion->first, 0.08f);
  // The deep shadow fades out and the shallow one in.
  const auto& up_shadows = at(up, "cap").visual.cold->shadows;
  const auto& down_shadows = at(down, "cap").visual.cold->shadows;
  ASSERT_EQ(up_shadows.size(), down_shadows.size());
  float up_deep = 0, down_deep = 0;
  for (std::size_t i = 0; i < up_shadows.size(); ++i) {
    if (up_shadows[i].y == 1.5f) up_deep = up_shadows[i].color.a;
    if (down_shadows[i].y == 1.5f) down_deep = down_shadows[i].color.a;
  }
  EXPECT_GT(up_deep, 0.0f);
  EXPECT_EQ(down_deep, 0.0f);
  EXPECT_NE(find(keycaps::cap(kit, "k", "A", false, true), "legend-A"), nullptr);
}

}  // namespace
}  // namespace shortcuts_test
