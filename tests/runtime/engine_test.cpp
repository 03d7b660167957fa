#include <velloran/layout_tree/fitting.hpp>
#include <velloran/runtime/engine.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace velloran::runtime {
void PrintTo(const StaleCycle& s, std::ostream* os) { *os << fmt::format("{}", s); }
}  // namespace velloran::runtime

namespace {

using namespace velloran;
using geometry::Axis;
using geometry::Rect;
using layout_tree::Child;
using layout_tree::LayoutTree;
using layout_tree::Node;
using model::AppInstanceId;
using model::PhysicalWindowId;
using model::Slot;
using model::SlotId;
using navigation::Direction;
using observation::NativeObservation;
using observation::Observed;
using observation::ObservedWindow;
using reconcile::Placement;
using reconcile::Settings;
using runtime::CycleTicket;
using runtime::Engine;
using runtime::MinSizes;
using runtime::StaleCycle;

constexpr AppInstanceId APP{300, 1000};
constexpr AppInstanceId OTHER{301, 2000};
constexpr Rect FRAME{0, 0, 1000, 800};
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

PhysicalWindowId win(std::uint32_t id, AppInstanceId app = APP) { return PhysicalWindowId{app, id}; }

Settings settings(std::int32_t inner = 0, std::int32_t max_width = 0) {
  Settings s;
  s.frame = FRAME;
  s.spacing.inner = inner;
  s.spacing.single_window_max_width = max_width;
  return s;
}

NativeObservation observe(std::vector<std::uint32_t> ids, std::uint64_t cycle) {
  Observed app{std::nullopt, "org.example.editor", APP, {}};
  for (std::uint32_t id : ids) app.windows.push_back(ObservedWindow{win(id), Rect{0, 0, 400, 300}, nullptr, nullptr, true});
  return NativeObservation{{app}, false, cycle};
}

Node two_leaves(SlotId a, SlotId b) {
  return Node::split(Axis::Horizontal, false, {Child{1, Node::leaf(a)}, Child{1, Node::leaf(b)}});
}

// An engine tiling the given windows side by side, committed through the cycle path.
Engine tiling(std::vector<std::uint32_t> ids, const Settings& s = settings()) {
  Engine e;
  CycleTicket t = e.begin_cycle();
  auto r = e.accept(t.cycle, t.revision, observe(std::move(ids), t.cycle), s);
  EXPECT_TRUE(r.has_value());
  return e;
}

TEST(Engine, InitialState) {
  Engine e;
  EXPECT_EQ(e.model.next_slot_id, 1u);
  EXPECT_EQ(e.tree, LayoutTree{});
  EXPECT_EQ(e.revision, 0u);
  EXPECT_EQ(e.cycle, 0u);
  EXPECT_FALSE(e.pending_ticket);
  EXPECT_TRUE(e.placements(settings()).empty());
}

TEST(Engine, AcceptCommitsTheReconciledSlots) {
  Engine e;
  CycleTicket t = e.begin_cycle();
  EXPECT_EQ(t, (CycleTicket{1, 1}));
  auto r = e.accept(t.cycle, t.revision, observe({7, 8}, t.cycle), settings());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(e.pending_ticket);
  EXPECT_EQ(e.revision, 1u);  // the ticket's increment only
  ASSERT_EQ(e.model.slots.size(), 2u);
  EXPECT_EQ(e.model, r->model);
  EXPECT_EQ(e.bound_windows(), (std::vector{win(7), win(8)}));
  const std::vector<Placement> expected = {{win(7), e.model.slots[0].id, Rect{0, 0, 500, 800}},
                                           {win(8), e.model.slots[1].id, Rect{500, 0, 500, 800}}};
  EXPECT_EQ(r->placements, expected);
  EXPECT_EQ(e.placements(settings()), expected);
  EXPECT_EQ(e.evidence.placed.at(e.model.slots[1].id), (Rect{500, 0, 500, 800}));
}

TEST(Engine, StaleCyclesAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    bool edit_between;       // toggle_axis after the ticket
    bool accept_first;       // the same ticket accepted once already
    std::int64_t cycle_off;  // added to the observation's cycle
    std::int64_t rev_off;    // added to the presented revision
    bool no_ticket;
  };
  const Case cases[] = {
      {"layout edited after the ticket", true, false, 0, 0, false},
      {"ticket used twice", false, true, 0, 0, false},
      {"observation of another cycle", false, false, 1, 0, false},
      {"older revision", false, false, 0, -1, false},
      {"no ticket issued", false, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e = tiling({1});
    CycleTicket t = c.no_ticket ? CycleTicket{e.cycle, e.revision} : e.begin_cycle();
    if (c.edit_between) e.toggle_axis();
    if (c.accept_first) {
      ASSERT_TRUE(e.accept(t.cycle, t.revision, observe({1}, t.cycle), settings()).has_value());
    }
    const Engine before = e;
    const std::uint64_t revision = t.revision + static_cast<std::uint64_t>(c.rev_off);
    auto r = e.accept(t.cycle, revision, observe({1, 2}, t.cycle + static_cast<std::uint64_t>(c.cycle_off)), settings());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (StaleCycle{{t.cycle, revision}, e.revision}));
    if (c.edit_between) {
      EXPECT_EQ(r.error().current_revision, t.revision + 1);
    }
    EXPECT_EQ(e, before);
  }
}

