// Hit queries through turns and clips, the target rules the element model marks by flag, and
// focus eligibility, Tab order, groups, landmarks and the rescue search, on node stores built
// by hand.
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/rare.hpp>
#include <veda/host/input/drop_pointer.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/el.hpp>

#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using veda::el::focus::FocusSpec;
using veda::el::handler_set::Handlers;
using veda::runtime::Node;
namespace hit = veda::runtime::input::hit;
namespace focus = veda::runtime::input::focus;

struct Store {
  veda::runtime::RuntimeCore core{true, nullptr, 400, 300, 2};

  // A node at (x, y, w, h) under `parent`; its hit record goes on top of the list.
  std::size_t add(std::string path, std::optional<std::size_t> parent, std::array<float, 4> r,
                  std::string_view role = "group") {
    Node n;
    n.path = std::move(path);
    n.parent = parent;
    n.role = role;
    n.id = core.tree.nodes.size() + 1;
    n.rect = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    core.tree.nodes.push_back(n);
    core.tree.index.rebuild(core.tree.nodes);
    core.hit.targets.push_back({n.id, n.rect});
    dovu_diradi::scene::InsertSpec in;
    if (parent) in.parent = core.tree.nodes[*parent].id;
    in.frame = {r[0], r[1], r[2], r[3]};
    core.scene.insert_delayed(n.id, in, false, 0);
    return core.tree.nodes.size() - 1;
  }
  Node& at(std::size_t i) { return core.tree.nodes[i]; }
  void press(std::size_t i) {
    Handlers h;
    h.on_press = veda::el::handlers::share<void(veda::States, veda::el::Tx&)>([](auto&&...) {});
    at(i).handlers = zevo_zovi::Rc<Handlers>::make(h);
  }
  FocusSpec& spec(std::size_t i) {
    if (!at(i).focus) at(i).focus = zevo_zovi::Rc<FocusSpec>::make();
    return at(i).focus.make_mut();
  }
  void focusable(std::size_t i, std::int32_t tab_index = 0) {
    spec(i).focusable = true;
    spec(i).tab_index = tab_index;
  }
  std::vector<std::string> paths(const std::vector<std::size_t>& order) {
    std::vector<std::string> out;
    for (const auto i : order) out.push_back(at(i).path);
    return out;
  }
};

