#include "commit/node_rig.hpp"
#include <zevo_zovi/live.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/runtime/commit/exits.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/core.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using veda::runtime::Node;
using veda::runtime::NodeId;
using veda::runtime::commit::apply::exits::FlightRecord;
using veda::runtime::commit::apply_scratch::ApplyScratch;
using veda::runtime::commit::memo_reuse::ReuseSpan;
using veda::testing_rig::node_at;
using Kind = dovu_diradi::scene::Phase::Kind;
namespace exits = veda::runtime::commit::apply::exits;
namespace apply_scratch = veda::runtime::commit::apply_scratch;

// One tree committed over and over the way apply hands removed nodes to the exit logic.
struct ExitRig {
  dovu_diradi::scene::Scene scene;
  veda::runtime::TreeState tree;
  ApplyScratch scratch;
  veda::el::Tx tx;
  std::vector<FlightRecord> flights;
  std::vector<NodeId> growing;
  std::vector<std::uint8_t> drew_nothing;
  std::vector<Node> gone;
  rivi_rodu::TextSystem* text = nullptr;
  bool force_snap = false;
  double time = 0;

  explicit ExitRig(std::vector<Node> nodes) {
    veda::testing_rig::show_nodes(scene, nodes);
    tree.nodes = std::move(nodes);
    tree.index.rebuild(tree.nodes);
  }

  // Installs `next` as the live tree; the old nodes go through the exit logic.
  void commit(std::vector<Node> next) {
    const std::size_t count = next.size();
    tree.index.rebuild(next);
    std::vector<Node> old = std::move(tree.nodes);
    gone.clear();
    exits::retire_removed_nodes(tree.index, scene, flights, text, next, old, count, 2, tx, force_snap, drew_nothing,
                                growing, scratch, gone);
    EXPECT_TRUE(old.empty());
    tree.nodes = std::move(next);
  }

  // Plays the scene on until nothing is leaving any more.
  void finish_exits() {
    for (int i = 0; i < 400; ++i) {
      time += 1.0 / 60;
      scene.set_time(time);
      scene.frame();
    }
  }

  std::vector<NodeId> ids() const {
    std::vector<NodeId> out;
    for (const Node& n : tree.nodes) out.push_back(n.id);
    return out;
  }
};

std::vector<NodeId> exit_ids_of(const std::vector<Node>& nodes) {
  std::vector<NodeId> out;
  for (const Node& n : nodes) out.push_back(n.id);
  return out;
}

TEST(Exits, ARemovedNodeDrawsAtTheTailUntilItsExitEnds) {
  ExitRig rig({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0), node_at(3, 0)});
  rig.commit({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0)});
  EXPECT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 3}));
  EXPECT_EQ(rig.tree.nodes[2].parent, 0u);
  EXPECT_EQ(rig.tree.index.get(3), 2u);
  EXPECT_EQ(rig.scene.phase(3)->kind, Kind::Leaving);
  EXPECT_TRUE(rig.gone.empty());

  // A node inserted before it moves it on; it is re-linked to its parent's new place.
  rig.commit({node_at(9, std::nullopt, {0, 0, 100, 100}), node_at(1, 0, {0, 0, 100, 100}), node_at(2, 1)});
  EXPECT_EQ(rig.ids(), (std::vector<NodeId>{9, 1, 2, 3}));
  EXPECT_EQ(rig.tree.nodes[3].parent, 1u);
  EXPECT_EQ(rig.tree.index.get(3), 3u);

  rig.finish_exits();
  EXPECT_FALSE(rig.scene.contains(3));
  rig.commit({node_at(9, std::nullopt, {0, 0, 100, 100}), node_at(1, 0, {0, 0, 100, 100}), node_at(2, 1)});
  EXPECT_EQ(rig.ids(), (std::vector<NodeId>{9, 1, 2}));
  EXPECT_EQ(exit_ids_of(rig.gone), std::vector<NodeId>{3});
  EXPECT_FALSE(rig.tree.index.get(3));
}