TEST(Engine, DebugForms) {
  StaleCycle s{{3, 9}, 10};
  EXPECT_EQ(fmt::format("{}", s),
            "StaleCycle { ticket: CycleTicket { cycle: 3, revision: 9 }, current_revision: 10 }");
}

TEST(Engine, CountersSaturate) {
  Engine e;
  e.revision = MAX;
  e.cycle = MAX;
  CycleTicket t = e.begin_cycle();
  EXPECT_EQ(t, (CycleTicket{MAX, MAX}));
  e.toggle_axis();
  EXPECT_EQ(e.revision, MAX);
  EXPECT_FALSE(e.pending_ticket);
}

TEST(Engine, LoneTileIsCappedAndCentredOthersLoseTheGap) {
  Engine one = tiling({1}, settings(10, 600));
  EXPECT_EQ(one.placements(settings(10, 600)), (std::vector<Placement>{{win(1), 1, Rect{200, 0, 600, 800}}}));

  Engine two = tiling({1, 2}, settings(10, 600));
  EXPECT_EQ(two.placements(settings(10, 600)),
            (std::vector<Placement>{{win(1), 1, Rect{0, 0, 495, 800}}, {win(2), 2, Rect{505, 0, 495, 800}}}));
  // The preview has no gaps and no caps.
  EXPECT_EQ(one.preview_placements(FRAME), (std::vector<Placement>{{win(1), 1, FRAME}}));
  EXPECT_EQ(two.preview(Rect{0, 0, 100, 10}), (std::vector<Rect>{{0, 0, 50, 10}, {50, 0, 50, 10}}));
}

TEST(Engine, PlacementsDropLeavesWithoutSlotsAndKeepUnresolvedOnes) {
  Engine e;
  e.model.slots = {Slot{1, model::Bound{win(1)}}, Slot{2, model::Unresolved{win(2), {}, 0}}};
  e.commit_layout_tree(LayoutTree{Node::split(
      Axis::Horizontal, false, {Child{1, Node::leaf(1)}, Child{1, Node::leaf(2)}, Child{1, Node::leaf(3)}})});
  auto p = e.placements(settings());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].window, win(1));
  EXPECT_EQ(p[1].window, std::nullopt);
  EXPECT_EQ(p[1].slot, 2u);
  EXPECT_EQ(e.bound_windows(), (std::vector{win(1)}));
}

TEST(Engine, InsertSlotWithACollidingIdTakesTheNextOne) {
  Engine e = tiling({1, 2});
  ASSERT_EQ(e.model.next_slot_id, 3u);
  e.focus_order = {1};
  e.insert_slot_with(Slot{1, model::Bound{win(9)}}, false, FRAME, std::nullopt);
  EXPECT_EQ(e.model.slots.back().id, 3u);
  EXPECT_EQ(e.model.next_slot_id, 4u);
  e.insert_slot_with(Slot{40, model::Bound{win(10)}}, false, FRAME, 1);
  EXPECT_EQ(e.model.next_slot_id, 41u);
  e.insert_slot_with(Slot{MAX, model::Bound{win(11)}}, false, FRAME, std::nullopt);
  EXPECT_EQ(e.model.next_slot_id, MAX);
  std::vector<SlotId> leaves;
  layout_tree::collect_slots(e.tree.root, leaves);
  EXPECT_EQ(leaves.size(), 5u);
}

TEST(Engine, TakeSlotForgetsItsEvidence) {
  Engine e = tiling({1, 2});
  const std::uint64_t revision = e.revision;
  EXPECT_FALSE(e.take_slot_with(win(5), false, FRAME));
  EXPECT_EQ(e.revision, revision);
  auto taken = e.take_slot_with(win(1), false, FRAME);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, 1u);
  EXPECT_FALSE(e.evidence.placed.contains(1));
  EXPECT_EQ(e.bound_windows(), (std::vector{win(2)}));
  EXPECT_EQ(e.revision, revision + 1);
}