TEST(HitRules, ButtonsTitleBarsAndSelectableTextAreTargets) {
  struct Case {
    const char* what;
    void (*mark)(Node&);
    bool target;
  };
  const Case cases[] = {
      {"a plain group", [](Node&) {}, false},
      {"a button without the interaction bit", [](Node& n) { n.role = "button"; }, false},
      {"a button with it", [](Node& n) { n.role = "button"; n.interaction = 1; }, true},
      {"the interaction bit on a group", [](Node& n) { n.interaction = 1; }, false},
      {"a title-bar node", [](Node& n) { n.title_bar = 1; }, true},
      {"selectable text", [](Node& n) { n.selection = 1; }, true},
      {"text excluded from selection", [](Node& n) { n.selection = 3; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s;
    const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
    const auto n = s.add("r/n", root, {10, 10, 100, 40});
    c.mark(s.at(n));
    EXPECT_EQ(s.core.top_target(20, 20), c.target ? std::optional<std::size_t>(n) : std::nullopt);
    EXPECT_EQ(s.core.top_hit(20, 20), n);
  }
}

TEST(HitRules, PlainSelectableTextHandsItsPressToItsContainer) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto button = s.add("r/b", root, {10, 10, 200, 60});
  const auto label = s.add("r/b/t", button, {20, 20, 100, 20});
  s.at(label).selection = 1;
  s.press(button);
  EXPECT_EQ(s.core.top_target(30, 25), label);
  EXPECT_EQ(s.core.primary_target(30, 25), button);
  // With its own press handler the text keeps the press.
  s.press(label);
  EXPECT_EQ(s.core.primary_target(30, 25), label);

  // No pressable or focusable ancestor: the text keeps it; a focusable one takes it.
  Store t;
  const auto r2 = t.add("r", std::nullopt, {0, 0, 400, 300});
  const auto box = t.add("r/box", r2, {10, 10, 200, 60});
  const auto text = t.add("r/box/t", box, {20, 20, 100, 20});
  t.at(text).selection = 1;
  EXPECT_EQ(t.core.primary_target(30, 25), text);
  t.focusable(box);
  EXPECT_EQ(t.core.primary_target(30, 25), box);
}

// A square of 100 points centred at (200, 150), turned 45° about its centre, at scale 2.
void turn_square(Store& s, std::size_t i) {
  const float c = std::cos(std::numbers::pi_v<float> / 4), sn = std::sin(std::numbers::pi_v<float> / 4);
  // Local points are the square's own frame: (0, 0) to (100, 100), centre (50, 50).
  // window_px = centre_px + R · (local_px - centre_local_px).
  hit::TurnHit t;
  t.m00 = c, t.m01 = -sn, t.m10 = sn, t.m11 = c;
  const float s2 = 2;
  t.tx = 200 * s2 - (c * 50 * s2 - sn * 50 * s2);
  t.ty = 150 * s2 - (sn * 50 * s2 + c * 50 * s2);
  t.clip = hit::UNBOUNDED_CLIP;
  s.core.hit.turns.push_back(t);
  s.core.hit.clips.resize(s.core.tree.nodes.size());
  s.core.hit.clips[i].turn = 1;
  s.core.hit.clips[i].unturned = std::array<float, 4>{0, 0, 100, 100};
  s.core.hit.targets.back().box = {0, 0, 100, 100};
}

TEST(HitRules, ATurnedNodeAnswersInsideItsOutlineOnly) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto sq = s.add("r/sq", root, {150, 100, 100, 100});
  s.press(sq);
  turn_square(s, sq);
  struct Case {
    float x, y;
    bool inside;
  };
  // The turned outline is a diamond reaching 70.7 points from the centre along the axes.
  const Case cases[] = {{200, 150, true}, {200, 85, true},  {265, 150, true},
                        {155, 105, false}, {245, 195, false}, {200, 75, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(s.core.node_contains(sq, c.x, c.y), c.inside);
    EXPECT_EQ(s.core.top_target(c.x, c.y), c.inside ? std::optional<std::size_t>(sq) : std::nullopt);
  }
  // The local point of the centre is the square's middle.
  const auto e = s.core.pointer_event(sq, 200, 150);
  EXPECT_NEAR(e.values[0], 50, 1e-3);
  EXPECT_NEAR(e.values[1], 50, 1e-3);
  // Its window bounds are the diamond's bounding box.
  const auto b = s.core.hit_screen_rect(s.at(sq).id, {0, 0, 100, 100});
  EXPECT_NEAR(b[0], 200 - 70.71f, 1e-2);
  EXPECT_NEAR(b[3], 150 + 70.71f, 1e-2);
  // A turn clip cuts the node off.
  s.core.hit.turns[0].clip = {0, 0, 400, 300};  // device pixels: the window's top-left quarter
  EXPECT_FALSE(s.core.node_contains(sq, 200, 150));
  EXPECT_TRUE(s.core.node_contains(sq, 199, 149));
}

// The hover chain and the pointer-move walk test a turned node through its turn: inside the
// diamond it enters and hears the move; inside its unturned box but outside the diamond it
// does neither.
TEST(HitRules, HoverAndPointerMovesFollowATurnedNodesOutline) {
  namespace act = veda::runtime::input::action;
  struct Case {
    float x, y;
    bool inside;
  };
  // (200, 85) lies in the diamond but outside the record's box (0, 0)..(100, 100) read as
  // window points; (50, 50) lies in that box but far from the diamond.
  const Case cases[] = {{200, 85, true}, {50, 50, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Store s;
    const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
    const auto sq = s.add("r/sq", root, {150, 100, 100, 100});
    Handlers h;
    h.on_hover_change = veda::el::handlers::share<void(veda::States, bool, veda::el::Tx&)>([](auto&&...) {});
    h.on_pointer_move = veda::el::handlers::share<void(veda::States, veda::el::handlers::PointerEvent, veda::el::Tx&)>(
        [](auto&&...) {});
    s.at(sq).handlers = zevo_zovi::Rc<Handlers>::make(h);
    turn_square(s, sq);
    s.core.move_pointer(c.x, c.y, true);
    bool entered = false, moved = false;
    for (const auto& q : s.core.frame.actions.items()) {
      if (const auto* e = std::get_if<act::HoverChange>(&q.action.v)) entered = entered || (e->path == "r/sq" && e->hovered);
      if (const auto* m = std::get_if<act::PointerMove>(&q.action.v)) moved = moved || m->path == "r/sq";
    }
    EXPECT_EQ(entered, c.inside);
    EXPECT_EQ(moved, c.inside);
    EXPECT_EQ(s.core.pointer.within == std::vector<std::string>{"r/sq"}, c.inside);
  }
}

TEST(HitRules, AParentsScreenClipCutsItsChildAndAZeroZoomDividesByNothing) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto area = s.add("r/a", root, {0, 0, 100, 100});
  const auto row = s.add("r/a/row", area, {0, 50, 100, 100});
  EXPECT_TRUE(s.core.node_contains(row, 50, 120));
  s.core.hit.clips.resize(s.core.tree.nodes.size());
  s.core.hit.clips[area].screen_clip = std::array<float, 4>{0, 0, 200, 200};  // 100 points at scale 2
  EXPECT_FALSE(s.core.node_contains(row, 50, 120));
  EXPECT_TRUE(s.core.node_contains(row, 50, 99));
  s.at(row).zoom = 0;
  const auto e = s.core.pointer_event(row, 50, 60);
  EXPECT_TRUE(std::isfinite(e.values[1]));
  EXPECT_FLOAT_EQ(e.values[1], 10 / 0.0001f);
}

TEST(FocusOrder, EligibilityFollowsFlagsRolesAndReach) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto button = s.add("r/button", root, {0, 0, 50, 20}, "button");
  s.press(button);
  EXPECT_FALSE(s.core.can_focus(button));
  s.core.controls_take_focus = true;
  EXPECT_TRUE(s.core.can_focus(button));
  s.spec(button).refused = true;  // focusable(false) or disabled
  EXPECT_FALSE(s.core.can_focus(button));

  const auto field = s.add("r/field", root, {0, 30, 50, 20});
  s.at(field).input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  EXPECT_TRUE(s.core.can_focus(field));
  const auto flat = s.add("r/flat", root, {0, 60, 50, 0});
  s.focusable(flat);
  EXPECT_FALSE(s.core.can_focus(flat));
  const auto faded = s.add("r/faded", root, {0, 90, 50, 20});
  const auto inner = s.add("r/faded/in", faded, {0, 90, 50, 20});
  s.focusable(inner);
  EXPECT_TRUE(s.core.can_focus(inner));
  s.at(faded).visual.opacity = 0;
  EXPECT_FALSE(s.core.can_focus(inner));
  EXPECT_FALSE(focus::node_shown(s.core.tree.nodes, inner));
  s.at(faded).visual.opacity = 1;
  s.core.keyboard.modal = focus::ModalScope{std::vector<bool>(s.core.tree.nodes.size(), false), root};
  EXPECT_FALSE(s.core.can_focus(inner));
  s.core.keyboard.modal->mask[inner] = true;
  EXPECT_TRUE(s.core.can_focus(inner));
}