TEST(Exits, ANodeRemovedWithItsParentFollowsTheParentsExit) {
  struct Case {
    const char* name;
    bool flight;
    std::uint8_t mode;
    Kind child_phase;
  };
  const Case cases[] = {
      {"no flight", false, 0, Kind::Present},
      {"with a flight", true, 0, Kind::Leaving},
      {"with a flight in a reset", true, 4, Kind::Present},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitRig rig({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0), node_at(3, 1)});
    if (c.flight) rig.flights.emplace_back(3, dovu_diradi::value::Rect{0, 0, 10, 10});
    rig.tx.commit_mode = c.mode;
    rig.commit({node_at(1, std::nullopt, {0, 0, 100, 100})});
    if (c.mode >= 3) {
      // A reset takes the parent away at once, and the child with it.
      EXPECT_EQ(rig.ids(), std::vector<NodeId>{1});
      EXPECT_FALSE(rig.scene.contains(3));
      continue;
    }
    ASSERT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 3}));
    EXPECT_EQ(rig.tree.nodes[1].parent, 0u);
    EXPECT_EQ(rig.tree.nodes[2].parent, 1u);  // the parent's place among the leaving nodes
    EXPECT_EQ(rig.scene.phase(2)->kind, Kind::Leaving);
    EXPECT_EQ(rig.scene.phase(3)->kind, c.child_phase);
  }
}

TEST(Exits, ALeavingNodeFollowsItsParentWhenThatLeavesLater) {
  ExitRig rig({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0), node_at(3, 1), node_at(4, 1)});
  rig.commit({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0), node_at(4, 1)});
  ASSERT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 4, 3}));
  EXPECT_EQ(rig.tree.nodes[3].parent, 1u);
  rig.commit({node_at(1, std::nullopt, {0, 0, 100, 100})});
  ASSERT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 4, 3}));
  EXPECT_EQ(rig.tree.nodes[1].parent, 0u);
  EXPECT_EQ(rig.tree.nodes[2].parent, 1u);
  EXPECT_EQ(rig.tree.nodes[3].parent, 1u);
  EXPECT_TRUE(rig.scene.contains(3));
}

TEST(Exits, WhenARemovedNodeVanishesAtOnce) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool skip_presence;
    bool force_snap;
    bool drew_nothing;
    bool parent_still;
    bool child_barrier;
    bool parent_grows;
    bool kept;
  };
  const Case cases[] = {
      {"animated", 0, false, false, false, false, false, false, true},
      {"instant without reset", 2, false, false, false, false, false, false, true},
      {"instant with reset", 3, false, false, false, false, false, false, false},
      {"animated with reset", 4, false, false, false, false, false, false, false},
      {"drew nothing last frame", 0, false, false, true, false, false, false, false},
      {"presence skipped", 0, true, false, false, false, false, false, false},
      {"presence skipped under a growing parent", 0, true, false, false, false, false, true, true},
      {"forced snap", 0, false, true, false, false, false, false, false},
      {"forced snap under a growing parent", 0, false, true, false, false, false, true, true},
      {"still parent", 0, false, false, false, true, false, false, false},
      {"still parent, child stops stillness", 0, false, false, false, true, true, false, true},
      {"still parent with a growing exit", 0, false, false, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = [&] {
      Node p = node_at(1, std::nullopt, {0, 0, 100, 100});
      p.still = c.parent_still ? 1 : 0;
      return p;
    };
    Node child = node_at(2, 0);
    child.still_barrier = c.child_barrier ? 1 : 0;
    ExitRig rig({parent(), child});
    rig.tx.commit_mode = c.mode;
    rig.tx.skip_presence = c.skip_presence;
    rig.force_snap = c.force_snap;
    if (c.drew_nothing) rig.drew_nothing = {0, 1};
    if (c.parent_grows) rig.growing = {1};
    rig.commit({parent()});
    EXPECT_EQ(rig.scene.contains(2), c.kept);
    EXPECT_EQ(rig.tree.nodes.size(), c.kept ? 2u : 1u);
    EXPECT_TRUE(rig.gone.empty());  // unmounted at once is not gone: nothing of it is pruned
  }
}

TEST(Exits, AChildExitTransitionOfTheParentIsPlayed) {
  Node parent = node_at(1, std::nullopt, {0, 0, 100, 100});
  dovu_diradi::transition::Transition slow;
  slow.exit_spring = dovu_diradi::spring::Spring::make(3, 0);
  parent.visual.cold.deref_mut().child_exit = zevo_zovi::Boxed<dovu_diradi::transition::Transition>::make(slow);
  ExitRig rig({parent, node_at(2, 0), node_at(3, 0)});
  rig.commit({parent});
  // The default exit is long over after a second; the parent's slow one is not.
  for (int i = 0; i < 60; ++i) {
    rig.time += 1.0 / 60;
    rig.scene.set_time(rig.time);
    rig.scene.frame();
  }
  EXPECT_TRUE(rig.scene.contains(2));
  EXPECT_TRUE(rig.scene.contains(3));
}

