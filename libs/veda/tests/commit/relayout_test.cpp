#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/relayout.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <rivi_rodu/text_system.hpp>

#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using flexgrid::Dim;
using veda::el::El;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;
namespace commit = veda::runtime::commit;
namespace relayout = veda::runtime::commit::relayout;

struct RlApp {
  int views = 0;
  std::function<El()> build;
};

El rl_fixed(float w, float h) {
  El e;
  e.style.set_width(Dim::length(w));
  e.style.set_height(Dim::length(h));
  e.style.flex_shrink = 0;
  return e;
}

El rl_text(const char* content, bool secure) {
  El e = veda::el::text(content);
  auto& spec = e.text.make_mut();
  spec.style.size = 10;
  spec.secure = secure;
  return e;
}

El rl_column() {
  El e;
  e.style.flow = 1;
  return e;
}

// A runtime whose commits are measured through the measure step and installed the way apply
// installs a tree, with a view that counts its runs.
struct RlRig {
  RuntimeCore core{true, veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics())),
                   400, 300, 1};
  RlApp app;
  veda::runtime::driver::RuntimeHooks<RlApp> hooks;
  veda::runtime::driver::AppRefMut<RlApp> driver{app, hooks};

  explicit RlRig(std::function<El()> build) {
    core.host.title_bar.chrome = 2;  // no window frame: node 0 is the app's root
    hooks.view = [](RlApp& a, veda::runtime::cx::CxCore&) {
      ++a.views;
      return a.build();
    };
    app.build = std::move(build);
    install(measure());
  }

  commit::Measured measure(std::uint8_t mode = 0) {
    veda::el::Tx tx;
    tx.commit_mode = mode;
    return core.measure_commit(driver, tx);
  }

  void install(commit::Measured measured) {
    core.tree.spare = std::move(core.tree.nodes);
    core.tree.nodes = std::move(measured.nodes);
    core.tree.assign_ids_and_index();
    core.commit.layout = std::move(measured.layout);
    std::uint32_t root = core.tree.nodes.empty() ? 0 : core.tree.nodes[0].layout;
    core.commit.layout.compact_with_root(root, [&](std::uint32_t node, std::uint32_t slot) {
      if (node < core.tree.nodes.size()) core.tree.nodes[node].layout = slot;
    });
    core.commit.measured_scale = core.scale;
    core.commit.measured_blending = 0;
    core.commit.kept = true;
    core.commit.relayout = false;
  }
};

float rl_width(const std::vector<Node>& nodes, std::size_t i) { return nodes.at(i).local[2]; }

TEST(Relayout, ResizeReSolvesTheKeptTreeWithoutRunningTheView) {
  RlRig rig([] {
    El grow;
    grow.style.flex_grow = 1;
    return rl_column().child(rl_fixed(100, 40).child(rl_text("hello", false))).child(std::move(grow));
  });
  ASSERT_EQ(rig.app.views, 1);
  const std::vector<Node> before = rig.core.tree.nodes;
  ASSERT_TRUE(rig.core.change_viewport(600, 300, 1));
  ASSERT_TRUE(rig.core.commit.relayout);
  commit::Measured out = rig.measure();
  EXPECT_EQ(rig.app.views, 1);
  ASSERT_EQ(out.nodes.size(), before.size());
  EXPECT_EQ(rl_width(out.nodes, 0), 600);
  EXPECT_EQ(rl_width(out.nodes, 3), 600);  // the growing column child follows the window
  EXPECT_EQ(rl_width(out.nodes, 1), 100);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out.nodes[i].id, before[i].id);
    EXPECT_EQ(out.nodes[i].path, before[i].path);
    // What stays behind in the committed array is a placeholder of the moved node.
    const Node& stub = rig.core.tree.nodes[i];
    EXPECT_EQ(stub.moved, 1);
    EXPECT_EQ(stub.role, "group");
    EXPECT_TRUE(stub.path.empty());
    EXPECT_FALSE(stub.text);
    EXPECT_EQ(stub.id, before[i].id);
    EXPECT_EQ(stub.layout, before[i].layout);
  }
  // The text got its layout again at its final width.
  EXPECT_TRUE(out.nodes[2].text_layout);
  // Every moved node is covered by exactly one span, each at its own index.
  std::vector<int> covered(before.size(), 0);
  for (const auto& s : out.spans) {
    EXPECT_EQ(s.new_start, s.old_start);
    EXPECT_TRUE(s.moved && s.paths_kept);
    for (std::size_t i = s.old_start; i < s.old_start + s.length; ++i) ++covered.at(i);
  }
  EXPECT_EQ(covered, std::vector<int>(before.size(), 1));
}