TEST(FocusOrder, TabIndicesGroupsAndTheSelectedRow) {
  {
    Store s;
    const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
    s.focusable(s.add("r/A", root, {0, 0, 10, 10}), 2);
    s.focusable(s.add("r/B", root, {0, 10, 10, 10}), 1);
    s.focusable(s.add("r/C", root, {0, 20, 10, 10}), 0);
    s.focusable(s.add("r/D", root, {0, 30, 10, 10}), 0);
    s.focusable(s.add("r/E", root, {0, 40, 10, 10}), -1);
    EXPECT_EQ(s.paths(s.core.tab_order()), (std::vector<std::string>{"r/B", "r/A", "r/C", "r/D"}));
    EXPECT_TRUE(s.core.can_focus(s.core.tree.nodes.size() - 1));  // still focusable by request
  }
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto before = s.add("r/before", root, {0, 0, 10, 10});
  s.focusable(before);
  const auto list = s.add("r/list", root, {0, 10, 100, 100}, "list");
  s.spec(list).group = true;
  std::vector<std::size_t> rows;
  for (int k = 0; k < 5; ++k) {
    rows.push_back(s.add("r/list/" + std::to_string(k), list, {0, 10.0f + 10 * k, 100, 10}));
    s.focusable(rows.back());
  }
  const auto after = s.add("r/after", root, {0, 120, 10, 10});
  s.focusable(after);
  EXPECT_EQ(s.core.focus_group(rows[2]), list);
  EXPECT_EQ(s.core.focus_group(list), std::nullopt);
  EXPECT_FALSE(s.core.tab_stop_in(rows[2]));
  EXPECT_TRUE(s.core.tab_stop_in(after));
  EXPECT_EQ(s.paths(s.core.tab_order()), (std::vector<std::string>{"r/before", "r/list/0", "r/after"}));
  s.spec(rows[3]).selected = true;
  EXPECT_EQ(s.paths(s.core.tab_order()), (std::vector<std::string>{"r/before", "r/list/3", "r/after"}));
  s.core.keyboard.focus.focus = {true, false, std::nullopt, "r/list/1"};
  EXPECT_EQ(s.paths(s.core.tab_order()), (std::vector<std::string>{"r/before", "r/list/1", "r/after"}));
  // A focusable element between a row and the group shields the row.
  const auto nested = s.add("r/list/4/inner", rows[4], {0, 50, 10, 10});
  EXPECT_EQ(s.core.focus_group(nested), std::nullopt);
}

TEST(FocusOrder, LandmarksAndTheirFirstStops) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto nav = s.add("r/nav", root, {0, 0, 100, 300}, "navigation");
  s.focusable(s.add("r/nav/a", nav, {0, 0, 10, 10}));
  const auto region = s.add("r/region", root, {100, 0, 100, 300}, "region");
  s.focusable(s.add("r/region/b", region, {100, 0, 10, 10}));
  const auto empty = s.add("r/main", root, {200, 0, 100, 300}, "main");
  EXPECT_TRUE(focus::is_landmark(s.core.tree.nodes, empty));
  EXPECT_FALSE(focus::is_landmark(s.core.tree.nodes, region));
  s.at(region).cold.deref_mut().rare.label = veda::el::CowText(std::string("  "));
  EXPECT_FALSE(focus::is_landmark(s.core.tree.nodes, region));
  s.at(region).cold.deref_mut().rare.label = veda::el::CowText(std::string(" Results "));
  EXPECT_TRUE(focus::is_landmark(s.core.tree.nodes, region));
  const auto pairs = s.core.cycle_landmark(s.core.tab_order());
  ASSERT_EQ(pairs.size(), 2u);  // the main landmark holds no stop
  EXPECT_EQ(s.at(pairs[0].first).path, "r/nav");
  EXPECT_EQ(s.at(pairs[0].second).path, "r/nav/a");
  EXPECT_EQ(s.at(pairs[1].second).path, "r/region/b");
  EXPECT_EQ(focus::landmark_of(s.core.tree.nodes, pairs[1].second), region);
  EXPECT_TRUE(focus::path_inside(s.core.tree.nodes, pairs[1].second, region));
  EXPECT_FALSE(focus::path_inside(s.core.tree.nodes, region, pairs[1].second));
}

