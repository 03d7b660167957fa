#include "flatten_rig.hpp"

#include <veda/el/drop.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/el/states.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using veda::el::El;
using veda::runtime::Node;
using veda::testing_rig::FlattenRig;
using veda::testing_rig::ids_of;
using veda::testing_rig::memo_el;
using veda::testing_rig::paths_of;
namespace mr = veda::runtime::commit::memo_reuse;

El card() { return El().key("card"); }
std::vector<El> card_children() { return {veda::el::text("title"), El().key("body").child(veda::el::text("b"))}; }

El with_children(std::vector<El> kids) {
  El root;
  for (El& k : kids) root.push_child(std::move(k));
  return root;
}

// A snapshot of what restore must give back.
struct NodeFacts {
  veda::runtime::NodeId id;
  std::string path;
  std::optional<std::size_t> parent;
  std::uint8_t moved;
  bool operator==(const NodeFacts&) const = default;
};
std::vector<NodeFacts> facts(const std::vector<Node>& nodes) {
  std::vector<NodeFacts> out;
  for (const Node& n : nodes) out.push_back({n.id, n.path, n.parent, n.moved});
  return out;
}

TEST(MemoReuse, MovedSpliceAndItsUndo) {
  FlattenRig rig;
  // The same record each time, as a kept memo entry hands it out.
  const El memoised = memo_el(7, card(), card_children());
  auto view = [&] { return with_children({El().key("head"), memoised}); };
  rig.commit(view());
  ASSERT_EQ(rig.cache.flattened.count(7), 1u);
  const auto before = facts(rig.tree.nodes);

  auto fresh = rig.build(view());
  ASSERT_EQ(rig.spans.size(), 1u);
  const mr::ReuseSpan span = rig.spans[0];
  EXPECT_EQ(span, (mr::ReuseSpan{2, 2, 4, true, true}));
  EXPECT_EQ(ids_of(fresh), [&] {
    std::vector<veda::runtime::NodeId> v;
    for (const auto& f : before) v.push_back(f.id);
    return v;
  }());
  EXPECT_EQ(fresh[3].parent, std::optional<std::size_t>(2));
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(rig.tree.nodes[i].moved, 1) << i;
  EXPECT_FALSE(rig.root_dirty);

  mr::restore_moved_nodes(rig.tree.nodes, fresh, rig.spans, rig.matches);
  EXPECT_EQ(facts(rig.tree.nodes), before);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(fresh[i].moved, 1) << i;  // the stubs went to the new list
}

TEST(MemoReuse, RunThatMovedAmongUnkeyedSiblingsIsRepathed) {
  FlattenRig rig;
  // Keyed siblings in front shift the memo element's "#" position without taking its path.
  const El memoised = memo_el(9, El(), card_children());
  auto view = [&](int keyed_in_front) {
    std::vector<El> kids;
    for (int i = 0; i < keyed_in_front; ++i) kids.push_back(El().key("k" + std::to_string(i)));
    kids.push_back(memoised);
    return with_children(std::move(kids));
  };
  const auto at3 = rig.commit(view(3));
  ASSERT_EQ(at3[4].path, "#0/#3");
  const auto run3 = std::vector<veda::runtime::NodeId>{at3[4].id, at3[5].id, at3[6].id, at3[7].id};

  auto at2 = rig.build(view(2));
  ASSERT_EQ(rig.spans.size(), 1u);
  EXPECT_FALSE(rig.spans[0].paths_kept);
  EXPECT_EQ(at2[3].path, "#0/#2");
  EXPECT_EQ(at2[5].path, "#0/#2/body");
  rig.install(std::move(at2));

  const auto back = rig.build(view(3));
  ASSERT_EQ(rig.spans.size(), 1u);
  EXPECT_FALSE(rig.spans[0].paths_kept);
  EXPECT_EQ((std::vector<std::string>{back[4].path, back[5].path, back[6].path, back[7].path}),
            (std::vector<std::string>{"#0/#3", "#0/#3/#0", "#0/#3/body", "#0/#3/body/#0"}));
  // The paths were known: they take their ids from the path map.
  EXPECT_EQ((std::vector<veda::runtime::NodeId>{back[4].id, back[5].id, back[6].id, back[7].id}), run3);
}