// A memo splice moved node 2 into the new tree and left a placeholder in its old place; the
// same commit removed node 3.
TEST(Exits, APlaceholderOfAMovedNodeIsDroppedOutright) {
  for (const bool in_scene : {true, false}) {
    SCOPED_TRACE(in_scene ? "moved node in the scene" : "moved node not in the scene");
    std::vector<Node> shown = {node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0), node_at(3, 0)};
    ExitRig rig(in_scene ? shown : std::vector<Node>{shown[0], shown[2]});
    std::vector<Node> old = shown;
    old[1] = Node::moved_stub(shown[1]);
    rig.tree.nodes = std::move(old);
    rig.commit({node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0)});
    EXPECT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 3}));
    EXPECT_EQ(rig.tree.index.get(2), 1u);
    EXPECT_EQ(rig.scene.contains(2), in_scene);
    if (in_scene) {
      EXPECT_EQ(rig.scene.phase(2)->kind, Kind::Present);
    }
    EXPECT_TRUE(rig.gone.empty());  // so no hover change is queued for it
  }
}

TEST(Exits, ALeavingSecureTextIsConcealedAndLaidOutAgain) {
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::fixed_metrics();
  auto text_node = [](NodeId id, bool secure) {
    Node n = node_at(id, 0, {0, 0, 80, 20});
    auto spec = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    spec.make_mut().text = "hunter2";
    spec.make_mut().secure = secure;
    n.text = std::move(spec);
    return n;
  };
  Node root = node_at(1, std::nullopt, {0, 0, 100, 100});
  ExitRig rig({root, text_node(2, true), text_node(3, false)});
  rig.text = &text;
  rig.commit({root});
  ASSERT_EQ(rig.ids(), (std::vector<NodeId>{1, 2, 3}));
  const Node& secret = rig.tree.nodes[1];
  std::string bullets;
  for (int i = 0; i < 12; ++i) bullets += "\xe2\x80\xa2";
  EXPECT_EQ(secret.text->text, bullets);
  EXPECT_TRUE(secret.text_layout);
  EXPECT_EQ(rig.tree.nodes[2].text->text, "hunter2");
  EXPECT_TRUE(rig.tree.nodes[2].text_layout);  // a missing layout is made for the box
}

TEST(Exits, LiveBindingsAreDroppedFromALeavingNode) {
  Node root = node_at(1, std::nullopt, {0, 0, 100, 100});
  Node bound = node_at(2, 0);
  bound.cold.deref_mut().rare.live.emplace_back();
  ExitRig rig({root, bound});
  rig.commit({root});
  ASSERT_EQ(rig.tree.nodes.size(), 2u);
  EXPECT_TRUE(rig.tree.nodes[1].cold->rare.live.empty());
  EXPECT_EQ(bound.cold->rare.live.size(), 1u);  // a private copy was changed
}

TEST(Exits, TreeChecksStopOnBrokenInvariants) {
  std::vector<Node> nodes = {node_at(1, std::nullopt), node_at(2, 0)};
  veda::runtime::NodeIndex index;
  index.rebuild(nodes);
  exits::check_tree(nodes, 2, index);  // sound
  nodes.push_back(node_at(3, 0));
  EXPECT_DEATH(exits::check_tree(nodes, 2, index), "stale");
  index.rebuild(nodes);
  nodes[1].parent = 2;
  EXPECT_DEATH(exits::check_tree(nodes, 3, index), "precedes its parent");
}