TEST(FocusOrder, RescueWidensOneRangeAtATimeAndWeakensTheTestLast) {
  std::vector<std::size_t> tried;
  const auto test_of = [&](std::vector<std::size_t> accept) {
    return [&tried, accept](std::size_t i) -> std::optional<std::size_t> {
      tried.push_back(i);
      return std::find(accept.begin(), accept.end(), i) != accept.end() ? std::optional<std::size_t>(i) : std::nullopt;
    };
  };
  const std::pair<std::size_t, std::size_t> ranges[] = {{3, 7}, {0, 10}};
  EXPECT_EQ(focus::rescue(false, 5, ranges, test_of({}), test_of({}), test_of({})), std::nullopt);
  // Pass 1 in the inner range: after, before, the start; then the outer range; pass 3 the same.
  const std::vector<std::size_t> walk = {6, 4, 3, 6, 7, 8, 9, 4, 3, 2, 1, 0};
  std::vector<std::size_t> both = walk;
  both.insert(both.end(), walk.begin(), walk.end());
  EXPECT_EQ(tried, both);
  tried.clear();
  EXPECT_EQ(focus::rescue(true, 5, ranges, test_of({}), test_of({1}), test_of({6})), 1u);
  tried.clear();
  EXPECT_EQ(focus::rescue(false, 5, ranges, test_of({}), test_of({1}), test_of({6})), 6u);
}

TEST(FocusRing, AChildShowsItsRingWhileTheButtonAroundItHoldsVisibleFocus) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto button = s.add("r/b", root, {0, 0, 100, 40});
  s.focusable(button);
  const auto chip = s.add("r/b/chip", button, {5, 5, 20, 20});
  const auto other = s.add("r/o", root, {0, 50, 100, 40});
  s.focusable(other);
  EXPECT_FALSE(s.core.focus_ring_visible(chip));
  s.core.keyboard.focus.focus = {true, false, std::nullopt, "r/b"};
  EXPECT_FALSE(s.core.focus_ring_visible(chip));  // indicators are off
  s.core.keyboard.focus.keyboard_visible = true;
  EXPECT_TRUE(s.core.focus_ring_visible(chip));
  EXPECT_TRUE(s.core.focus_ring_visible(button));
  EXPECT_FALSE(s.core.focus_ring_visible(other));
  s.core.keyboard.focus.focus = {true, false, std::nullopt, "r/o"};
  EXPECT_FALSE(s.core.focus_ring_visible(chip));  // its own button shields it
  s.core.keyboard.focus = {};
  s.core.all_rings = true;
  EXPECT_TRUE(s.core.focus_ring_visible(chip));
  EXPECT_TRUE(s.core.focus_ring_visible(other));
  EXPECT_FALSE(s.core.focus_ring_visible(root));
}

TEST(FocusMachine, TransitionsOfTheFocusRecord) {
  using namespace veda::runtime::input::focus_machine;
  using Move = event::Move;
  FocusState f;
  EXPECT_FALSE(f.step(Move{std::nullopt, true, false}));  // a blur while blurred
  EXPECT_TRUE(f.keyboard_visible);
  EXPECT_FALSE(f.activation_repaint);
  EXPECT_TRUE(f.step(Move{"a", true, false}));
  EXPECT_TRUE(f.activation_repaint);
  f.step(event::HoverHeld{true});
  f.step(event::Anchor{"x"});
  EXPECT_FALSE(f.step(Move{"a", false, true}));  // the same element: unchanged, anchor cleared
  EXPECT_EQ(f.focus, (Focus{true, true, std::nullopt, "a"}));
  EXPECT_TRUE(f.activation_repaint);  // kept
  EXPECT_TRUE(f.step(Move{"b", false, false}));
  EXPECT_EQ(f.focus, (Focus{true, false, std::nullopt, "b"}));
  EXPECT_TRUE(f.step(Move{std::nullopt, false, false}));  // blur: Tab continues after b
  EXPECT_EQ(f.focus, (Focus{false, true, "b", "b"}));
  f.step(event::ForgetRestorable{});
  f.step(event::ForgetLast{});
  EXPECT_EQ(f.focus, (Focus{false, false, "b", std::nullopt}));
  f.step(event::Keyboard{});
  EXPECT_TRUE(f.keyboard_visible);
  f.step(event::Pointer{});
  EXPECT_FALSE(f.keyboard_visible);

  FocusState held;
  held.step(Move{"c", false, false});
  held.put_back(Focus{true, false, std::nullopt, "parked"});  // something is focused: dropped
  EXPECT_EQ(held.focus.path, "c");
  held.step(Move{std::nullopt, false, false});
  held.put_back(Focus{true, false, std::nullopt, "parked"});
  EXPECT_EQ(held.focus.path, "parked");
}