// Slots the re-solve computes after a resize, with the kept caches or with every cache
// emptied first.
std::size_t rl_computed(bool secure, bool all_dirty, commit::Measured* out = nullptr, Node* old_text = nullptr) {
  // Root, a fixed box, a fixed box inside it, and a text: on a resize the root and its direct
  // child see a new parent size; the inner box and its text do not.
  RlRig rig([&] { return rl_column().child(rl_fixed(200, 80).child(rl_fixed(100, 40).child(rl_text("hello", secure)))); });
  if (all_dirty) rig.core.commit.layout.mark_all_dirty();
  rig.core.change_viewport(500, 320, 1);
  commit::Measurement m = rig.core.measurement(rig.driver, true);
  auto relaid = commit::Measurement::relayout(m, *rig.core.text);
  EXPECT_TRUE(relaid);
  if (out != nullptr && relaid) *out = std::move(*relaid);
  if (old_text != nullptr) *old_text = rig.core.tree.nodes.at(3);
  return m.computed;
}

TEST(Relayout, CarriesTheValuesAFullBuildWouldCarry) {
  RlRig rig([] { return rl_column().child(rl_fixed(100, 40)); });
  rig.core.reduced_motion = true;
  ASSERT_TRUE(rig.core.change_viewport(600, 300, 1));
  commit::Measured out = rig.measure();
  EXPECT_EQ(rig.app.views, 1);
  // Apply would otherwise switch the scene's reduced motion off on every resize.
  EXPECT_TRUE(out.reduced_motion);
}

TEST(Relayout, OnlySlotsWhoseConstraintsChangedAreComputedAgain) {
  struct Case {
    const char* name;
    bool secure;
    bool all_computed;
  };
  const Case cases[] = {
      {"a leaf with the same width answers from its cache", false, false},
      {"a secure text and its ancestors measure again", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t all = rl_computed(c.secure, true);
    commit::Measured out;
    Node old_text;
    const std::size_t kept = rl_computed(c.secure, false, &out, &old_text);
    if (c.all_computed) {
      EXPECT_EQ(kept, all);
    } else {
      EXPECT_LT(kept, all);
    }
    ASSERT_EQ(out.nodes.size(), 4u);
    EXPECT_EQ(rl_width(out.nodes, 0), 500);
    EXPECT_EQ(rl_width(out.nodes, 2), 100);
    EXPECT_TRUE(out.nodes[3].text_layout);
    // A secure text stays whole in the committed array; the new tree holds a copy.
    EXPECT_EQ(old_text.moved, c.secure ? 0 : 1);
    EXPECT_TRUE(out.nodes[3].text);
  }
}

TEST(Relayout, ResetModesAndUnreusableNodesTakeTheFullBuild) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool fitted_anchor;
    int views;  // after the resize commit
  };
  const Case cases[] = {
      {"animated", 0, false, 1},
      {"instant", 2, false, 1},
      {"instant with reset", 3, false, 2},
      {"animated with reset", 4, false, 2},
      {"fitted anchor", 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RlRig rig([&] {
      El root = rl_column().child(rl_fixed(100, 40).key("target"));
      if (c.fitted_anchor) root = std::move(root).child(rl_fixed(80, 500).anchored_fit("target", 1, 0, 0));
      return root;
    });
    rig.core.change_viewport(420, 300, 1);
    const commit::Measured out = rig.measure(c.mode);
    EXPECT_EQ(rig.app.views, c.views);
    EXPECT_EQ(rl_width(out.nodes, 0), 420);
  }
}

TEST(Relayout, AChangeOfBlendingTakesTheFullBuild) {
  RlRig rig([] { return rl_column().child(rl_fixed(100, 40)); });
  ASSERT_EQ(rig.core.commit.measured_blending, 0);  // the rig's install measured without sRGB blending
  ASSERT_TRUE(rig.core.change_viewport(600, 300, 1));
  {
    zevo_zovi::theme::Scope srgb(true);
    rig.install(rig.measure());
  }
  EXPECT_EQ(rig.app.views, 2);
}

