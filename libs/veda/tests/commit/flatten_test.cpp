#include "flatten_rig.hpp"

#include <veda/el/anchor.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>

#include <dovu_diradi/curve.hpp>
#include <flexgrid/style.hpp>
#include <rizo_zozod/pixels.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using veda::el::El;
using veda::runtime::Node;
using veda::testing_rig::FlattenRig;
using veda::testing_rig::ids_of;
using veda::testing_rig::paths_of;
namespace fl = veda::runtime::commit::flatten;
using flexgrid::Dim;
using flexgrid::DimKind;

El keyed(std::string_view key) { return El().key(key); }

El list_of(std::vector<El> kids) {
  El root;
  for (El& k : kids) root.push_child(std::move(k));
  return root;
}

El sample_view() {
  return list_of({keyed("a").child(veda::el::text("one")), keyed("b"), El().child(El())});
}

TEST(Flatten, SameViewTwiceKeepsIdsAndTakesOldPaths) {
  FlattenRig rig;
  const auto first = rig.commit(sample_view());
  const auto first_ids = ids_of(first);
  const auto first_paths = paths_of(first);
  ASSERT_EQ(first_paths, (std::vector<std::string>{"#0", "#0/a", "#0/a/#0", "#0/b", "#0/#2", "#0/#2/#0"}));

  auto second = rig.build(sample_view());
  EXPECT_EQ(ids_of(second), first_ids);
  EXPECT_EQ(paths_of(second), first_paths);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  for (std::uint32_t i = 0; i < first.size(); ++i) expected.emplace_back(i, i);
  EXPECT_EQ(rig.matches, expected);
  // The strings were handed over, not copied.
  for (const Node& old : rig.tree.nodes) EXPECT_TRUE(old.path.empty());
  EXPECT_FALSE(rig.root_dirty);

  // Without reuse_paths the ids stay the same but nothing is taken.
  rig.install(std::move(second));
  const auto third = rig.build(sample_view(), false);
  EXPECT_EQ(ids_of(third), first_ids);
  EXPECT_TRUE(rig.matches.empty());
  for (const Node& old : rig.tree.nodes) EXPECT_FALSE(old.path.empty());
}

TEST(Flatten, KeyedInsertAtTheFrontKeepsSiblingIds) {
  FlattenRig rig;
  const auto old = rig.commit(list_of({keyed("a"), keyed("b"), keyed("c")}));
  const auto fresh = rig.build(list_of({keyed("z"), keyed("a"), keyed("b"), keyed("c")}));
  ASSERT_EQ(fresh.size(), 5u);
  EXPECT_EQ(fresh[0].id, old[0].id);
  EXPECT_GT(fresh[1].id, old[3].id);  // z: the next id
  EXPECT_EQ(fresh[2].id, old[1].id);
  EXPECT_EQ(fresh[3].id, old[2].id);
  EXPECT_EQ(fresh[4].id, old[3].id);
  // a, b and c were found through the path map and still handed their strings over.
  EXPECT_EQ(rig.matches.size(), 4u);
}

TEST(Flatten, UnkeyedInsertShiftsIndexPaths) {
  FlattenRig rig;
  const auto old = rig.commit(list_of({veda::el::text("x"), veda::el::text("y")}));
  const auto fresh = rig.build(list_of({veda::el::text("new"), veda::el::text("x"), veda::el::text("y")}));
  ASSERT_EQ(fresh.size(), 4u);
  EXPECT_EQ(fresh[1].path, "#0/#0");
  EXPECT_EQ(fresh[1].id, old[1].id);  // the id of the path, not of the element
  EXPECT_EQ(fresh[2].id, old[2].id);
  EXPECT_EQ(fresh[2].text->text, "x");
  EXPECT_GT(fresh[3].id, old[2].id);
  EXPECT_EQ(fresh[3].path, "#0/#2");
}

TEST(Flatten, NodeWithTextInputKeepsIdWithAFreshPathCopy) {
  auto view = [] {
    El field = keyed("field");
    field.cold.deref_mut().input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
    return list_of({keyed("a"), std::move(field), keyed("b")});
  };
  FlattenRig rig;
  const auto old = rig.commit(view());
  ASSERT_TRUE(old[2].input);
  const auto fresh = rig.build(view());
  EXPECT_EQ(ids_of(fresh), ids_of(old));
  EXPECT_EQ(rig.tree.nodes[2].path, "#0/field");  // kept by the old node
  EXPECT_EQ(fresh[2].path, "#0/field");
  for (const auto& [o, n] : rig.matches) EXPECT_NE(o, 2u);
  EXPECT_EQ(rig.matches.size(), 3u);
}