TEST(FocusMachine, ScopeMemoryKeepsOnePairPerScopeAndSixteenAtMost) {
  veda::runtime::input::focus_machine::FocusState f;
  f.remember_scope("s", "e");
  f.remember_scope("t", "x");
  f.remember_scope("s", "f");
  ASSERT_EQ(f.scope_memory.size(), 2u);
  EXPECT_EQ(f.scope_memory.front(), (std::pair<std::string, std::string>{"s", "f"}));
  EXPECT_EQ(f.scope_memory_of("t"), "x");
  EXPECT_EQ(f.scope_memory_of("u"), std::nullopt);
  for (int k = 0; k < 16; ++k) f.remember_scope("scope" + std::to_string(k), "e");
  EXPECT_EQ(f.scope_memory.size(), 16u);
  EXPECT_EQ(f.scope_memory_of("t"), std::nullopt);  // the least recent went
  EXPECT_EQ(f.scope_memory_of("s"), std::nullopt);
}

TEST(ModalScope, TheTopmostModalReachesItsSubtreeItsOwnedPopoverAndTheCaptionBar) {
  Store s;
  const auto root = s.add("r", std::nullopt, {0, 0, 400, 300});
  const auto frame = s.add("r/frame", root, {0, 0, 400, 300});
  s.at(frame).key = "veda-frame";
  const auto caption = s.add("r/frame/caption", frame, {0, 0, 400, 28});
  s.at(caption).key = "veda-caption";
  const auto page = s.add("r/page", root, {0, 28, 400, 272});
  const auto first = s.add("r/page/first", page, {0, 28, 100, 100});
  const auto dialog = s.add("r/page/dialog", page, {100, 100, 200, 100});
  const auto control = s.add("r/page/dialog/pick", dialog, {110, 110, 50, 20});
  s.at(control).key = "pick";
  const auto popover = s.add("r/popover", root, {110, 130, 80, 80});
  const auto item = s.add("r/popover/item", popover, {110, 130, 80, 20});
  const auto stray = s.add("r/stray", root, {0, 0, 10, 10});
  EXPECT_EQ(focus::ModalScope::build(s.core.tree.nodes, s.core), std::nullopt);
  Handlers h;
  h.modal = veda::el::focus::ModalSpec{};
  s.at(dialog).handlers = zevo_zovi::Rc<Handlers>::make(h);
  s.at(popover).cold.deref_mut().rare.anchor = veda::el::anchor::Anchor{.key = "pick"};
  const auto scope = focus::ModalScope::build(s.core.tree.nodes, s.core);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(scope->root, dialog);
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < scope->mask.size(); ++i)
    if (scope->mask[i]) inside.push_back(i);
  EXPECT_EQ(inside, (std::vector<std::size_t>{caption, dialog, control, popover, item}));
  (void)first;
  (void)stray;
  // A second modal later in tree order is the topmost.
  s.at(popover).handlers = zevo_zovi::Rc<Handlers>::make(h);
  EXPECT_EQ(focus::ModalScope::build(s.core.tree.nodes, s.core)->root, popover);
}

TEST(DropPointer, FlipsAnUnflippedViewAndDivides) {
  using veda::input::drop_pointer::DropPointer;
  EXPECT_EQ(DropPointer::sample(std::nullopt, 2), std::nullopt);
  EXPECT_EQ(DropPointer::sample(veda::input::drop_pointer::ViewPointer{{100, 50}, 300, false}, 2),
            (std::array<float, 2>{50, 125}));
  EXPECT_EQ(DropPointer::sample(veda::input::drop_pointer::ViewPointer{{100, 50}, 300, true}, 1),
            (std::array<float, 2>{100, 50}));
}

}  // namespace

// Focus after a commit, on a window whose list of rows the test shortens.
namespace after_commit {

using veda::el::El;

struct Rows {
  int count = 3;
};

El fa_box(float w, float h, std::string key) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return std::move(e).key(key);
}

// A button, then a list group of `count` rows.
El rows_view(Rows& r, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;  // a column
  root.push_child(fa_box(60, 20, "top").focusable(true));
  El list = fa_box(200, 100, "list").focus_group();
  list.style.flow = 1;
  for (int k = 0; k < r.count; ++k) list.push_child(fa_box(200, 20, "row" + std::to_string(k)).focusable(true));
  root.push_child(std::move(list));
  return root;
}