TEST(Relayout, RootTakesTheViewportOrItsContentHeight) {
  struct Case {
    const char* name;
    bool sized_to_content;
    float root_height;
  };
  const Case cases[] = {
      {"fixed window", false, 300},
      {"window sized to its content", true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RlRig rig([] { return rl_column().child(rl_fixed(100, 40)); });
    rig.core.host.sized_to_content = rig.core.host.content_sizing = c.sized_to_content;
    rig.core.viewport = {450, 300};
    rig.core.commit.relayout = true;
    const commit::Measured out = rig.measure();
    EXPECT_EQ(rig.app.views, 1);
    EXPECT_EQ(rl_width(out.nodes, 0), 450);
    EXPECT_EQ(out.nodes.at(0).local[3], c.root_height);
  }
}

TEST(Relayout, ReusableUnlessResolvedFromTheElementTree) {
  struct Case {
    const char* name;
    void (*set)(Node&);
    bool reusable;
  };
  const Case cases[] = {
      {"plain node", [](Node&) {}, true},
      {"cold data without the three", [](Node& n) { n.cold.deref_mut().rtl = true; }, true},
      {"room-fitted", [](Node& n) { n.cold.deref_mut().room = veda::runtime::types::Room{2, {}}; }, false},
      {"anchor without fit",
       [](Node& n) {
         veda::el::anchor::Anchor a;
         a.key = "t";
         n.cold.deref_mut().rare.anchor = a;
       },
       true},
      {"fitted anchor",
       [](Node& n) {
         veda::el::anchor::Anchor a;
         a.key = "t";
         a.fit = true;
         n.cold.deref_mut().rare.anchor = a;
       },
       false},
      {"picture", [](Node& n) { n.cold.deref_mut().picture = {1, 1.5f}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    c.set(n);
    EXPECT_EQ(relayout::reusable(n), c.reusable);
  }
}

// A node array laid out as the committed tree, and its copy as relayout leaves it: every node
// moved (placeholder) unless listed as cloned.
struct RlSpanTree {
  std::vector<Node> old_nodes, new_nodes;
  relayout::PathIds path_ids;
  veda::runtime::NodeIndex index;

  explicit RlSpanTree(const std::vector<std::optional<std::size_t>>& parents, const std::vector<std::size_t>& cloned = {}) {
    for (std::size_t i = 0; i < parents.size(); ++i) {
      Node n;
      n.parent = parents[i];
      n.id = i + 1;
      n.path = "n" + std::to_string(i);
      path_ids[n.path] = n.id;
      new_nodes.push_back(n);
      const bool clone = std::find(cloned.begin(), cloned.end(), i) != cloned.end();
      old_nodes.push_back(clone ? n : Node::moved_stub(n));
    }
    index.rebuild(new_nodes);
  }

  std::vector<std::array<std::uint64_t, 2>> spans(const std::vector<std::string>& lists = {}) {
    std::vector<std::uint8_t> marks;
    std::vector<veda::runtime::commit::memo_reuse::ReuseSpan> out;
    relayout::build_relayout_spans(old_nodes, new_nodes, lists, path_ids, index, marks, out);
    std::vector<std::array<std::uint64_t, 2>> starts;
    for (const auto& s : out) starts.push_back({s.old_start, s.length});
    return starts;
  }
};

TEST(RelayoutSpans, RunsBelowTheTopLevelsAndAroundClonesAndLists) {
  // 0 ─ 1 ─ 2 ─ 3 ─ 4
  //             └ 5
  //   └ 6
  const std::vector<std::optional<std::size_t>> parents = {std::nullopt, 0, 1, 2, 3, 3, 0};
  using Spans = std::vector<std::array<std::uint64_t, 2>>;
  struct Case {
    const char* name;
    std::vector<std::size_t> cloned;
    std::vector<std::string> lists;
    Spans spans;  // (start, length)
  };
  const Case cases[] = {
      // The top three levels with children stand alone; node 3 is deep enough to carry its
      // subtree; the leaf 6 is a run of one.
      {"all moved", {}, {}, {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {6, 1}}},
      // A clone is no span, and its ancestors are split into single nodes.
      {"a deep clone", {4}, {}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 1}}},
      // A virtual list is split the same way, the list itself included.
      {"a deep list", {}, {"n3"}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
      // A list the path ids do not know is skipped.
      {"an unknown list", {}, {"gone"}, {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {6, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RlSpanTree t(parents, c.cloned);
    EXPECT_EQ(t.spans(c.lists), c.spans);
  }
}

}  // namespace
