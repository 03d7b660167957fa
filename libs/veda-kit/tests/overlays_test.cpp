// Anchored popovers, the modal pair and the drawn menu, as built elements.
#include <veda_kit/overlays/menu.hpp>
#include <veda_kit/overlays/overlay.hpp>

#include <dovu_diradi/transition.hpp>

#include <kit_test/el_query.hpp>

namespace {

using namespace kit_test;
using veda_kit::ControlState;
using veda_kit::Kit;
namespace overlay = veda_kit::overlays::overlay;
namespace popover = veda_kit::overlays::popover;
namespace menu = veda_kit::overlays::menu;

struct MenuApp {
  bool open = true;
};

overlay::ModalPair modal_pair(std::string_view key) {
  auto [press, wrap] = overlay::dismissal<MenuApp>([](MenuApp& a) { a.open = false; });
  return {overlay::scrim(key, press), std::move(wrap)};
}

TEST(Popover, PlacementTable) {
  struct Case {
    std::uint8_t code;
    popover::Placement want;
  };
  const Case cases[] = {{0, {0, 1, true}},  {1, {0, 0, true}},  {2, {0, 2, true}},  {3, {1, 1, true}},
                        {4, {1, 0, true}},  {5, {1, 2, true}},  {6, {2, 1, false}}, {7, {3, 1, false}},
                        {8, {3, 0, false}}, {9, {3, 0, false}}, {255, {3, 0, false}}};
  const Kit k = Kit::neutral(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(popover::placement(c.code), c.want);
    const El e = popover::anchored(k, El(), "anchor", c.code, 6);
    const auto& a = *e.cold->anchor;
    EXPECT_EQ(a.key, "anchor");
    EXPECT_EQ(a.side, c.want.side);
    EXPECT_EQ(a.align, c.want.align);
    EXPECT_EQ(a.fit, c.want.fitted);
    EXPECT_EQ(a.gap, 6);
    EXPECT_NE(e.flags & 8, 0);
    EXPECT_EQ(e.cold->transition->exit.opacity, 0);
    EXPECT_EQ(e.cold->transition->enter.opacity, 1);
  }
}

TEST(Popover, ModalPairAndTriggers) {
  const Kit k = Kit::neutral(false);
  std::vector<El> plain;
  overlay::push_anchored_modal(k, plain, std::nullopt, El().key("surface"), "t", 4, 6);
  ASSERT_EQ(plain.size(), 1u);
  std::vector<El> modal;
  overlay::push_anchored_modal(k, modal, modal_pair("pop"), El().key("surface"), "t", 4, 6);
  ASSERT_EQ(modal.size(), 2u);
  EXPECT_EQ(modal[0].key_text, "pop-scrim");
  EXPECT_TRUE(has_press(modal[0]));
  EXPECT_EQ(role(modal[0]), "none");
  EXPECT_EQ(modal[1].key_text, "surface");
  EXPECT_TRUE(modal[1].handlers->modal);
  EXPECT_EQ(overlay::scrim_key("menu-1"), "menu-1-scrim");
  const El empty = overlay::anchor_trigger("t", std::nullopt);
  EXPECT_EQ(empty.key_text, "t");
  EXPECT_TRUE(empty.children.empty());
}

menu::MenuItem item(std::string label) {
  menu::MenuItem i;
  i.label = std::move(label);
  i.acts.press<MenuApp>([](MenuApp& a) { a.open = false; });
  return i;
}

TEST(Menu, ClosedAndContextMenus) {
  const Kit k = Kit::neutral(false);
  std::vector<El> overlays;
  const El closed = menu::Menu::make("m").item(item("Copy")).trigger(El().key("btn")).build(k, overlays);
  EXPECT_EQ(closed.key_text, "m-trigger");
  EXPECT_TRUE(overlays.empty());
  EXPECT_EQ(closed.children[0].cold->a11y.expanded, false);
  menu::Menu ctx = menu::Menu::make("ctx").item(item("Copy")).trigger(El().key("btn"));
  ctx.open = true;
  ctx.point = std::array<float, 2>{40, 50};
  ctx.modal = modal_pair("ctx");
  const El t = std::move(ctx).build(k, overlays);
  ASSERT_EQ(overlays.size(), 3u);
  EXPECT_EQ(overlays[0].key_text, "ctx-point");
  EXPECT_EQ(overlays[1].key_text, "ctx-scrim");
  EXPECT_EQ(overlays[2].key_text, "ctx-menu");
  EXPECT_EQ(overlays[2].cold->anchor->key, "ctx-point");
  EXPECT_EQ(overlays[2].cold->focus->return_to, "ctx-trigger");
  EXPECT_FALSE(t.children[0].cold.present() && t.children[0].cold->a11y.expanded);
  overlays.clear();
  menu::Menu skip = menu::Menu::make("s").trigger(El().key("btn"));
  skip.skip_expanded = true;
  skip.open = true;
  EXPECT_FALSE(std::move(skip).build(k, overlays).children[0].cold.present());
}

TEST(Menu, RowsKeysAndLooks) {
  for (bool raised : {false, true}) {
    SCOPED_TRACE(raised);
    const Kit k = Kit::neutral(false);
    const auto& p = k.palette;
    menu::Menu m = menu::Menu::make("m");
    m.raised = raised;
    m.open = true;
    m.entries.push_back(menu::MenuEntry::separator());
    menu::MenuItem described = item("Rename");
    described.description = "Give it a name";
    described.badge = "New";
    described.shortcut = "⌘R";
    m.entries.push_back(menu::MenuEntry::item(std::move(described)));
    menu::MenuItem unchecked = item("Wrap");
    unchecked.checked = false;
    m.entries.push_back(menu::MenuEntry::item(std::move(unchecked)));
    menu::MenuItem off = item("Delete");
    off.destructive = true;
    off.state = ControlState::Disabled;
    m.entries.push_back(menu::MenuEntry::item(std::move(off)));
    menu::MenuItem badge_only = item("Share");
    badge_only.badge = "Beta";
    m.entries.push_back(menu::MenuEntry::item(std::move(badge_only)));
    m.entries.push_back(menu::MenuEntry::label("Section"));
    std::vector<El> overlays;
    std::move(m).build(k, overlays);
    ASSERT_EQ(overlays.size(), 1u);
    const El& s = overlays[0];
    EXPECT_EQ(role(s), "menu");
    EXPECT_EQ(style(s).min_width.value, 160);
    EXPECT_NE(find(s, "sep0"), nullptr);
    EXPECT_NE(find(s, "label5"), nullptr);
    const El& renamed = at(s, "m-item1");
    EXPECT_EQ(renamed.cold->a11y.more->description->view(), "Give it a name, New");
    EXPECT_EQ(renamed.cold->a11y.more->shortcut_hint, "⌘R");
    EXPECT_EQ(at(s, "m-item4").cold->a11y.more->description->view(), "Beta");
    const El& wrap = at(s, "m-item2");
    EXPECT_EQ(role(wrap), "menuitemcheckbox");
    EXPECT_EQ(at(wrap, "indicator").children[0].visual.opacity, 0);
    const El& del = at(s, "m-item3");
    EXPECT_FALSE(focusable(del));
    EXPECT_FALSE(has_press(del));
    EXPECT_TRUE(has_press(renamed));
    EXPECT_FLOAT_EQ(layer_opacity(del), raised ? 1.0f : 0.5f);
    EXPECT_EQ(at(del, "label").text->color, raised ? p.text_weak : p.text_base);
  }
}

TEST(Menu, NestedSubmenusFollowTheirParents) {
  const Kit k = Kit::neutral(false);
  menu::MenuItem inner = item("Deep");
  inner.submenu = std::pair{std::vector<menu::MenuEntry>{}, true};
  inner.submenu->first.push_back(menu::MenuEntry::item(item("Deepest")));
  menu::MenuItem outer = item("More");
  outer.submenu = std::pair{std::vector<menu::MenuEntry>{}, true};
  outer.submenu->first.push_back(menu::MenuEntry::item(std::move(inner)));
  menu::Menu m = menu::Menu::make("m").item(std::move(outer));
  m.open = true;
  std::vector<El> overlays;
  std::move(m).build(k, overlays);
  ASSERT_EQ(overlays.size(), 3u);
  EXPECT_EQ(overlays[0].key_text, "m-menu");
  EXPECT_EQ(overlays[1].key_text, "m-item0-sub-menu");
  EXPECT_EQ(overlays[1].cold->anchor->key, "m-item0");
  EXPECT_EQ(overlays[2].key_text, "m-item0-sub-item0-sub-menu");
  EXPECT_NE(find(overlays[0], "chevron"), nullptr);
  EXPECT_EQ(at(overlays[0], "m-item0").visual.background, k.palette.overlay_hover);
}

}  // namespace
