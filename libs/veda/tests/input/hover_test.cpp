// Hover tracking through the pointer entry points, and the hover-delay machine.
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/hover_delay.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hover_tests {

namespace act = veda::runtime::input::action;
namespace hd = veda::runtime::input::hover_delay;
using veda::el::El;
using veda::el::Tx;

struct Card {
  std::vector<std::string> heard;
  float enter = 0;  // the card's hover delays
  float leave = 0;
};

Card delayed(float enter, float leave) {
  Card c;
  c.enter = enter;
  c.leave = leave;
  return c;
}

El hv_box(float w, float h, std::string key) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.visual.background = {0.3f, 0.3f, 0.3f, 1};
  return std::move(e).key(key);
}

// A card 200 × 100 at the origin holding a button 50 × 30 at its top left.
El card_view(Card& c, veda::runtime::cx::CxCore&) {
  El root;
  El card = hv_box(200, 100, "card").on_hover_change<Card>([](Card& s, bool on, Tx&) {
    s.heard.push_back(std::string("card ") + (on ? "in" : "out"));
  });
  card.handlers.deref_mut().hover_enter_delay = c.enter;
  card.handlers.deref_mut().hover_leave_delay = c.leave;
  El button = hv_box(50, 30, "button").on_hover_change<Card>([](Card& s, bool on, Tx&) {
    s.heard.push_back(std::string("button ") + (on ? "in" : "out"));
  });
  button.set_on_press_tx<Card>([](Card& s, Tx&) { s.heard.push_back("press"); });
  card.push_child(std::move(button));
  root.push_child(std::move(card));
  return root;
}

struct HoverKit : veda::testkit::Harness<Card> {
  explicit HoverKit(Card c) : Harness(std::move(c), hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Card> hooks() {
    veda::runtime::driver::RuntimeHooks<Card> h;
    h.view = &card_view;
    return h;
  }
  // The hover actions queued so far, by key.
  std::vector<std::string> hovers() const {
    std::vector<std::string> out;
    for (const auto& q : core.frame.actions.items()) {
      const auto* path = q.action.path();
      const std::string key = path ? path->substr(path->rfind('/') + 1) : "";
      if (const auto* c = std::get_if<act::HoverChange>(&q.action.v))
        out.push_back(key + (c->hovered ? " in" : " out"));
      else if (std::holds_alternative<act::Hover>(q.action.v))
        out.push_back("hover " + key);
    }
    return out;
  }
};

TEST(Hover, TheChainFollowsThePointerAndAHeldPressKeepsIt) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 2>> moves;  // the last move's queue is checked
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"entering the button enters the card first", {{10, 10}}, {"card in", "button in", "hover button"}},
      {"child to parent: only the child's exit", {{10, 10}, {150, 80}}, {"button out"}},
      {"to empty space: exits and no hover action", {{150, 80}, {300, 250}}, {"card out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverKit kit(Card{});
    for (const auto& [x, y] : c.moves) {
      kit.core.frame.actions.take();
      kit.pointer_move(x, y);
    }
    EXPECT_EQ(kit.hovers(), c.queued);
  }
  // A press held on the button keeps the card in the chain outside it, until the release.
  HoverKit kit(Card{});
  kit.pointer_move(10, 10);
  kit.press(10, 10);
  kit.core.frame.actions.take();
  kit.pointer_move(300, 250);
  EXPECT_EQ(kit.hovers(), std::vector<std::string>{});
  EXPECT_EQ(kit.core.pointer.within.size(), 2u);
  kit.core.frame.actions.take();
  kit.release(300, 250);
  EXPECT_EQ(kit.hovers(), (std::vector<std::string>{"card out", "button out"}));
  EXPECT_FALSE(kit.core.pointer.hovered.has_value());
}

TEST(Hover, AnEnterDelayFiresAtItsDeadlineAndAShortRestFiresNothing) {
  {
    HoverKit kit(delayed(0.5f, 0));
    kit.pointer_move(150, 80);
    kit.step();
    kit.step(0.3);
    kit.pointer_move(300, 250);
    kit.step_until_idle(10);
    EXPECT_TRUE(kit.app().heard.empty());
    EXPECT_TRUE(kit.core.pointer.hover_delays.entries.empty());
  }
  {
    HoverKit kit(delayed(0.5f, 0));
    kit.pointer_move(150, 80);
    kit.step();
    ASSERT_TRUE(kit.next_wake().has_value());
    kit.step(0.6);
    EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"card in"}));
    kit.pointer_move(300, 250);  // no leave delay: the exit goes at once
    kit.step();
    EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"card in", "card out"}));
  }
  {
    // Losing key status ends the delays: the shown card hears its exit.
    HoverKit kit(delayed(0, 0.3f));
    kit.pointer_move(150, 80);
    kit.step();
    kit.window_focus(false);
    kit.step();
    EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"card in", "card out"}));
  }
}