TEST(Flatten, InheritedFlags) {
  constexpr std::uint16_t HIDDEN = 1 << 9;
  constexpr std::uint16_t RTL = 2 << 13, LTR = 1 << 13, FROM_TEXT = 3 << 13;
  struct Case {
    const char* name;
    std::uint16_t parent_flags;
    std::uint16_t child_flags;
    std::optional<std::uint8_t> input_direction;
    bool rtl;
    bool hidden;
    const char* text = "123";
  };
  const Case cases[] = {
      {"hidden reaches the child", HIDDEN, 0, {}, false, true},
      {"a child cannot unhide", HIDDEN, LTR, {}, false, true},
      {"right to left inherits", RTL, 0, {}, true, false},
      {"no strong character inherits", RTL, FROM_TEXT, {}, true, false},
      {"the input's own direction decides", RTL, 0, 0, false, false},
      {"the input's direction over the element's", 0, LTR, 1, true, false},
      {"following the element", RTL, 0, 2, true, false},
      {"the text's first strong character", LTR, FROM_TEXT, {}, true, false, "12 \u05E9\u05DC\u05D5\u05DD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El child = veda::el::text(c.text);
    child.flags = c.child_flags;
    if (c.input_direction) {
      auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
      spec->direction = *c.input_direction;
      child.cold.deref_mut().input = std::move(spec);
    }
    El parent;
    parent.flags = c.parent_flags;
    parent.push_child(std::move(child));
    FlattenRig rig;
    const auto nodes = rig.build(std::move(parent));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].rtl != 0, c.rtl);
    EXPECT_EQ(nodes[1].hidden != 0, c.hidden);
  }
}

TEST(Flatten, RootDefaults) {
  FlattenRig rig;
  const auto nodes = rig.build(El());
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes[0].parent);
  EXPECT_EQ(nodes[0].motion, (std::array<float, 2>{0.3f, 0.0f}));
  EXPECT_EQ(nodes[0].row_kind, 0);
  EXPECT_EQ(nodes[0].role, "group");
  EXPECT_EQ(nodes[0].layout, rig.store.slot_of(nodes[0].id).value());
}