TEST(IdleOldNodes, ReleasesEveryOldNodeOnceAndKeepsThemInPlace) {
  struct Case {
    const char* name;
    std::vector<ReuseSpan> spans;
    std::vector<std::size_t> stubs;  // old positions memo reuse moved out
  };
  const Case cases[] = {
      {"no spans", {}, {}},
      {"a kept span that did not move", {{0, 1, 2, true, false}}, {}},
      {"one moved span", {{0, 1, 2, true, true}}, {1, 2}},
      {"moved spans out of order", {{0, 4, 2, true, true}, {2, 1, 2, true, true}}, {1, 2, 4, 5}},
      {"a moved span past the end", {{0, 5, 4, true, true}}, {5}},
      {"an empty moved span", {{0, 2, 0, true, true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    std::vector<Node> old;
    old.reserve(16);
    for (NodeId id = 1; id <= 6; ++id) {
      old.push_back(node_at(id, id == 1 ? std::nullopt : std::optional<std::size_t>(0)));
      old.back().text = shared;
    }
    std::vector<Node> moved_out;
    for (std::size_t at : c.stubs) {
      moved_out.push_back(std::move(old[at]));
      old[at] = Node::moved_stub(moved_out.back());
    }
    const Node* const buffer = old.data();
    apply_scratch::idle_old_nodes(old, c.spans);
    EXPECT_EQ(old.data(), buffer);
    EXPECT_EQ(old.size(), 6u);
    for (const Node& n : old) EXPECT_FALSE(n.text);
    EXPECT_EQ(shared.strong_count(), 1 + moved_out.size());  // the moved nodes still hold theirs
  }
}

TEST(Prune, TheTreeSummaryAndLoopsComeFromOnePass) {
  std::vector<Node> nodes = {node_at(1, std::nullopt), node_at(2, 0), node_at(3, 0)};
  EXPECT_EQ(veda::runtime::commit::prune::summarise(nodes).summary, veda::runtime::types::TreeSummary{});
  nodes[1].el_byte = (1 << 2) | (1 << 5);
  nodes[2].el_byte = 1 << 4;
  nodes[2].cold.deref_mut().picture.present = 1;
  const auto s = veda::runtime::commit::prune::summarise(nodes);
  EXPECT_EQ(s.summary.paint_bit2, 1);
  EXPECT_EQ(s.summary.paint_bit4, 1);
  EXPECT_EQ(s.summary.paint_bit5, 1);
  EXPECT_EQ(s.summary.pictures, 1);
  EXPECT_EQ(s.summary.watchers, 0);
  EXPECT_FALSE(s.loops);
}

// Hover tracking skips its search for delayed elements when the summary finds none, from the
// looks flatten noted or, without them, from the set itself.
TEST(Prune, TheSummaryNotesHoverDelays) {
  struct Case {
    const char* name;
    float enter, leave;
    bool noted;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"no delay", 0, 0, true, 0},
      {"an enter delay, looks not noted", 0.2f, 0, false, 1},
      {"a leave delay, looks noted", 0, 0.3f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Node> nodes = {node_at(1, std::nullopt), node_at(2, 0)};
    veda::el::handler_set::Handlers h;
    h.hover_enter_delay = c.enter;
    h.hover_leave_delay = c.leave;
    nodes[1].handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make(h);
    if (c.noted) {
      nodes[1].looks_of = nodes[1].handlers.get();
      nodes[1].looks = veda::runtime::commit::flatten::looks_of(*nodes[1].handlers);
    }
    EXPECT_EQ(veda::runtime::commit::prune::summarise(nodes).summary.hover_delays, c.want);
  }
}

// A handler that does nothing, of whatever signature.
template <class F>
void set_fn(F& f) {
  f = F::make([](auto&&...) { return false; });
}

// The summary's pass also takes the handler facts and whether some node has an interaction
// look, so the frame asks no node again for the same tree: from the noted looks or the set.
TEST(Prune, TheSummaryTakesTheHandlerFactsAndLooks) {
  using veda::el::handler_set::Handlers;
  namespace prune = veda::runtime::commit::prune;
  struct Case {
    const char* name;
    void (*edit)(Handlers&, veda::el::visual::VisualBox&);  // the set and the node's box
    bool watch, bottom, visible, rects, look;
  };
  using Box = veda::el::visual::VisualBox;
  const Case cases[] = {
      {"nothing", [](Handlers&, Box&) {}, false, false, false, false, false},
      {"a scroll watch", [](Handlers& h, Box&) { set_fn(h.scroll_watch); }, true, false, false, false, false},
      {"an end report", [](Handlers& h, Box&) { set_fn(h.at_bottom); }, false, true, false, false, false},
      {"a visibility watch", [](Handlers& h, Box&) { set_fn(h.on_visible); }, false, false, true, false, false},
      {"a screen rect watch", [](Handlers& h, Box&) { set_fn(h.on_screen_rect); }, false, false, false, true, false},
      {"a press scale", [](Handlers& h, Box&) { h.press_scale = 0.9f; }, false, false, false, false, true},
      {"a hover colour", [](Handlers&, Box& b) { b.hover_color.a = 0.5f; }, false, false, false, false, true},
      {"a press look", [](Handlers&, Box& b) { b.press_visual = true; }, false, false, false, false, true},
  };

  for (const Case& c : cases)
    for (const bool noted : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (noted ? ", looks noted" : ", looks not noted"));
      std::vector<Node> nodes = {node_at(1, std::nullopt), node_at(2, 0), node_at(3, 0)};
      Handlers h;
      Box box;
      c.edit(h, box);
      nodes[2].handlers = zevo_zovi::Rc<Handlers>::make(h);
      if (!(box == Box{})) nodes[2].visual.shared = zevo_zovi::Rc<Box>::make(box);
      if (noted) {
        nodes[2].looks_of = nodes[2].handlers.get();
        nodes[2].looks = veda::runtime::commit::flatten::looks_of(*nodes[2].handlers);
      }
      veda::runtime::types::TreeFacts facts;
      facts.scroll_watches = {7};  // taken afresh
      facts.any_look = true;
      (void)prune::summarise(nodes, &facts);
      EXPECT_EQ(facts.scroll_watches, c.watch ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
      EXPECT_EQ(facts.at_bottom, c.bottom ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
      EXPECT_EQ(facts.visibility_watched, c.visible);
      EXPECT_EQ(facts.rects_watched, c.rects);
      EXPECT_EQ(facts.any_look, c.look);
      // The same facts node by node, as a list pruning has not seen takes them.
      veda::runtime::types::TreeFacts one;
      for (std::uint32_t i = 0; i < nodes.size(); ++i) prune::note_handlers(one, nodes[i], i);
      EXPECT_EQ(one.scroll_watches, facts.scroll_watches);
      EXPECT_EQ(one.at_bottom, facts.at_bottom);
      EXPECT_EQ(std::tuple(one.visibility_watched, one.live_rects, one.rects_watched),
                std::tuple(facts.visibility_watched, facts.live_rects, facts.rects_watched));
    }
}

// A commit that rebuilt a few nodes in place moves the summary's tally by those nodes: the
// moved tally must be the count of the new tree, and what the move cannot vouch for (a change
// of the index lists, a stub or a shifted run, too many rebuilt nodes, another length) leaves
// the tally alone for a full count.
TEST(Prune, TheTallyFollowsTheNodesACommitRebuilt) {
  namespace prune = veda::runtime::commit::prune;
  using veda::el::handler_set::Handlers;
  struct Case {
    const char* name;
    void (*edit)(std::vector<Node>& old_nodes, std::vector<Node>& nodes);  // node 2 is rebuilt
    std::vector<ReuseSpan> kept;
    std::size_t most;
    bool follows;
  };
  // Nodes 0, 1 and 3 are kept at their place, 2 rebuilt: one gap between two runs.
  const std::vector<ReuseSpan> around = {{0, 0, 2, true, true, true}, {3, 3, 1, true, true, true}};
  const Case cases[] = {
      {"a rebuilt node as it was", [](std::vector<Node>&, std::vector<Node>&) {}, around, 4, true},
      {"a rebuilt node gains a paint bit and a picture",
       [](std::vector<Node>&, std::vector<Node>& n) {
         n[2].el_byte = 1 << 4;
         n[2].cold.deref_mut().picture.present = 1;
       },
       around, 4, true},
      {"a rebuilt node loses what a kept one still gives",
       [](std::vector<Node>& o, std::vector<Node>& n) {
         for (auto* v : {&o, &n}) (*v)[3].el_byte = 1 << 2;
         o[2].el_byte = 1 << 2;
       },
       around, 4, true},
      {"a rebuilt node gains a hover delay",
       [](std::vector<Node>&, std::vector<Node>& n) {
         Handlers h;
         h.hover_enter_delay = 0.2f;
         n[2].handlers = zevo_zovi::Rc<Handlers>::make(h);
       },
       around, 4, true},
      {"a rebuilt node gains a scroll watch",
       [](std::vector<Node>&, std::vector<Node>& n) {
         Handlers h;
         set_fn(h.scroll_watch);
         n[2].handlers = zevo_zovi::Rc<Handlers>::make(h);
       },
       around, 4, false},
      {"the old node in the gap is a stub",
       [](std::vector<Node>& o, std::vector<Node>&) { o[2] = Node::moved_stub(o[2]); }, around, 4, false},
      {"a run away from its place", [](std::vector<Node>&, std::vector<Node>&) {},
       {{0, 0, 2, true, true, true}, {3, 2, 1, true, true, true}}, 4, false},
      {"more nodes rebuilt than the bound", [](std::vector<Node>&, std::vector<Node>&) {}, {}, 3, false},
      {"the tree grew",
       [](std::vector<Node>&, std::vector<Node>& n) { n.push_back(node_at(9, 0)); }, around, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Node> old_nodes = {node_at(1, std::nullopt), node_at(2, 0), node_at(3, 0), node_at(4, 0)};
    std::vector<Node> nodes = old_nodes;
    c.edit(old_nodes, nodes);
    veda::runtime::types::TreeFacts facts;
    (void)prune::summarise(old_nodes, &facts);
    const auto before = facts.tally;
    EXPECT_EQ(prune::follow_tally(facts, old_nodes, nodes, c.kept, c.most), c.follows);
    if (!c.follows) {
      EXPECT_EQ(facts.tally, before);
      continue;
    }
    veda::runtime::types::TreeFacts full;
    const prune::Summary whole = prune::summarise(nodes, &full);
    EXPECT_EQ(facts.tally, full.tally);
    const prune::Summary moved = prune::summary_of_tally(facts);
    EXPECT_EQ(moved.summary, whole.summary);
    EXPECT_EQ(moved.loops, whole.loops);
    EXPECT_EQ(std::tuple(facts.visibility_watched, facts.any_look), std::tuple(full.visibility_watched, full.any_look));
  }
}

TEST(Prune, PathChainListsEveryPrefix) {
  using veda::runtime::commit::prune::path_chain;
  EXPECT_EQ(path_chain("a/b/c"), (std::vector<std::string_view>{"a/b/c", "a/b", "a"}));
  EXPECT_EQ(path_chain("a"), (std::vector<std::string_view>{"a"}));
}

TEST(Prune, VirtualListStatesAtApplyAndAtPrune) {
  // "list" names a mounted list host, "plain" a mounted node that turned plain, "gone" an id
  // no longer mounted, "unknown" no id at all.
  veda::runtime::TreeState tree;
  tree.nodes = {node_at(1, std::nullopt), node_at(2, 0)};
  tree.nodes[0].virtual_list = 1;
  tree.index.rebuild(tree.nodes);
  tree.path_ids = {{"list", 1}, {"plain", 2}, {"gone", 5}};
  auto lists = [] {
    veda::runtime::commit::VirtualLists out;
    for (const char* key : {"list", "plain", "gone", "unknown"}) out[key];
    return out;
  };
  auto keys = [](const veda::runtime::commit::VirtualLists& l) {
    std::vector<std::string> out;
    for (const auto& [k, v] : l) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto at_apply = lists();
  veda::runtime::commit::prune::drop_lists_turned_plain(at_apply, tree, tree.nodes);
  EXPECT_EQ(keys(at_apply), (std::vector<std::string>{"gone", "list", "unknown"}));
  auto at_prune = lists();
  veda::runtime::commit::prune::keep_mounted_lists(at_prune, tree);
  EXPECT_EQ(keys(at_prune), std::vector<std::string>{"list"});
}

TEST(Prune, TablesKeepOnlyWhatTheSceneAndTreeStillNeed) {
  veda::runtime::RuntimeCore core(true, nullptr, 400, 300, 2);
  std::vector<Node> nodes = {node_at(1, std::nullopt, {0, 0, 100, 100}), node_at(2, 0)};
  veda::testing_rig::show_nodes(core.scene, nodes);
  core.tree.nodes = nodes;
  core.tree.index.rebuild(core.tree.nodes);
  for (NodeId id : {1, 2, 7, 8}) {
    core.tree.path_ids.emplace("p" + std::to_string(id), id);
    core.paint.placements[id] = {};
    core.paint.caches[id];
    core.scroll.states[id];
  }
  core.motion.reveals[8];  // a reveal keeps its path's id after its node left

  EXPECT_FALSE(core.prune_detached_tables(true));
  EXPECT_EQ(core.paint.placements.size(), 2u);
  EXPECT_TRUE(core.paint.caches.empty());  // nothing paints cached content
  EXPECT_EQ(core.scroll.states.size(), 2u);
  EXPECT_EQ(core.tree.path_ids.size(), 3u);
  EXPECT_FALSE(core.tree.path_ids.contains("p7"));
  EXPECT_EQ(core.tree.summary.positioned, 0);

  core.scroll.pending = true;
  core.prune_detached_tables(false);
  EXPECT_EQ(core.tree.summary.positioned, 1);
}

}  // namespace