TEST(MemoReuse, ReuseNeedsTheSameClosuresAndContext) {
  using Press = veda::el::handler_set::Press;
  const Press kept = Press::make([](veda::States, veda::el::Tx&) {});
  auto root_with = [](const Press& p) {
    El root = card();
    root.handlers.deref_mut().on_press = p;
    return root;
  };
  struct Case {
    const char* name;
    bool new_closure;
    float scale;
    bool foreground;
    bool reused;
  };
  const Case cases[] = {
      {"unchanged", false, 1, false, true},
      {"a new closure with the same behaviour", true, 1, false, false},
      {"another scale", false, 2, false, false},
      {"a default foreground", false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlattenRig rig;
    const El memoised = memo_el(3, root_with(kept), card_children());
    rig.commit(with_children({memoised}));
    El next = memoised;
    if (c.new_closure) {
      // A record of the same tag and children whose root carries a fresh closure.
      El root = root_with(Press::make([](veda::States, veda::el::Tx&) {}));
      root.memo = memoised.memo->root.memo;
      auto record = *memoised.memo;
      record.root = root;
      next = root;
      next.memo = zevo_zovi::Rc<veda::memo::built::Built>::make(std::move(record));
    }
    rig.scale = c.scale;
    if (c.foreground) rig.foreground = zevo_zovi::color::Color{1, 0, 0, 1};
    const auto fresh = rig.build(with_children({next}));
    EXPECT_EQ(rig.spans.size(), c.reused ? 1u : 0u);
    EXPECT_EQ(fresh.size(), 5u);
    // Flattened fresh, it is captured again for the next commit.
    EXPECT_EQ(rig.pending.size(), 1u);
  }
}

TEST(MemoReuse, RootWithTextInputIsNeverReused) {
  El root = card();
  root.cold.deref_mut().input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  const El memoised = memo_el(4, std::move(root), card_children());
  auto view = [&] { return with_children({memoised}); };
  FlattenRig rig;
  rig.commit(view());
  rig.build(view());
  EXPECT_TRUE(rig.spans.empty());
}

TEST(MemoReuse, PathMatches) {
  struct Case {
    std::string_view old_root, parent;
    std::optional<std::string_view> key;
    std::uint64_t index;
    bool matches;
  };
  const Case cases[] = {
      {"#0/#2", "#0", std::nullopt, 2, true},
      {"#0/#2", "#0", std::nullopt, 3, false},
      {"#0/#02", "#0", std::nullopt, 2, false},
      {"#0/card", "#0", "card", 0, true},
      {"#0/card", "#0", "other", 0, false},
      {"#0/x/card", "#0", "card", 0, false},
      {"#0x/card", "#0", "card", 0, false},
      {"card", "", "card", 0, true},
      {"#0/#!a%2Fb", "#0", "a/b", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_root));
    EXPECT_EQ(mr::path_matches(c.old_root, c.parent, c.key, c.index), c.matches);
  }
}

}  // namespace

namespace {

TEST(MemoReuse, ExpandedMemoIsCapturedFromItsRareFields) {
  El e = memo_el(12, card(), card_children());
  e.expand_memo();
  ASSERT_FALSE(e.memo);
  FlattenRig rig;
  const auto nodes = rig.build(with_children({std::move(e)}));
  ASSERT_EQ(rig.pending.size(), 1u);
  EXPECT_EQ(rig.pending[0].tag, 12u);
  EXPECT_EQ(rig.pending[0].first, 1u);
  EXPECT_EQ(rig.pending[0].count, nodes.size() - 1);
}

}  // namespace

namespace {

TEST(MemoReuse, HandlerSetsCompareClosuresByIdentity) {
  using Cold = zevo_zovi::Cold<veda::el::handler_set::Handlers>;
  Cold a;
  auto& h = a.deref_mut();
  h.gestures = zevo_zovi::Boxed<veda::input::canvas_input::CanvasInput>::make();
  h.gestures->buttons = 2;
  h.drop = zevo_zovi::Boxed<veda::el::drop::DropSpec>::make();
  h.on_press = veda::el::handler_set::Press::make([](veda::States, veda::el::Tx&) {});
  Cold copy;
  copy.deref_mut() = *a;  // a separate set holding the same closures
  EXPECT_TRUE(mr::same_handlers(a, copy));
  Cold other;
  other.deref_mut() = *a;
  other.deref_mut().on_press = veda::el::handler_set::Press::make([](veda::States, veda::el::Tx&) {});
  EXPECT_FALSE(mr::same_handlers(a, other));
  Cold buttons;
  buttons.deref_mut() = *a;
  buttons.deref_mut().gestures->buttons = 4;
  EXPECT_FALSE(mr::same_handlers(a, buttons));
  Cold paste;
  paste.deref_mut().paste.emplace();
  EXPECT_TRUE(mr::same_handlers(paste, paste));  // the same set
  Cold paste_copy;
  paste_copy.deref_mut() = *paste;
  EXPECT_FALSE(mr::same_handlers(paste, paste_copy));
}

}  // namespace