struct RowsKit : veda::testkit::Harness<Rows> {
  using Kit::run_in_tx;
  RowsKit() : Harness(Rows{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Rows> hooks() {
    veda::runtime::driver::RuntimeHooks<Rows> h;
    h.view = &rows_view;
    return h;
  }
  void focus(std::string_view key) {
    core.keyboard.focus.focus = {true, false, std::nullopt, node(key)->path};
    core.keyboard.focus.keyboard_visible = true;
  }
  void rebuild() {
    core.commit.rebuild = true;
    step();
  }
  std::optional<std::string> focused_key() const {
    const auto& f = core.keyboard.focus.focus;
    if (!f.focused || !f.path) return std::nullopt;
    return f.path->substr(f.path->rfind('/') + 1);
  }
};

TEST(FocusAfterCommit, ALostRowHandsFocusToItsNeighbourInTheList) {
  struct Case {
    const char* focused;
    int remaining;
    const char* want;
  };
  const Case cases[] = {{"row2", 2, "row1"}, {"row1", 2, "row1"}, {"row0", 0, "top"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focused);
    RowsKit kit;
    kit.focus(c.focused);
    kit.app().count = c.remaining;
    kit.rebuild();
    EXPECT_EQ(kit.focused_key(), c.want);
  }
}

TEST(FocusAfterCommit, RequestsFocusTheFirstUsableDescendantAndUnknownKeysChangeNothing) {
  RowsKit kit;
  kit.run_in_tx([](veda::el::Tx& tx) {
    tx.focus("list", true);
    return false;
  });
  kit.rebuild();
  EXPECT_EQ(kit.focused_key(), "row0");
  EXPECT_TRUE(kit.core.focus_moved_this_update);
  kit.run_in_tx([](veda::el::Tx& tx) {
    tx.focus("nowhere", true);
    return false;
  });
  kit.rebuild();
  EXPECT_EQ(kit.focused_key(), "row0");
}

TEST(FocusAfterCommit, ABlurThenACommitRestoresNothing) {
  RowsKit kit;
  kit.focus("row1");
  kit.run_in_tx([](veda::el::Tx& tx) {
    tx.drop_focus = true;
    return false;
  });
  kit.rebuild();
  const auto& f = kit.core.keyboard.focus.focus;
  EXPECT_FALSE(f.focused);
  EXPECT_FALSE(f.flag);
  EXPECT_EQ(f.path, std::nullopt);
  kit.app().count = 1;
  kit.rebuild();
  EXPECT_EQ(kit.focused_key(), std::nullopt);
}

}  // namespace after_commit

// Key routing on a small form: Tab stops, a menu and a list group, two default buttons and
// a dialog that may open over them.
namespace routing {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using veda::el::El;

struct Form {
  std::vector<std::string> heard;
  bool dialog = false;
  bool fields = false;     // the dialog holds two focusable elements
  bool no_dismiss = false;  // the dialog's root carries no dismiss handler
};

El kr_box(float w, float h, std::string key) { return after_commit::fa_box(w, h, std::move(key)); }

El form_view(Form& f, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;  // a column
  root.push_child(kr_box(60, 20, "a").focusable(true));
  root.push_child(kr_box(60, 20, "b").focusable(true));
  El menu = kr_box(200, 60, "menu").focus_group().a11y_role("menu");
  menu.style.flow = 1;
  const char* labels[] = {"apple", "avocado", "banana"};
  for (int k = 0; k < 3; ++k) menu.push_child(kr_box(200, 20, "m" + std::to_string(k)).focusable(true).label(labels[k]));
  root.push_child(std::move(menu));
  El list = kr_box(200, 60, "list").focus_group().a11y_role("list");
  list.style.flow = 1;
  for (int k = 0; k < 3; ++k) list.push_child(kr_box(200, 20, "l" + std::to_string(k)).focusable(true));
  root.push_child(std::move(list));
  root.push_child(kr_box(60, 20, "ok").default_button().on_press<Form>([](Form& s) { s.heard.push_back("ok"); }));
  root.push_child(kr_box(60, 20, "later").default_button().on_press<Form>([](Form& s) { s.heard.push_back("later"); }));
  if (f.dialog) {
    El dialog = kr_box(100, 100, "dialog").modal<Form>(
        [](Form& s) {
          s.heard.push_back("dismiss");
          s.dialog = false;
        },
        true);
    dialog.style.flow = 1;
    if (f.no_dismiss) veda::el::handlers::store_modal(dialog, {}, true);
    if (f.fields) {
      dialog.push_child(kr_box(60, 20, "d1").focusable(true));
      dialog.push_child(kr_box(60, 20, "d2").focusable(true));
    }
    root.push_child(std::move(dialog));
  }
  return root;
}

struct FormKit : veda::testkit::Harness<Form> {
  FormKit() : Harness(Form{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Form> hooks() {
    veda::runtime::driver::RuntimeHooks<Form> h;
    h.view = &form_view;
    return h;
  }
  void press(Key k, Mods m = {}) {
    key(KeyEvent{std::move(k), m});
    step();
  }
  void focus(std::string_view key) { core.keyboard.focus.focus = {true, false, std::nullopt, node(key)->path}; }
  std::optional<std::string> at() const {
    const auto& f = core.keyboard.focus.focus;
    if (!f.focused || !f.path) return std::nullopt;
    return f.path->substr(f.path->rfind('/') + 1);
  }
};

Key tab() { return Key{Key::Tab{}}; }
Key text(std::string_view s) { return Key{Key::Text{dudo_veru::Wiped(s)}}; }

TEST(KeyRouting, TabWrapsBothWaysAndSkipsControlsWithoutFullKeyboardAccess) {
  FormKit kit;
  kit.core.full_keyboard_access = true;
  std::vector<std::string> seen;
  for (int k = 0; k < 5; ++k) {
    kit.press(tab());
    seen.push_back(kit.at().value_or("-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "m0", "l0", "a"}));
  kit.press(tab(), Mods{.shift = true});
  EXPECT_EQ(kit.at(), "l0");
  EXPECT_TRUE(kit.core.keyboard.focus.keyboard_visible);

  FormKit plain;
  plain.press(tab());
  EXPECT_EQ(plain.at(), "l0");  // only list members are stops
  plain.press(tab());
  EXPECT_EQ(plain.at(), "l0");
}

TEST(KeyRouting, ArrowsWrapInAMenuAndStopAtTheEndsOfAList) {
  struct Case {
    const char* from;
    Key key;
    const char* to;
  };
  const Case cases[] = {
      {"m2", Key{Key::Down{}}, "m0"}, {"m0", Key{Key::Up{}}, "m2"},  {"m1", Key{Key::Down{}}, "m2"},
      {"l2", Key{Key::Down{}}, "l2"}, {"l0", Key{Key::Up{}}, "l0"},  {"l0", Key{Key::Down{}}, "l1"},
      {"l1", Key{Key::End{}}, "l2"},  {"m2", Key{Key::Home{}}, "m0"}, {"m1", Key{Key::Left{}}, "m1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    FormKit kit;
    kit.focus(c.from);
    kit.press(c.key);
    EXPECT_EQ(kit.at(), c.to);
  }
}

TEST(KeyRouting, OneLetterTwiceCyclesAndAPauseStartsAgain) {
  FormKit kit;
  kit.focus("m0");
  kit.press(text("a"));
  EXPECT_EQ(kit.at(), "m1");  // avocado, after apple
  kit.press(text("a"));
  EXPECT_EQ(kit.at(), "m0");  // round to apple
  kit.press(text("b"));
  EXPECT_EQ(kit.at(), "m0");  // "aab" matches nothing
  kit.step(1.1);
  kit.press(text("b"));
  EXPECT_EQ(kit.at(), "m2");
  kit.step(1.1);
  kit.press(text("a"));
  kit.press(text("v"));
  EXPECT_EQ(kit.at(), "m1");  // "av": avocado
}

TEST(KeyRouting, ReturnPressesTheLaterDefaultButtonUnlessTheFocusTakesIt) {
  FormKit kit;
  kit.press(Key{Key::Enter{}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"later"}));
  kit.focus("l1");  // a list member takes Return
  kit.press(Key{Key::Enter{}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"later"}));
  kit.focus("a");
  kit.press(Key{Key::Enter{}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"later", "later"}));
}

TEST(KeyRouting, InADialogTabIsSwallowedAndEscapeDismissesIt) {
  FormKit kit;
  kit.focus("a");
  kit.app().dialog = true;
  kit.core.commit.rebuild = true;
  kit.step();
  ASSERT_TRUE(kit.core.keyboard.modal.has_value());
  EXPECT_EQ(kit.at(), "dialog");  // nothing inside takes focus: the root holds it
  kit.press(Key{Key::Enter{}});   // the default buttons lie outside the dialog
  EXPECT_TRUE(kit.app().heard.empty());
  kit.core.full_keyboard_access = true;
  kit.press(tab());
  EXPECT_EQ(kit.at(), "dialog");  // and Tab may not leave it
  kit.press(Key{Key::Escape{}});
  kit.step();
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"dismiss"}));
  EXPECT_FALSE(kit.core.keyboard.modal.has_value());
  EXPECT_EQ(kit.at(), "a");  // back to where focus was when it opened
}

TEST(KeyRouting, EscapeInADialogWithoutADismissHandlerClearsFocusAndWarnsOnce) {
  FormKit kit;
  kit.set_key([](veda::runtime::driver::StateRef s, const KeyEvent&, const Mods&) {
    static_cast<Form*>(s.value)->heard.push_back("app key");
    return true;
  });
  kit.app().dialog = true;
  kit.app().no_dismiss = true;
  kit.core.commit.rebuild = true;
  kit.step();
  ASSERT_TRUE(kit.core.keyboard.modal.has_value());
  ASSERT_EQ(kit.at(), "dialog");
  testing::internal::CaptureStderr();
  kit.key(KeyEvent{Key{Key::Escape{}}, {}});
  kit.step();
  kit.key(KeyEvent{Key{Key::Escape{}}, {}});
  kit.step();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(kit.app().heard.empty());  // consumed both times, the program goes on
  EXPECT_TRUE(kit.core.keyboard.modal.has_value());
  const std::string line = "veda: modal root " + kit.node("dialog")->path + " has no dismiss handler\n";
  EXPECT_EQ(err, line);
}

TEST(KeyRouting, AFocusedNodeMissingFromItsGroupLeavesTheKeyAndWarnsOnce) {
  FormKit kit;
  kit.focus("m1");
  // A member that cannot take focus is not among the group's members, though focus sits on it.
  const auto i = kit.core.tree.index_of_path(kit.node("m1")->path);
  ASSERT_TRUE(i);
  kit.core.tree.nodes[*i].hidden = 1;
  veda::runtime::driver::AppRefMut<Form> driver(kit.app(), kit.runtime().hooks);
  veda::el::Tx tx;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kit.core.focus_key(driver, KeyEvent{Key{Key::Down{}}, {}}, false, tx));
  EXPECT_FALSE(kit.core.focus_key(driver, KeyEvent{Key{Key::Up{}}, {}}, false, tx));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "veda: focused element " + kit.node("m1")->path + " is missing from its focus group\n");
  EXPECT_EQ(kit.at(), "m1");
}

