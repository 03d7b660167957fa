// Growth stacks at commit: the tracks a stack's rows start with and how later commits
// retarget them.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/runtime/core.hpp>
#include <veda/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace el = veda::el;

struct GrowApp {
  std::vector<float> heights{20, 30};
  float width = 300;
  bool full_height_entry = false;  // rows enter at full height
  std::size_t first_key = 0;       // row i is keyed "g{first_key + i}"

  static el::El view(GrowApp& app, veda::runtime::cx::CxCore&) {
    el::El stack;
    veda_layout::style::modify_cold(stack.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    stack.style.set_width(flexgrid::Dim::length(app.width));
    stack.style.set_flex_shrink(0);
    for (std::size_t i = 0; i < app.heights.size(); ++i) {
      el::El row;
      row.style.set_height(flexgrid::Dim::length(app.heights[i]));
      row.style.set_flex_shrink(0);
      if (app.full_height_entry) row.flags |= 1u << 4;
      stack.push_child(std::move(row).key("g" + std::to_string(app.first_key + i)));
    }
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

}  // namespace