TEST(Hover, ADelayedCardLeavesItsChangesToTheDelayWhileItsButtonChangesAtOnce) {
  struct Case {
    const char* name;
    Card card;
    std::vector<std::array<float, 2>> moves;  // the last move's queue is checked
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"an enter delay holds the card's entry back", delayed(0.5f, 0), {{10, 10}}, {"button in", "hover button"}},
      {"without an enter delay the delay step enters the card after the button",
       delayed(0, 0.3f),
       {{10, 10}},
       {"button in", "card in", "hover button"}},
      {"a leave delay holds the card's exit back", delayed(0, 0.3f), {{10, 10}, {300, 250}}, {"button out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverKit kit(c.card);
    for (const auto& [x, y] : c.moves) {
      kit.core.frame.actions.take();
      kit.pointer_move(x, y);
    }
    EXPECT_EQ(kit.hovers(), c.queued);
  }
}

TEST(HoverDelay, TheMachineStepsPerItsPhase) {
  struct Case {
    const char* name;
    hd::Delayed start;
    hd::Event event;
    std::int64_t phase;
    std::vector<hd::Effect> effects;
  };
  const Case cases[] = {
      {"over with an enter delay waits", {}, hd::Set{true, true, 0.5f, 0, 1.0}, 0, {hd::Wake{1.5}}},
      {"over without a delay enters at once", {}, hd::Set{true, true, 0, 0, 1.0}, 1, {hd::Fire{true}}},
      {"not allowed does not start entering", {}, hd::Set{true, false, 0, 0, 1.0}, -1, {}},
      {"not allowed keeps a shown element", {1, 0}, hd::Set{true, false, 0, 0, 1.0}, 1, {}},
      {"leaving a pending enter cancels it", {0, 1.5}, hd::Set{false, true, 0.5f, 0, 1.2}, -1, {}},
      {"coming back within the leave delay stays in", {2, 1.3}, hd::Set{true, true, 0, 0.3f, 1.1}, 1, {}},
      {"a tick exactly at the deadline fires", {0, 1.5}, hd::Tick{1.5}, 1, {hd::Fire{true}}},
      {"a tick before the deadline waits", {0, 1.5}, hd::Tick{1.4}, 0, {}},
      {"a pending exit fires when due", {2, 1.5}, hd::Tick{2.0}, -1, {hd::Fire{false}}},
      {"finish tells a shown element", {1, 0}, hd::Finish{}, -1, {hd::Fire{false}}},
      {"finish a pending enter quietly", {0, 1.5}, hd::Finish{}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hd::Delayed d = c.start;
    auto effects = hd::step(d, c.event);
    std::vector<hd::Effect> got;
    auto it = std::move(effects).into_iter();
    while (auto e = it.next()) got.push_back(*e);
    EXPECT_EQ(d.phase, c.phase);
    EXPECT_EQ(got, c.effects);
  }
}

TEST(HoverDelay, TheTableKeepsChangedEntriesLastAndDropsOutOnes) {
  hd::HoverDelays table;
  table.step("a", hd::Set{true, true, 0.5f, 0, 0});
  table.step("b", hd::Set{true, true, 0.5f, 0, 0});
  table.step("a", hd::Tick{0.5});
  EXPECT_EQ(table.paths(), (std::vector<std::string>{"b", "a"}));
  table.step("b", hd::Set{false, true, 0.5f, 0, 0.2});
  EXPECT_EQ(table.paths(), (std::vector<std::string>{"a"}));
}

// A tile with hover and press looks and a press scale, and a plain box beside it.
struct Looks {};
El looks_view(Looks&, veda::runtime::cx::CxCore&) {
  El root;
  El tile = hv_box(100, 60, "tile").hover({0, 0, 1, 0.2f}).press({0, 0, 1, 0.4f});
  tile.set_on_press_tx<Looks>([](Looks&, Tx&) {});
  tile.handlers.deref_mut().press_scale = 0.95f;
  root.push_child(std::move(tile));
  root.push_child(hv_box(100, 60, "plain").absolute(140, 0));
  return root;
}

struct LooksKit : veda::testkit::Harness<Looks> {
  LooksKit() : Harness(Looks{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Looks> hooks() {
    veda::runtime::driver::RuntimeHooks<Looks> h;
    h.view = &looks_view;
    return h;
  }
  // The target of a tile amount in the scene; none without a track.
  std::optional<float> target(std::uint32_t prop) {
    return core.scene.store().target<float>(node("tile")->id, prop);
  }
};

TEST(Interaction, HoverPressAndPressScaleFollowThePointer) {
  enum class Op { Move, Press, Release };
  struct Step {
    Op op;
    float x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<float> hover, press, scale;
  };
  const Case cases[] = {
      {"nothing happened: no tracks", {}, std::nullopt, std::nullopt, std::nullopt},
      {"over the tile", {{Op::Move, 20, 20}}, 1.0f, std::nullopt, std::nullopt},
      {"over, then away onto the plain box", {{Op::Move, 20, 20}, {Op::Move, 150, 20}}, 0.0f, std::nullopt,
       std::nullopt},
      {"pressed", {{Op::Move, 20, 20}, {Op::Press, 20, 20}}, 1.0f, 1.0f, 0.95f},
      {"pressed, then dragged off: neither look while the press is off it",
       {{Op::Move, 20, 20}, {Op::Press, 20, 20}, {Op::Move, 150, 20}}, 0.0f, 0.0f, 1.0f},
      {"pressed and released", {{Op::Move, 20, 20}, {Op::Press, 20, 20}, {Op::Release, 20, 20}}, 1.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LooksKit kit;
    for (const Step& st : c.steps) {
      switch (st.op) {
        case Op::Move: kit.pointer_move(st.x, st.y); break;
        case Op::Press: kit.press(st.x, st.y); break;
        case Op::Release: kit.release(st.x, st.y); break;
      }
      kit.step();
    }
    EXPECT_EQ(kit.target(73), c.hover);
    EXPECT_EQ(kit.target(74), c.press);
    EXPECT_EQ(kit.target(79), c.scale);
    // A second pass over a settled window changes nothing.
    EXPECT_FALSE(kit.core.update_interaction(2));
  }
}

// A row with a hover look holding a badge marked to be hovered alone, and a tile whose
// press look is painted from the press amount alone (no press colour).
struct Alone {};
El alone_view(Alone&, veda::runtime::cx::CxCore&) {
  El root;
  El row = hv_box(200, 40, "row").hover({0, 0, 1, 0.2f});
  El badge = hv_box(30, 20, "badge").hover({1, 0, 0, 0.2f});
  badge.visual.box_mut().hover_alone = true;
  row.push_child(std::move(badge));
  root.push_child(std::move(row));
  El tile = hv_box(60, 60, "tile").absolute(0, 100);
  tile.visual.box_mut().press_visual = true;
  tile.set_on_press_tx<Alone>([](Alone&, Tx&) {});
  root.push_child(std::move(tile));
  return root;
}

struct AloneKit : veda::testkit::Harness<Alone> {
  AloneKit() : Harness(Alone{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Alone> hooks() {
    veda::runtime::driver::RuntimeHooks<Alone> h;
    h.view = &alone_view;
    return h;
  }
  float target(const char* key, std::uint32_t prop) {
    return core.scene.store().target<float>(node(key)->id, prop).value_or(0.0f);
  }
};

TEST(Interaction, AHoverAloneElementKeepsHoverOffItsAncestorsAndAPressVisualAnimatesPress) {
  struct Case {
    const char* name;
    float x, y;
    bool press;
    float row, badge, tile_press;
  };
  const Case cases[] = {
      {"over the row only", 150, 20, false, 1, 0, 0},
      {"over the badge: the row shows no hover", 10, 10, false, 0, 1, 0},
      {"pressing the tile without a press colour", 20, 120, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AloneKit kit;
    kit.pointer_move(c.x, c.y);
    if (c.press) kit.press(c.x, c.y);
    kit.step();
    EXPECT_EQ(kit.target("row", 73), c.row);
    EXPECT_EQ(kit.target("badge", 73), c.badge);
    EXPECT_EQ(kit.target("tile", 74), c.tile_press);
  }
}

// Two cards sharing one hover name, and a row that shows hover while focus is inside it.
struct Shared {};
El shared_view(Shared&, veda::runtime::cx::CxCore&) {
  El root;
  for (const char* key : {"left", "right"}) {
    El card = hv_box(80, 40, key).hover({0, 0, 1, 0.2f});
    card.visual.box_mut().hover_share = "pair";
    root.push_child(std::move(card));
  }
  El row = hv_box(200, 40, "row").hover({0, 0, 1, 0.2f});
  row.visual.box_mut().hover_with_focus = true;
  row.push_child(hv_box(40, 20, "inside").focusable(true));
  root.push_child(std::move(std::move(row).absolute(0, 100)));
  return root;
}

TEST(Interaction, ASharedNameLightsItsPartnerAndFocusShownInsideARowHoversIt) {
  veda::runtime::driver::RuntimeHooks<Shared> hooks;
  hooks.view = &shared_view;
  veda::testkit::Harness<Shared> kit(Shared{}, std::move(hooks));
  kit.window_focus(true);
  kit.step();
  const auto hover = [&](const char* key) {
    return kit.core.scene.store().target<float>(kit.node(key)->id, 73).value_or(0.0f);
  };
  kit.pointer_move(10, 10);  // over the left card only
  kit.step();
  EXPECT_EQ(hover("left"), 1);
  EXPECT_EQ(hover("right"), 1);
  EXPECT_EQ(hover("row"), 0);
  kit.pointer_move(300, 300);
  veda::runtime::driver::AppRefMut<Shared> driver(kit.app(), kit.runtime().hooks);
  kit.core.set_focus_entry(driver, kit.node("inside")->path, false, false, false);
  kit.step();
  EXPECT_EQ(hover("left"), 0);
  EXPECT_EQ(hover("row"), 0) << "focus without the ring";
  kit.core.set_focus_entry(driver, kit.node("inside")->path, true, false, false);
  kit.step();
  EXPECT_EQ(hover("row"), 1);
}

}  // namespace hover_tests