TEST(Engine, ForgetAppWithoutSlotsOnlyDropsItsContinuity) {
  Engine e = tiling({1});
  e.model.continuity[OTHER] = model::AppContinuity{};
  const std::uint64_t revision = e.revision;
  EXPECT_FALSE(e.forget_app_with(OTHER, false, FRAME));
  EXPECT_FALSE(e.model.continuity.contains(OTHER));
  EXPECT_EQ(e.revision, revision);

  EXPECT_TRUE(e.forget_app_with(APP, false, FRAME));
  EXPECT_TRUE(e.model.slots.empty());
  EXPECT_TRUE(e.evidence.placed.empty());
  EXPECT_EQ(e.revision, revision + 1);
}

TEST(Engine, EditsCommit) {
  Engine e = tiling({1, 2});
  std::uint64_t revision = e.revision;
  e.remember_insertion_focus(win(2));
  e.remember_insertion_focus(win(1));
  e.remember_insertion_focus(win(2));
  EXPECT_EQ(e.insertion_focus, 2u);
  EXPECT_EQ(e.focus_order, (std::vector<SlotId>{2, 1}));
  EXPECT_EQ(e.revision, revision);

  EXPECT_FALSE(e.swap_windows(win(1), win(9)));
  EXPECT_TRUE(e.swap_windows(win(1), win(2)));
  EXPECT_EQ(e.bound_windows(), (std::vector{win(2), win(1)}));
  EXPECT_EQ(e.revision, ++revision);

  EXPECT_FALSE(e.rebind_window(win(9), win(3)));
  EXPECT_TRUE(e.rebind_window(win(1), win(3)));
  EXPECT_EQ(e.slot_for_window(win(3)), 1u);
  EXPECT_EQ(e.revision, ++revision);

  EXPECT_TRUE(e.toggle_axis());
  EXPECT_EQ(e.tree.root.as_split()->axis, Axis::Vertical);
  EXPECT_FALSE(e.tree.root.as_split()->auto_axis);
  EXPECT_EQ(e.revision, ++revision);

  // Focus memory of a slot that left goes at the commit.
  e.take_slot_with(win(2), false, FRAME);
  EXPECT_EQ(e.insertion_focus, std::nullopt);
  EXPECT_EQ(e.focus_order, (std::vector<SlotId>{1}));
  e.remember_insertion_focus(win(2));
  EXPECT_EQ(e.insertion_focus, std::nullopt);
}

TEST(Engine, ImplicitSplitThatOnlyMovesWeightsIsNoChange) {
  Engine e;
  e.model.slots = {Slot{1, model::Bound{win(1)}}, Slot{2, model::Bound{win(2)}}};
  e.commit_layout_tree(LayoutTree{two_leaves(1, 2)});
  const Engine before = e;
  EXPECT_FALSE(e.create_implicit_split(win(1), Direction::Left));
  EXPECT_EQ(e, before);
  EXPECT_FALSE(e.create_implicit_split(win(7), Direction::Down));
  EXPECT_EQ(e, before);
}

TEST(Engine, RestoreLayoutAppendsMissingSlots) {
  Engine e;
  e.model.slots = {Slot{1, model::Bound{win(1)}}, Slot{2, model::Bound{win(2)}}, Slot{3, model::Bound{win(3)}}};
  e.restore_layout(LayoutTree{Node::split(Axis::Vertical, false, {Child{4, Node::leaf(2)}, Child{2, Node::leaf(9)}})});
  EXPECT_TRUE(e.tree.validate(e.model.slots).has_value());
  EXPECT_EQ(e.bound_windows(), (std::vector{win(2), win(1), win(3)}));
  EXPECT_EQ(e.tree.root.as_split()->axis, Axis::Vertical);
}

TEST(Engine, FitMinimums) {
  const Settings s = settings();
  Engine e = tiling({1, 2});
  EXPECT_FALSE(e.fit_minimums(s, {}));  // nothing to drop
  EXPECT_FALSE(e.fit);

  MinSizes wide = {{win(1), {800, 100}}};
  EXPECT_TRUE(e.fit_minimums(s, wide));
  ASSERT_TRUE(e.fit && e.fit->fitted);
  EXPECT_FALSE(e.fit_minimums(s, wide));  // same canvas and minimums: cached
  EXPECT_GE(e.placements(s)[0].frame.width, 800);

  const std::uint64_t revision = e.revision;
  EXPECT_TRUE(e.fit_minimums(s, {}));  // the dropped fit held a tree
  EXPECT_FALSE(e.fit);
  EXPECT_EQ(e.revision, revision);

  // Minimums of windows the engine does not tile count as none.
  EXPECT_FALSE(e.fit_minimums(s, {{win(5), {900, 900}}}));
  EXPECT_FALSE(e.fit);
}

