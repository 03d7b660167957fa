#include <veda/el/focus.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/types.hpp>
#include <rivi_rodu/layout/run.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace types = veda::runtime::types;
using types::Node;
using types::TreeState;

namespace {

// One node of a hand-built tree: parent position (-1 for a root), key and path.
struct NsSpec {
  int parent;
  std::optional<std::string> key;
  std::string path;
};

std::vector<Node> ns_nodes(const std::vector<NsSpec>& specs) {
  std::vector<Node> out;
  for (const NsSpec& s : specs) {
    Node n;
    if (s.parent >= 0) n.parent = static_cast<std::size_t>(s.parent);
    n.key = s.key;
    n.path = s.path;
    out.push_back(std::move(n));
  }
  return out;
}

// Parents only; paths are unused.
TreeState ns_tree(const std::vector<int>& parents) {
  TreeState t;
  for (int p : parents) {
    Node n;
    if (p >= 0) n.parent = static_cast<std::size_t>(p);
    t.nodes.push_back(std::move(n));
  }
  return t;
}

TEST(NodeStore, SubtreeEnd) {
  //   0 ─┬ 1 ─┬ 2      6 ── 7      then 8: leaving, its parent 4
  //      │    └ 3
  //      └ 4 ── 5
  const TreeState t = ns_tree({-1, 0, 1, 1, 0, 4, -1, 6, 4});
  struct Case {
    std::size_t first, end;
  };
  const Case cases[] = {{2, 2}, {3, 3}, {1, 3}, {5, 5}, {4, 5}, {0, 5}, {6, 7}, {7, 7}, {8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(t.subtree_end(c.first), c.end);
  }
  // One tree: the root's subtree runs to the last index, leaving nodes after it included
  // when their chain meets it.
  EXPECT_EQ(ns_tree({-1, 0, 1, 0}).subtree_end(0), 3u);
  EXPECT_EQ(ns_tree({-1, 0, 1, 0}).subtree_end(1), 2u);
  EXPECT_EQ(ns_tree({-1}).subtree_end(0), 0u);
}

TEST(NodeStore, SubtreeEndOfADeepChain) {
  // Each node the child of the one before: every subtree runs to the end.
  std::vector<int> parents(3000);
  for (std::size_t i = 0; i < parents.size(); ++i) parents[i] = static_cast<int>(i) - 1;
  const TreeState t = ns_tree(parents);
  for (std::size_t i = 0; i < parents.size(); i += 7) ASSERT_EQ(t.subtree_end(i), parents.size() - 1);
}

TEST(NodeStoreDeathTest, SubtreeEndOutOfRangeStops) {
  const TreeState t = ns_tree({-1, 0});
  EXPECT_DEATH((void)t.subtree_end(2), "out of range");
}

TEST(NodeIndex, CollidingIdsGoToTheOverflow) {
  TreeState t;
  t.nodes = ns_nodes({{-1, "a", "a"}, {0, "b", "a/b"}, {0, "c", "a/c"}, {0, "d", "a/d"}});
  // A table of four: 1, 5 and 9 share slot 1.
  const types::NodeId ids[] = {1, 5, 9, 2};
  for (std::size_t i = 0; i < 4; ++i) t.nodes[i].id = ids[i];
  t.index.rebuild(t.nodes);
  EXPECT_EQ(t.index.direct.size(), 4u);
  EXPECT_EQ(t.index.overflow.size(), 2u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(t.index.get(ids[i]), i);
  }
  EXPECT_EQ(t.index.get(13), std::nullopt);  // slot 1, in neither part
  EXPECT_EQ(t.index.get(3), std::nullopt);   // an empty slot
  EXPECT_EQ(t.index.get(0), std::nullopt);   // empty slots hold id 0 with no position

  // A later node with the same id takes the position, in the table or the overflow.
  t.nodes.push_back(Node());
  t.nodes.back().id = 9;
  t.nodes.push_back(Node());
  t.nodes.back().id = 1;
  t.index.rebuild(t.nodes);
  EXPECT_EQ(t.index.direct.size(), 8u);
  EXPECT_EQ(t.index.get(9), 4u);
  EXPECT_EQ(t.index.get(1), 5u);
  EXPECT_EQ(types::NodeIndex().get(1), std::nullopt);
}

TEST(NodeStore, IdsStayWithTheirPaths) {
  TreeState t;
  t.nodes = ns_nodes({{-1, "app", "app"}, {0, "a", "app/a"}, {0, "b", "app/b"}});
  t.assign_ids_and_index();
  const types::NodeId a = t.nodes[1].id, b = t.nodes[2].id;
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  // The next commit swaps the children and adds one: old paths keep their ids.
  t.nodes = ns_nodes({{-1, "app", "app"}, {0, "b", "app/b"}, {0, "c", "app/c"}, {0, "a", "app/a"}});
  t.assign_ids_and_index();
  EXPECT_EQ(t.nodes[1].id, b);
  EXPECT_EQ(t.nodes[3].id, a);
  EXPECT_EQ(t.index_of_path("app/a"), 3u);
  EXPECT_EQ(t.index_of_path("app/c"), 2u);
  EXPECT_EQ(t.next_id, 5u);
}

TEST(NodeStore, IndexOfPathVerifiesTheNode) {
  TreeState t;
  EXPECT_EQ(t.index_of_path("app"), std::nullopt);  // no paths at all
  t.nodes = ns_nodes({{-1, "app", "app"}, {0, "a", "app/a"}, {0, "b", "app/b"}});
  t.assign_ids_and_index();
  EXPECT_EQ(t.index_of_path("app/b"), 2u);
  EXPECT_EQ(t.index_of_path("app/zz"), std::nullopt);

  // "app/b" is remembered but its node is gone.
  t.nodes.pop_back();
  EXPECT_EQ(t.index_of_path("app/b"), std::nullopt);
  // The remembered position now holds another path.
  t.nodes = ns_nodes({{-1, "app", "app"}, {0, "b", "app/b"}});
  t.nodes[0].id = t.path_ids.at("app");
  t.nodes[1].id = t.path_ids.at("app/a");  // a stale id at position 1
  t.index.rebuild(t.nodes);
  EXPECT_EQ(t.index_of_path("app/a"), std::nullopt);
  EXPECT_EQ(t.index_of_path("app"), 0u);
}

TEST(NodeStore, KeyPath) {
  TreeState t;
  t.nodes = ns_nodes({{-1, "app", "app"}, {0, std::nullopt, "app/#0"}, {1, "f", "app/#0/f"}, {0, "f", "app/f"}});
  EXPECT_EQ(t.key_path("f"), "app/#0/f");
  EXPECT_EQ(t.key_path("playground-filter"), std::nullopt);
}

TEST(NodeStore, FindAppRoot) {
  struct Case {
    const char* name;
    bool playground;
    std::vector<NsSpec> nodes;
    std::size_t root;
  };
  const Case cases[] = {
      {"empty", false, {}, 0},
      {"frame", false, {{-1, "veda-frame", "veda-frame"}, {0, "app", "veda-frame/app"}}, 1},
      {"frame alone", false, {{-1, "veda-frame", "veda-frame"}}, 0},
      {"no frame", false, {{-1, "app", "app"}, {0, "x", "app/x"}}, 0},
      {"playground off ignores stages",
       false,
       {{-1, "p", "p"}, {0, "playground-stage-1", "p/s"}, {1, "app", "p/s/app"}},
       0},
      {"stage with plus",
       true,
       {{-1, "p", "p"}, {0, "playground-stage-+12", "p/s"}, {1, "app", "p/s/app"}},
       2},
      {"stage with a lone sign",
       true,
       {{-1, "p", "p"}, {0, "playground-stage-+", "p/s"}, {1, "app", "p/s/app"}},
       0},
      {"stage without number", true, {{-1, "p", "p"}, {0, "playground-stage-", "p/s"}, {1, "a", "p/s/a"}}, 0},
      {"stage beyond 32 bits",
       true,
       {{-1, "p", "p"}, {0, "playground-stage-4294967296", "p/s"}, {1, "a", "p/s/a"}},
       0},
      {"largest stage",
       true,
       {{-1, "p", "p"}, {0, "playground-stage-4294967295", "p/s"}, {1, "a", "p/s/a"}},
       2},
      {"stage falls back to the frame",
       true,
       {{-1, "veda-frame", "f"}, {0, "playground-stage-x", "f/s"}, {1, "a", "f/s/a"}},
       1},
      {"closed", true, {{-1, "p", "p"}, {0, "playground-closed", "p/c"}, {1, std::nullopt, "p/c/#0"}}, 2},
      {"margin child skipped",
       true,
       {{-1, "p", "p"},
        {0, "playground-margin", "p/m"},
        {1, "playground-margin", "p/m/m"},
        {1, "app", "p/m/app"}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeState t;
    t.playground = c.playground;
    t.nodes = ns_nodes(c.nodes);
    t.app_root = 99;
    t.find_app_root();
    EXPECT_EQ(t.app_root, c.root);
  }
}

TEST(NodeStore, BlankLeaves) {
  namespace vis = veda::el::visual;
  auto border = [](float width, float alpha) {
    vis::VisualBox box;
    box.border_width = width;
    box.border_color = {1, 0, 0, alpha};
    return zevo_zovi::Rc<vis::VisualBox>::make(box);
  };
  struct Case {
    const char* name;
    void (*dress)(Node&);
    bool blank;
  };
  static zevo_zovi::Rc<vis::VisualBox> (*make_border)(float, float) = border;
  const Case cases[] = {
      {"bare", [](Node&) {}, true},
      {"transparent fill, zero-width border", [](Node& n) { n.visual.shared = make_border(0, 1); }, true},
      {"one-point opaque border", [](Node& n) { n.visual.shared = make_border(1, 1); }, false},
      {"one-point clear border", [](Node& n) { n.visual.shared = make_border(1, 0); }, true},
      {"opaque fill", [](Node& n) { n.visual.background = {0, 0, 0, 1}; }, false},
      {"hover colour",
       [](Node& n) {
         vis::VisualBox box;
         box.hover_color.a = 0.5f;
         n.visual.shared = zevo_zovi::Rc<vis::VisualBox>::make(box);
       },
       false},
      {"text", [](Node& n) { n.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make(); }, false},
      {"input", [](Node& n) { n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make(); }, false},
      {"focusable",
       [](Node& n) {
         veda::el::focus::FocusSpec f;
         f.focusable = true;
         n.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make(f);
       },
       false},
      {"not focusable", [](Node& n) { n.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make(); }, true},
      {"rare node data", [](Node& n) { n.cold.deref_mut().picture = {1, 2.0f}; }, false},
      {"blur", [](Node& n) { n.visual.cold.deref_mut().backdrop_blur = 4; }, false},
      {"clip", [](Node& n) { n.visual.cold.deref_mut().clip_radius = 4.0f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeState t;
    t.nodes = ns_nodes({{-1, "app", "app"}, {0, "leaf", "app/leaf"}});
    c.dress(t.nodes[1]);
    const auto blank = t.blank_leaves();
    EXPECT_EQ(blank.count("app/leaf"), c.blank ? 1u : 0u);
    EXPECT_EQ(blank.count("app"), 0u);  // a parent is never a leaf
  }
}

TEST(NodeStore, MovedStubKeepsPlacementAndMotion) {
  Node n;
  n.parent = 3;
  n.elision = types::Elision{2, 5};
  n.path = "app/list/row";
  n.key = "row";
  n.role = "button";
  n.id = 42;
  n.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  n.focus = zevo_zovi::Rc<veda::el::focus::FocusSpec>::make();
  n.cold.deref_mut().rtl = true;
  n.visual.background = {1, 1, 1, 1};
  n.visual.radius = 6;
  n.visual.opacity = 0.5f;
  n.rect = {1, 2, 3, 4};
  n.local = {5, 6, 7, 8};
  n.padding = {9, 10, 11, 12};
  n.motion = {0.3f, 0.1f};
  n.layout = 17;
  n.zoom = 2;
  n.clock_scale = 0.5f;
  n.epoch = 99;
  using Flag = std::uint8_t Node::*;
  const Flag kept[] = {&Node::still,     &Node::still_barrier, &Node::rtl,          &Node::direction_set,
                       &Node::no_mirror, &Node::zoom_animated, &Node::motion_mark};
  const Flag cleared[] = {&Node::flag_1,   &Node::flag_5,       &Node::flag_6,   &Node::hidden,
                          &Node::flag_4,   &Node::virtual_list, &Node::flag_8,   &Node::flag_7,
                          &Node::cold_flag, &Node::row_kind,    &Node::pointer_mode, &Node::el_byte};
  for (Flag f : kept) n.*f = 1;
  for (Flag f : cleared) n.*f = 1;

  const Node s = Node::moved_stub(n);
  EXPECT_EQ(s.parent, 3u);
  EXPECT_EQ(s.id, 42u);
  EXPECT_EQ(s.layout, 17u);
  EXPECT_EQ(s.rect, n.rect);
  EXPECT_EQ(s.local, n.local);
  EXPECT_EQ(s.padding, n.padding);
  EXPECT_EQ(s.motion, n.motion);
  for (Flag f : kept) EXPECT_EQ(s.*f, 1);
  for (Flag f : cleared) EXPECT_EQ(s.*f, 0);
  EXPECT_EQ(s.moved, 1);

  EXPECT_TRUE(s.path.empty());
  EXPECT_FALSE(s.key);
  EXPECT_EQ(s.role, "group");
  EXPECT_FALSE(s.elision);
  EXPECT_FALSE(s.text_layout);
  EXPECT_FALSE(s.text || s.input || s.focus || s.handlers || s.hover_motion);
  EXPECT_FALSE(s.cold.present());
  EXPECT_EQ(s.visual.background.a, 0);
  EXPECT_FALSE(s.visual.shared);
  EXPECT_FALSE(s.visual.cold.present());
  EXPECT_EQ(s.visual.radius, 0);
  EXPECT_EQ(s.visual.opacity, 1);
  EXPECT_EQ(s.zoom, 1);
  EXPECT_EQ(s.clock_scale, 1);
  EXPECT_EQ(s.epoch, 0u);
}

TEST(NodeStore, ClearRunLayout) {
  Node plain;
  const std::size_t before = test_alloc::count();
  plain.clear_run_layout();
  EXPECT_EQ(test_alloc::count(), before);  // the shared default is never copied
  EXPECT_FALSE(plain.cold.present());

  Node a;
  a.cold.deref_mut().run_layout = zevo_zovi::Rc<rivi_rodu::layout::run::RunLayout>::make();
  a.cold.deref_mut().picture = {1, 1.5f};
  const Node b = a;  // shares the cold data
  a.clear_run_layout();
  EXPECT_FALSE(a.cold->run_layout);
  EXPECT_EQ(a.cold->picture.ratio, 1.5f);
  EXPECT_TRUE(b.cold->run_layout);  // the other holder's copy is untouched

  const std::size_t again = test_alloc::count();
  a.clear_run_layout();  // nothing left to drop: no copy
  EXPECT_EQ(test_alloc::count(), again);
}

TEST(NodeStore, Named) {
  struct Case {
    std::optional<std::string> key;
    std::string path, name;
    bool named;
  };
  const Case cases[] = {
      {std::nullopt, "app/#1", "app/#1", true},  // the exact path names even a keyless node
      {std::nullopt, "app/#1", "#1", false},
      {"row", "app/list/row", "row", true},
      {"row", "app/list/row", "list/row", true},
      {"row", "app/list/row", "other/row", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    n.key = c.key;
    n.path = c.path;
    EXPECT_EQ(n.named(c.name), c.named);
  }
}

TEST(NodeStore, CloneSharesPartsAndCopiesOwnedOnes) {
  Node n;
  n.path = "a-path-long-enough-for-the-heap/and-more";
  n.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  const Node c = n;
  EXPECT_TRUE(ptr_eq(c.text, n.text));
  EXPECT_EQ(n.text.strong_count(), 2u);
  EXPECT_NE(c.input.get(), n.input.get());
  EXPECT_NE(c.path.data(), n.path.data());
  EXPECT_EQ(c.path, n.path);
}

TEST(NodeStore, EpochsAreFreshAndRising) {
  const std::uint32_t a = types::next_epoch(), b = types::next_epoch();
  EXPECT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);
}

// Threads draw epochs in blocks; no two draws, on any thread, may give the same epoch.
TEST(NodeStore, EpochsOfSeveralThreadsNeverRepeat) {
  constexpr int THREADS = 3, DRAWS = 3000;  // more than one block per thread
  std::vector<std::vector<std::uint32_t>> drawn(THREADS + 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t)
    workers.emplace_back([&drawn, t] {
      for (int k = 0; k < DRAWS; ++k) drawn[t].push_back(types::next_epoch());
    });
  for (int k = 0; k < DRAWS; ++k) drawn[THREADS].push_back(types::next_epoch());
  for (auto& w : workers) w.join();
  std::set<std::uint32_t> all;
  for (const auto& list : drawn) {
    for (std::size_t k = 1; k < list.size(); ++k) EXPECT_GT(list[k], list[k - 1]);
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>((THREADS + 1) * DRAWS));
  EXPECT_EQ(all.count(0), 0u);
}

}  // namespace