TEST(KeyRouting, TheAppKeyLineHidesKeysTypedIntoASecureField) {
  struct Case {
    const char* focus;
    std::optional<bool> secure;  // the focused element is a field, secure or not
    Key key;
    const char* line;
  };
  const Case cases[] = {
      {"a", true, Key{Key::Function{2}}, "key [redacted]"},
      {"a", true, text("q"), "key [redacted]"},
      {"a", false, Key{Key::Function{2}}, "key Function(2)"},
      {"a", std::nullopt, text("q"), "key Text(\"q\")"},
      {"a", std::nullopt, Key{Key::Command{U'k'}}, "key Command('k')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FormKit kit;
    kit.set_key([](veda::runtime::driver::StateRef, const KeyEvent&, const Mods&) { return true; });
    kit.focus(c.focus);
    if (c.secure) {
      auto& n = kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node(c.focus)->path)];
      n.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
      n.input->secure = *c.secure;
    }
    kit.core.frame.trace_channels.emplace();
    kit.core.event_log.clear();
    const Mods mods{.cmd = std::holds_alternative<Key::Command>(c.key.v)};
    kit.press(c.key, mods);
    const auto& log = kit.core.event_log;
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
    if (c.secure.value_or(false)) {
      for (const auto& l : log) EXPECT_EQ(l.find("q\""), std::string::npos) << l;
    }
  }
}