TEST(Flatten, ScrollerChildStyles) {
  struct Case {
    const char* name;
    Dim width;
    bool single;
    DimKind width_after;
    DimKind min_width_after;
  };
  const Case cases[] = {
      {"full width, one child", Dim::percent(1), true, DimKind::MaxContent, DimKind::Percent},
      {"full width, several children", Dim::percent(1), false, DimKind::MaxContent, DimKind::Percent},
      {"auto width, several children", Dim::automatic(), false, DimKind::MaxContent, DimKind::Auto},
      {"auto width, one child", Dim::automatic(), true, DimKind::MaxContent, DimKind::Percent},
      {"fixed width", Dim::length(40), false, DimKind::Length, DimKind::Auto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda_layout::style::CompactStyle style;
    style.set_width(c.width);
    fl::apply_scroll_x_child(style, c.single, true);
    const auto s = veda_layout::style::to_style(style);
    EXPECT_EQ(s.width.kind, c.width_after);
    EXPECT_EQ(s.min_width.kind, c.min_width_after);
    EXPECT_EQ(s.flex_shrink, 0.0f);
    EXPECT_EQ(s.align_self.keyword, 3);
  }
}

TEST(Flatten, RoomStyle) {
  veda_layout::style::CompactStyle style;
  style.set_max_width(Dim::length(300));
  style.set_height(Dim::length(50));
  style.set_aspect_ratio(2.0f);
  const auto s = veda_layout::style::to_style(fl::fit_room(style, true));
  EXPECT_EQ(s.width, Dim::length(300));
  EXPECT_EQ(s.height.kind, DimKind::Auto);
  EXPECT_EQ(s.min_width, Dim::zero());
  EXPECT_FALSE(s.aspect_ratio);
  EXPECT_EQ(s.flex_basis.kind, DimKind::Auto);
  EXPECT_EQ(s.flex_grow, 1.0f);
  EXPECT_EQ(s.align_self.keyword, 9);
  // Without a maximum on the main axis the basis is zero.
  const auto column = veda_layout::style::to_style(fl::fit_room(style, false));
  EXPECT_EQ(column.flex_basis, Dim::zero());
  EXPECT_EQ(column.height.kind, DimKind::Auto);
}

TEST(Flatten, PictureSide) {
  struct Case {
    const char* name;
    Dim width, min_width, max_width;
    bool measured;
    Dim width_after;
  };
  const Case cases[] = {
      {"no constraints", Dim::length(50), Dim::automatic(), Dim::automatic(), false, Dim::length(50)},
      {"clamped to the maximum", Dim::length(500), Dim::automatic(), Dim::length(200), false, Dim::length(200)},
      {"clamped to the minimum", Dim::length(5), Dim::length(20), Dim::length(200), false, Dim::length(20)},
      {"percentage side", Dim::percent(0.5f), Dim::automatic(), Dim::length(200), true, Dim::percent(0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda_layout::style::CompactStyle style;
    style.set_width(c.width);
    style.set_min_width(c.min_width);
    style.set_max_width(c.max_width);
    EXPECT_EQ(fl::picture_side(style), c.measured);
    EXPECT_EQ(veda_layout::style::to_style(style).width, c.width_after);
  }
}

TEST(Flatten, EmptyImageRecordsZeroAspectAndLeavesTheStyle) {
  El image;
  image.style.set_width(Dim::length(64));
  image.visual.cold.deref_mut().pixels = zevo_zovi::Boxed<rizo_zozod::pixels::Pixels>::make(rizo_zozod::pixels::Pixels::make());
  const auto before = image.style;
  FlattenRig rig;
  const auto nodes = rig.build(std::move(image));
  ASSERT_TRUE(nodes[0].cold.present());
  EXPECT_EQ(nodes[0].cold->picture, (veda::runtime::types::PictureAspect{1, 0.0f}));
  EXPECT_TRUE(rig.store.slot(nodes[0].layout).style == before);
}

TEST(Flatten, ColdRecordOnlyWhenSomethingIsSet) {
  El plain;
  plain.cold.deref_mut();  // a rare box, every field at its default
  El helped = El().help("tip");
  El spring = El().motion(0.5f, 0.1f);
  FlattenRig rig;
  const auto nodes = rig.build(list_of({std::move(plain), std::move(helped), std::move(spring)}));
  EXPECT_FALSE(nodes[1].cold.present());
  EXPECT_TRUE(nodes[2].cold.present());
  EXPECT_FALSE(nodes[3].cold.present());  // the spring is consumed by flatten itself
  EXPECT_EQ(nodes[3].motion, (std::array<float, 2>{0.5f, 0.1f}));
}

TEST(Flatten, HoverCurvesOfAnAnchorTarget) {
  using Curves = std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>;
  const auto own = zevo_zovi::Rc<Curves>::make();
  El parent;
  parent.visual.cold.deref_mut().hover_motion_within = own;
  El target = keyed("target");
  const auto theirs = zevo_zovi::Rc<Curves>::make();
  target.visual.cold.deref_mut().hover_motion_within = theirs;
  parent.push_child(std::move(target));
  parent.push_child(El().anchored("target", 1, 0, 4));
  parent.push_child(El().anchored("missing", 1, 0, 4));
  FlattenRig rig;
  const auto nodes = rig.build(std::move(parent));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_TRUE(ptr_eq(nodes[2].hover_motion, theirs));
  EXPECT_TRUE(ptr_eq(nodes[3].hover_motion, own));
}

TEST(Flatten, ChangedTextLeafReachesTheRoot) {
  auto view = [](const char* label) {
    return list_of({list_of({veda::el::text(label)}), list_of({veda::el::text("other")})});
  };
  FlattenRig rig;
  rig.commit(view("same"));
  rig.install(rig.build(view("same")));
  EXPECT_FALSE(rig.root_dirty);
  const auto nodes = rig.build(view("changed"));
  EXPECT_TRUE(rig.root_dirty);
  EXPECT_NE(rig.store.slot(nodes[2].layout).measure_key, 0u);
}

TEST(Flatten, LiveTextOnWrappedTextStops) {
  El t = veda::el::text("x");
  auto& spec = const_cast<veda::el::text_spec::TextSpec&>(*t.text);
  spec.wrap = true;
  spec.cold.deref_mut().live = std::make_shared<zevo_zovi::live::LiveText>();
  FlattenRig rig;
  EXPECT_DEATH(rig.build(std::move(t)), "live_text requires plain single-line text; use truncate_fade for overflow");
}

}  // namespace

namespace {

TEST(Flatten, ConcealedTextIsNeverKeyedAndShowsNoSecret) {
  El t = veda::el::text("hunter2");
  const_cast<veda::el::text_spec::TextSpec&>(*t.text).secure = true;
  FlattenRig rig;
  const auto nodes = rig.build(std::move(t));
  ASSERT_TRUE(nodes[0].text);
  EXPECT_EQ(nodes[0].text->text.find("hunter2"), std::string::npos);
  EXPECT_FALSE(nodes[0].text->shape_key);
  const auto& slot = rig.store.slot(nodes[0].layout);
  EXPECT_EQ(slot.measure_key, 0u);
  EXPECT_NE(slot.child_word & veda_layout::RetainedSlot::MEASURED, 0u);
}

}  // namespace

namespace {

// A text leaf rebuilt over the node it replaces takes over what the old one settled (its
// direction, its measure key, its path string) only while that still holds: every case
// must come out as a build from nothing does.
struct RebuiltTextCase {
  const char* name;
  const char* before;
  const char* after;
  std::function<void(El& parent, veda::el::text_spec::TextSpec& spec)> before_edit;
  std::function<void(El& parent, veda::el::text_spec::TextSpec& spec)> after_edit;
};

El rebuilt_text_view(const char* label, const std::function<void(El&, veda::el::text_spec::TextSpec&)>& edit) {
  El leaf = veda::el::text(label);
  El parent = El().key("p");
  auto& spec = const_cast<veda::el::text_spec::TextSpec&>(*leaf.text);
  if (edit) edit(parent, spec);
  parent.push_child(std::move(leaf));
  return list_of({std::move(parent)});
}

constexpr std::uint16_t FLAT_DIR_LTR = 1 << 13;
constexpr std::uint16_t FLAT_DIR_RTL = 2 << 13;
constexpr const char* FLAT_HEBREW = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";

TEST(Flatten, RebuiltTextLeafMatchesAFreshBuild) {
  using Spec = veda::el::text_spec::TextSpec;
  const RebuiltTextCase cases[] = {
      {"unchanged", "abc", "abc", {}, {}},
      {"new bytes turn the direction", "abc", FLAT_HEBREW, {}, {}},
      {"neutral bytes keep a stored direction that changed", "123", "123", {},
       [](El&, Spec& s) { s.rtl = true; }},
      {"a forced direction is not the content's", FLAT_HEBREW, FLAT_HEBREW, [](El& p, Spec&) { p.flags |= FLAT_DIR_LTR; },
       {}},
      {"the content's direction is not a forced one", "abc", "abc", {},
       [](El& p, Spec&) { p.flags |= FLAT_DIR_RTL; }},
      {"a case rewrites the old bytes", "abc", "abc", [](El&, Spec& s) { s.text_case = 0; }, {}},
      {"wrapping changes the key", "abc", "abc", {}, [](El&, Spec& s) { s.wrap = true; }},
      {"a line limit changes the key", "abc", "abc", {}, [](El&, Spec& s) { s.max_lines = 2; }},
      {"a fade width changes the key", "abc", "abc", {}, [](El&, Spec& s) { s.fade_width = 4; }},
      {"a new size changes the key", "abc", "abc", {}, [](El&, Spec& s) { s.style.size = 20; }},
      {"a secret is never keyed", "abc", "abc", {}, [](El&, Spec& s) { s.secure = true; }},
      {"a secret no longer", "abc", "abc", [](El&, Spec& s) { s.secure = true; }, {}},
  };
  for (const RebuiltTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlattenRig rebuilt;
    rebuilt.commit(rebuilt_text_view(c.before, c.before_edit));
    rebuilt.install(rebuilt.build(rebuilt_text_view(c.before, c.before_edit)));
    const auto got = rebuilt.build(rebuilt_text_view(c.after, c.after_edit));

    FlattenRig fresh;
    const auto want = fresh.build(rebuilt_text_view(c.after, c.after_edit));

    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(paths_of(got), paths_of(want));
    EXPECT_EQ(ids_of(got), ids_of(want));
    const Node& g = got.back();
    const Node& w = want.back();
    ASSERT_TRUE(g.text && w.text);
    EXPECT_EQ(g.rtl, w.rtl);
    EXPECT_EQ(g.text->rtl, w.text->rtl);
    EXPECT_EQ(g.text->text, w.text->text);
    EXPECT_EQ(g.text->shape_key, w.text->shape_key);
    EXPECT_EQ(rebuilt.store.slot(g.layout).measure_key, fresh.store.slot(w.layout).measure_key);
  }
}

}  // namespace
