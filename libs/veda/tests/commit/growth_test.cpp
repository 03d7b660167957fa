// Growth stacks at commit: the tracks a stack's rows start with and how later commits
// retarget them.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/runtime/core.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace el = veda::el;

struct GrowApp {
  std::vector<float> heights{20, 30};
  float width = 300;
  bool full_height_entry = false;  // rows enter at full height
  std::size_t first_key = 0;       // row i is keyed "g{first_key + i}"
  std::vector<std::size_t> order;  // rows in this order of i; empty: in order
  float gap = 0;
  std::optional<zevo_zovi::growth::GrowKind> kind;  // every row's own growth motion
  bool declared = false;  // the stack declares itself one, so its rows take their motion from it

  static el::El view(GrowApp& app, veda::runtime::cx::CxCore&) {
    el::El stack;
    veda_layout::style::modify_cold(stack.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    stack.style.set_width(flexgrid::Dim::length(app.width));
    stack.style.set_flex_shrink(0);
    if (app.gap > 0) stack.style.set_gap(0, app.gap);
    for (std::size_t j = 0; j < app.heights.size(); ++j) {
      const std::size_t i = app.order.empty() ? j : app.order[j];
      el::El row;
      if (app.kind) row.cold.deref_mut().grow_kind = app.kind;
      row.style.set_height(flexgrid::Dim::length(app.heights[i]));
      row.style.set_flex_shrink(0);
      if (app.full_height_entry) row.flags |= 1u << 4;
      stack.push_child(std::move(row).key("g" + std::to_string(app.first_key + i)));
    }
    if (app.declared) stack.cold.deref_mut().growth_stack = zevo_zovi::Rc<std::string>::make("rows");
    el::El root;
    root.push_child(std::move(stack).growth(el::GrowthSpec{}).key("stack"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<GrowApp> hooks() {
    veda::runtime::driver::RuntimeHooks<GrowApp> h;
    h.view = &GrowApp::view;
    return h;
  }
};

struct GrowKit {
  veda::testkit::Harness<GrowApp> kit{GrowApp{}, GrowApp::hooks(), 400, 300};
  GrowKit() { kit.step(); }
  const zevo_zovi::growth::GrowTrack& track(const std::string& key) {
    return kit.core.motion.grow_tracks.at(kit.node(key)->id);
  }
  veda::runtime::types::Stack& stack() { return kit.core.motion.stacks.at(kit.node("stack")->id); }
  void commit(double dt = 1.0 / 60) {
    kit.core.commit.rebuild = true;
    kit.step(dt);
  }
};

TEST(GrowthStack, TheFirstCommitShowsEveryRowAtItsHeight) {
  GrowKit k;
  EXPECT_FLOAT_EQ(k.track("g0").position, 20);
  EXPECT_FLOAT_EQ(k.track("g1").position, 30);
  EXPECT_FALSE(k.stack().moving);
  ASSERT_EQ(k.stack().rows.size(), 2u);
}

TEST(GrowthStack, AnAddedRowGrowsInFromNothing) {
  struct Case {
    const char* name;
    bool full_height_entry;
    bool reduced;
    std::uint8_t commit_mode;
    bool grows;
  };
  const Case cases[] = {
      {"plain", false, false, 0, true},
      {"entering at full height", true, false, 0, false},
      {"reduced motion", false, true, 0, false},
      {"a commit showing final heights", false, false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowKit k;
    k.kit.reduce_motion(c.reduced);
    k.kit.step();
    k.kit.app().heights.push_back(40);
    k.kit.app().full_height_entry = c.full_height_entry;
    k.kit.core.frame.pending.commit_mode = c.commit_mode;
    k.commit(0);  // no growth time passes
    const auto& g = k.track("g2");
    EXPECT_FLOAT_EQ(g.target, 40);
    EXPECT_FLOAT_EQ(g.position, c.grows ? 0 : 40);
    EXPECT_EQ(k.stack().moving, c.grows);
  }
}

TEST(GrowthStack, AWidthChangeHoldsNewHeightsBack) {
  struct Case {
    float width;
    bool held;
  };
  const Case cases[] = {{300.25f, false}, {301, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    GrowKit k;
    k.kit.app().width = c.width;
    k.kit.app().heights[0] = 50;
    k.commit();
    if (!c.held) {
      EXPECT_FLOAT_EQ(k.track("g0").target, 50);
      continue;
    }
    EXPECT_FLOAT_EQ(k.track("g0").target, 20);
    EXPECT_TRUE(k.stack().deferred.contains(k.kit.node("g0")->id));
    // Past the first 0.12 s a commit aims at once.
    for (int i = 0; i < 8; ++i) k.kit.step();
    k.kit.app().heights[0] = 60;
    k.commit();
    EXPECT_FLOAT_EQ(k.track("g0").target, 60);
    EXPECT_TRUE(k.stack().deferred.empty());
  }
}

TEST(GrowthStack, ARemovedRowCollapsesInPlaceAndLeaves) {
  GrowKit k;
  const auto gone = k.kit.node("g0")->id;
  k.kit.app().heights = {30};
  k.kit.app().first_key = 1;  // g0 goes, g1 stays
  k.commit();
  ASSERT_EQ(k.stack().rows.size(), 2u);
  EXPECT_EQ(k.stack().rows[0], gone);  // still at its old place
  k.kit.step_until_idle(600);
  EXPECT_EQ(k.stack().rows.size(), 1u);
  EXPECT_FALSE(k.kit.core.motion.grow_tracks.contains(gone));
}

TEST(GrowthStack, RowsTakeTheirOwnGrowthKind) {
  struct Case {
    const char* name;
    std::optional<zevo_zovi::growth::GrowKind> kind;
    std::uint32_t track_kind;
  };
  const Case cases[] = {
      {"none: the stack's chase", std::nullopt, 2},
      {"a spring of its own", zevo_zovi::growth::GrowKind{0, 0, 0.3f, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowApp app;
    app.kind = c.kind;
    veda::testkit::Harness<GrowApp> kit{std::move(app), GrowApp::hooks(), 400, 300};
    kit.step();
    const auto& g = kit.core.motion.grow_tracks.at(kit.node("g0")->id);
    EXPECT_EQ(g.kind, c.track_kind);
    EXPECT_FLOAT_EQ(g.position, 20);
  }
}

TEST(GrowthStack, ARowWithAGrowthKindStartsLeavingAtOnce) {
  struct Case {
    const char* name;
    std::optional<zevo_zovi::growth::GrowKind> kind;
    double wait;
  };
  const Case cases[] = {
      {"no kind: waits before closing", std::nullopt, 0.15},
      {"a kind: closes with its run", zevo_zovi::growth::GrowKind{0, 0, 0.3f, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowKit k;
    k.kit.app().kind = c.kind;
    k.commit();
    const auto gone = k.kit.node("g0")->id;
    k.kit.app().heights = {30};
    k.kit.app().first_key = 1;
    k.commit(0);
    ASSERT_TRUE(k.stack().leaving.contains(gone));
    EXPECT_NEAR(k.stack().leaving.at(gone) - k.kit.core.motion_clock, c.wait, 1e-9);
  }
}

TEST(GrowthStack, SwappedRowsJumpByTheirOldOffsets) {
  GrowKit k;
  k.kit.app().heights = {10, 30};
  k.kit.app().gap = 4;
  k.commit();
  k.kit.step_until_idle(600);
  EXPECT_FLOAT_EQ(k.stack().gap, 4);
  k.kit.app().order = {1, 0};
  k.commit(0);
  auto& core = k.kit.core;
  const auto index = [&](const char* key) {
    const auto* n = k.kit.node(key);
    return static_cast<std::size_t>(n - core.tree.nodes.data());
  };
  const auto& nodes = core.tree.nodes;
  EXPECT_FLOAT_EQ(core.reorder_jump(nodes, nodes.size(), index("g0")), -34);
  EXPECT_FLOAT_EQ(core.reorder_jump(nodes, nodes.size(), index("g1")), 14);
  EXPECT_EQ(core.reorder_jump(nodes, nodes.size(), index("stack")), 0);  // not a row of a stack
  EXPECT_EQ(core.reorder_jump(nodes, 0, index("g0")), 0);               // past the live nodes
  // Joined-row placement finds both rows while they are mounted.
  const auto pair = core.place_joined_rows(nodes[index("g0")].id, nodes[index("g1")].id);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first, index("g0"));
  EXPECT_FALSE(core.place_joined_rows(nodes[index("g0")].id, 999999));
}

// Swapped rows are laid out at their new places at once and shown gliding there from their
// old ones: each starts offset by its jump and springs back to rest.
TEST(GrowthStack, SwappedRowsGlideFromTheirOldPlaces) {
  GrowKit k;
  k.kit.app().declared = true;
  k.kit.app().heights = {10, 30};
  k.kit.app().gap = 4;
  k.commit();
  k.kit.step_until_idle(600);
  k.kit.app().order = {1, 0};
  k.commit(0);
  const auto offset = [&](const char* key) {
    return k.kit.core.scene.get_vec2(k.kit.node(key)->id, dovu_diradi::scene::prop::OFFSET)
        .value_or(dovu_diradi::value::Vec2{})
        .y;
  };
  k.kit.step(1.0 / 60);
  struct Case {
    const char* key;
    float jump;
  };
  for (const Case c : {Case{"g0", -34}, Case{"g1", 14}}) {
    SCOPED_TRACE(c.key);
    const float y = offset(c.key);
    EXPECT_GT(y / c.jump, 0.0f);  // still on the side it came from
    EXPECT_LT(y / c.jump, 1.0f);
  }
  k.kit.step_until_idle(600);
  EXPECT_NEAR(offset("g0"), 0, 1e-3f);
  EXPECT_NEAR(offset("g1"), 0, 1e-3f);
}

// A growth stack in a 200-point area: a first row whose content can shrink, over a tall one.
struct FoldApp {
  float first = 100;
  bool note = false;  // the first row also holds a flat note below its content
  static el::El view(FoldApp& app, veda::runtime::cx::CxCore&) {
    const auto column = [](el::El& e) {
      veda_layout::style::modify_cold(e.style,
                                      [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
      e.style.set_flex_shrink(0);
      e.style.set_width(flexgrid::Dim::length(300));
    };
    el::El inner;
    inner.style.set_height(flexgrid::Dim::length(app.first));
    inner.style.set_flex_shrink(0);
    el::El first;
    column(first);
    first.cold.deref_mut().grow_kind = zevo_zovi::growth::GrowKind{0, 0, 0.3f, 0, 0};
    first.push_child(std::move(inner).key("inner"));
    if (app.note) {
      el::El note;
      note.style.set_height(flexgrid::Dim::length(0));
      first.push_child(std::move(note).key("note"));
    }
    el::El tall;
    tall.style.set_height(flexgrid::Dim::length(400));
    tall.style.set_flex_shrink(0);
    el::El stack;
    column(stack);
    stack.push_child(std::move(first).key("first"));
    stack.push_child(std::move(tall).key("tall"));
    el::El area;
    area.set_scroll(0);
    column(area);
    area.style.set_height(flexgrid::Dim::length(200));
    area.push_child(std::move(stack).growth(el::GrowthSpec{}).key("stack"));
    el::El root;
    root.push_child(std::move(area).key("area"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<FoldApp> hooks() {
    veda::runtime::driver::RuntimeHooks<FoldApp> h;
    h.view = &FoldApp::view;
    return h;
  }
};

TEST(GrowthStack, ARowShrinkingUnderAKeepFoldsAtOnce) {
  veda::testkit::Harness<FoldApp> kit{FoldApp{}, FoldApp::hooks(), 400, 300};
  kit.step();
  auto& core = kit.core;
  auto& area = core.scroll.states[kit.node("area")->id];
  ASSERT_GT(area.max_y, 50);
  area.offset_y = 50;
  kit.step();  // drawn scrolled
  const auto row = kit.node("first")->id;
  const std::string inner = kit.node("inner")->path;
  kit.app().first = 20;
  core.tree.rows_drawn = 1;  // the fixture's painter marks only virtual rows as drawn
  core.frame.pending.keeps.push_back(inner);
  core.commit.rebuild = true;
  kit.step(0);
  const auto& g = core.motion.grow_tracks.at(row);
  // The shrink is taken at once up to the 50 points scrolled past; the track owes the rest.
  EXPECT_FLOAT_EQ(g.target, 20);
  EXPECT_FLOAT_EQ(g.position, 50);
  EXPECT_EQ(g.ramp, 1u);
  EXPECT_FLOAT_EQ(g.residual(), 50);
  ASSERT_TRUE(core.motion.slide_paths.contains(row));
  EXPECT_EQ(core.motion.slide_paths.at(row), inner);
}

// Painted, the folded row holds its content up by what it still owes, except the content the
// keep holds, which takes that shift back.
TEST(GrowthStack, AFoldedRowHoldsItsContentUpAndHandsTheKeptContentItsShiftBack) {
  veda::testkit::Harness<FoldApp> kit{FoldApp{.first = 100, .note = true}, FoldApp::hooks(), 400, 300};
  kit.step();
  auto& core = kit.core;
  core.scroll.states[kit.node("area")->id].offset_y = 50;
  kit.step();
  const auto row = kit.node("first")->id;
  kit.app().first = 20;
  core.tree.rows_drawn = 1;
  core.frame.pending.keeps.push_back(kit.node("inner")->path);
  core.commit.rebuild = true;
  kit.step(0);
  ASSERT_FLOAT_EQ(core.motion.grow_tracks.at(row).residual(), 50);
  const auto index = [&](const char* key) { return static_cast<std::size_t>(kit.node(key) - core.tree.nodes.data()); };
  const auto& t = core.paint.tables;
  EXPECT_FLOAT_EQ(t.row_offset[index("note")], -50);
  EXPECT_FLOAT_EQ(t.row_offset[index("inner")], 0) << "the kept content keeps its place";
  EXPECT_TRUE(core.motion.slide_paths.contains(row)) << "a row that holds content keeps its path";
  EXPECT_FLOAT_EQ(t.row_extent[index("first")], 50);
}

}  // namespace