TEST(ModalFocus, ADialogTakesFocusToItsFirstStopAndGivesItBackWithTheRingOnlyIfItShowed) {
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring);
    FormKit kit;
    kit.core.full_keyboard_access = true;
    kit.focus("b");
    kit.core.keyboard.focus.keyboard_visible = ring;
    kit.app().dialog = true;
    kit.app().fields = true;
    kit.core.commit.rebuild = true;
    kit.step();
    EXPECT_EQ(kit.at(), "d1");
    kit.press(tab());
    EXPECT_EQ(kit.at(), "d2");
    kit.press(tab());
    EXPECT_EQ(kit.at(), "d1");  // wraps inside the dialog
    kit.core.keyboard.focus.keyboard_visible = ring;
    kit.app().dialog = false;
    kit.core.commit.rebuild = true;
    kit.step();
    EXPECT_EQ(kit.at(), "b");
    EXPECT_EQ(kit.core.keyboard.focus.keyboard_visible, ring);
    EXPECT_TRUE(kit.core.modal_layers.layers.empty());
  }
}

TEST(ModalFocus, LayersPushOncePerModalAndClosingReturnsUnlessHandled) {
  namespace mf = veda::runtime::input::modal_focus;
  mf::ModalFocus m;
  EXPECT_EQ(m.step(mf::event::Closed{}), std::nullopt);
  EXPECT_EQ(m.step(mf::event::Refocus{}), std::nullopt);
  EXPECT_EQ(m.step(mf::event::Opened{{"r/a", "r/opener", false}}), mf::ModalEffect{mf::effect::Entered{}});
  EXPECT_EQ(m.step(mf::event::Opened{{"r/a", "r/other", false}}), std::nullopt);
  EXPECT_EQ(m.step(mf::event::Opened{{"r/menu", "r/a/x", true}}), mf::ModalEffect{mf::effect::Entered{}});
  EXPECT_EQ(m.step(mf::event::Refocus{}), mf::ModalEffect{mf::effect::FocusInside{}});
  // A menu opened by the pointer returns focus without a ring.
  EXPECT_EQ(m.step(mf::event::Closed{false}), (mf::ModalEffect{mf::effect::Return{"r/a/x", false}}));
  EXPECT_EQ(m.step(mf::event::Closed{true}), std::nullopt);
  EXPECT_TRUE(m.layers.empty());
}

}  // namespace routing