TEST(Engine, SlotMinimumsAddTheInnerGap) {
  Engine e = tiling({1, 2});
  auto m = e.slot_minimums({{win(2), {300, 200}}, {win(4), {1, 1}}}, 8);
  EXPECT_EQ(m, (layout_tree::MinimumSizes{{2, {308, 208}}}));
}

TEST(Engine, ResizeOnAReshapedFitMovesOnlyTheFit) {
  const Settings s = settings();
  Engine e = tiling({1, 2, 3}, s);
  e.commit_layout_tree(LayoutTree{Node::split(
      Axis::Horizontal, false, {Child{1, Node::leaf(1)}, Child{1, Node::leaf(2)}, Child{1, Node::leaf(3)}})});
  const MinSizes mins = {{win(1), {400, 100}}, {win(2), {400, 100}}, {win(3), {400, 100}}};
  ASSERT_TRUE(e.fit_minimums(s, mins));
  ASSERT_TRUE(e.fit && e.fit->fitted);
  ASSERT_FALSE(layout_tree::fitting::same_shape(e.fit->fitted->root, e.tree.root));

  const LayoutTree base = e.tree;
  const runtime::DisplayFit fit_before = *e.fit;
  const std::uint64_t revision = e.revision;
  CycleTicket t = e.begin_cycle();
  bool changed = false;
  for (std::uint32_t w : {1u, 2u, 3u}) changed = changed || e.balance_focused_parent(win(w), s, mins) ||
                                               e.resize_focused_tile(win(w), true, 50, s, mins);
  ASSERT_TRUE(changed);
  EXPECT_EQ(e.tree, base);
  ASSERT_TRUE(e.fit && e.fit->fitted);
  EXPECT_NE(*e.fit->fitted, *fit_before.fitted);
  EXPECT_EQ(e.fit->minimums, fit_before.minimums);
  EXPECT_FALSE(e.pending_ticket);
  EXPECT_GT(e.revision, t.revision);
  EXPECT_GT(t.revision, revision);

  // New minimums refit from the base tree again.
  const MinSizes other = {{win(1), {380, 100}}, {win(2), {400, 100}}, {win(3), {400, 100}}};
  e.fit_minimums(s, other);
  EXPECT_EQ(e.fit->fitted, base.fitted(s.canvas(), e.slot_minimums(other, 0)));
}

TEST(Engine, SizingWithoutAFitCommitsTheBaseTree) {
  const Settings s = settings(10);
  Engine e = tiling({1, 2}, s);
  const std::uint64_t revision = e.revision;
  EXPECT_FALSE(e.resize_focused_tile(win(9), true, 50, s, {}));
  EXPECT_TRUE(e.resize_focused_tile_to(win(1), false, 300, s, {}));
  EXPECT_EQ(e.placements(s)[0].frame.width, 300);
  EXPECT_EQ(e.revision, revision + 1);
  EXPECT_TRUE(e.balance_focused_parent(win(1), s, {}));
  EXPECT_EQ(e.placements(s)[0].frame.width, 495);
  EXPECT_TRUE(e.resize_window(win(1), Rect{0, 0, 600, 800}, s, {}));
  EXPECT_EQ(e.placements(s)[0].frame.width, 600);
}

TEST(Engine, SnapshotRoundTrip) {
  const Settings s = settings();
  Engine e = tiling({1, 2});
  e.fit_minimums(s, {{win(1), {800, 100}}});
  const runtime::LayoutSnapshot snap = e.layout_snapshot();
  e.toggle_axis();
  e.begin_cycle();
  const std::uint64_t revision = e.revision;
  e.restore_layout_snapshot(snap);
  EXPECT_EQ(e.layout_snapshot(), snap);
  EXPECT_FALSE(e.pending_ticket);
  EXPECT_EQ(e.revision, revision + 1);
}

TEST(Engine, PlacementsForACallersTreeAreRefitted) {
  const Settings s = settings();
  Engine e = tiling({1, 2});
  LayoutTree swapped{two_leaves(2, 1)};
  auto plain = e.placements_for_tree(swapped, s, {});
  EXPECT_EQ(plain[0].window, win(2));
  EXPECT_EQ(plain[0].frame.width, 500);
  auto fitted = e.placements_for_tree(swapped, s, {{win(2), {800, 100}}});
  EXPECT_GE(fitted[0].frame.width, 800);
}

}  // namespace
