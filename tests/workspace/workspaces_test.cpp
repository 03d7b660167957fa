#include <velloran/workspace/workspaces.hpp>

#include <gtest/gtest.h>
#include "names.hpp"

namespace {

using namespace velloran;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;
using scratchpad::ScratchpadEntry;
using workspace::DisplaySelector;
using workspace::FloatOrigin;
using workspace::Residency;
using workspace::ScratchpadCommand;
using workspace::WorkspaceId;
using workspace::Workspaces;
using workspace::WorkspaceStep;
using workspace::residency::Floating;
using workspace::residency::Size;
using workspace::residency::Stashed;
using workspace::residency::Tiled;

constexpr AppInstanceId APP{500, 10};
constexpr AppInstanceId OTHER{501, 20};
constexpr Rect FRAME{0, 0, 1200, 800};

PhysicalWindowId win(std::uint32_t id, AppInstanceId app = APP) { return PhysicalWindowId{app, id}; }
using namespace workspace_tests;

void tile(Workspaces& set, std::uint32_t id, std::string_view w, AppInstanceId app = APP) {
  set.adopt_tile(win(id, app), ws(w), false, FRAME, std::nullopt);
}

std::optional<Floating> floating(const Workspaces& set, std::uint32_t id) {
  auto r = set.residency(win(id));
  if (!r || !std::holds_alternative<Floating>(*r)) return std::nullopt;
  return std::get<Floating>(*r);
}

TEST(Workspaces, DefaultSet) {
  Workspaces set;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId w = WorkspaceId::from_index(i);
    SCOPED_TRACE(w.text());
    const bool secondary = w.value() >= 6 && w.value() <= 10;
    EXPECT_EQ(set.lanes[i], secondary ? SECONDARY : MAIN);
    EXPECT_EQ(set.is_enabled(w), w.is_numbered());
    EXPECT_EQ(set.engines[i].model.next_slot_id, 1u);
    EXPECT_FALSE(set.deck[i].is_monocle());
  }
  EXPECT_EQ(set.displays.lanes(), (std::vector<workspace::LanePair>{{MAIN, ws("1")}, {SECONDARY, ws("6")}}));
  EXPECT_TRUE(set.displays.previous.empty());
  EXPECT_TRUE(set.displays.fronts.empty());
  EXPECT_TRUE(set.window_table.residency.empty());
}

TEST(Workspaces, Parsers) {
  struct Case {
    std::string_view text;
    std::optional<WorkspaceStep::Value> step;
    std::optional<ScratchpadCommand::Value> command;
  };
  const Case cases[] = {
      {"next", WorkspaceStep::Next, std::nullopt}, {"prev", WorkspaceStep::Prev, std::nullopt},
      {"next ", std::nullopt, std::nullopt},       {"Next", std::nullopt, std::nullopt},
      {"previous", std::nullopt, std::nullopt},    {"", std::nullopt, std::nullopt},
      {"toggle", std::nullopt, ScratchpadCommand::Toggle}, {"mark", std::nullopt, ScratchpadCommand::Mark},
      {"Toggle", std::nullopt, std::nullopt},      {"mark ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto step = WorkspaceStep::parse(c.text);
    EXPECT_EQ(step.has_value(), c.step.has_value());
    if (step && c.step) {
      EXPECT_EQ(WorkspaceStep::Value(*step), *c.step);
    }
    auto command = ScratchpadCommand::parse(c.text);
    EXPECT_EQ(command.has_value(), c.command.has_value());
    if (command && c.command) {
      EXPECT_EQ(ScratchpadCommand::Value(*command), *c.command);
    }
  }
}

// Floating or stashing a tiled window would make it both tiled and floating.
TEST(Workspaces, TiledWindowsAreNeverFloatedOrStashed) {
  Workspaces set;
  tile(set, 1, "2");
  set.float_window(win(2), ws("3"), FloatOrigin::Manual);
  const Workspaces before = set;
  EXPECT_FALSE(set.float_window(win(1), ws("3"), FloatOrigin::Manual));
  EXPECT_FALSE(set.own_floating(win(1), ws("3")));
  EXPECT_FALSE(set.stash(win(1), Size{10, 10}));
  EXPECT_FALSE(set.pin(win(1)));
  EXPECT_FALSE(set.hand_float_to(win(2), win(1)));
  EXPECT_EQ(set, before);
  EXPECT_EQ(set.residency(win(1)), (Residency{Tiled{ws("2")}}));
}

TEST(Workspaces, ResidencyQueries) {
  Workspaces set;
  tile(set, 1, "2");
  set.float_window(win(2), ws("3"), FloatOrigin::Automatic);
  set.stash(win(3), std::nullopt);
  set.stash(win(4), std::nullopt);
  set.show_scratchpad(win(4), ws("5"));
  struct Case {
    std::uint32_t window;
    std::optional<std::string_view> tiled;
    std::optional<std::string_view> any;
    std::optional<std::string_view> floating;
  };
  const Case cases[] = {
      {1, "2", "2", std::nullopt},
      {2, std::nullopt, "3", "3"},
      {3, std::nullopt, std::nullopt, std::nullopt},  // hidden scratchpad window
      {4, std::nullopt, "5", "5"},                    // shown scratchpad window
      {9, std::nullopt, std::nullopt, std::nullopt},
  };
  auto opt = [](std::optional<std::string_view> t) { return t ? std::optional(ws(*t)) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(set.workspace_of(win(c.window)), opt(c.tiled));
    EXPECT_EQ(set.workspace_of_any(win(c.window)), opt(c.any));
    EXPECT_EQ(set.floating_workspace_of(win(c.window)), opt(c.floating));
  }
  EXPECT_EQ(set.residency(win(9)), std::nullopt);
  EXPECT_EQ(set.window_table.floats(), (std::vector<std::pair<PhysicalWindowId, WorkspaceId>>{
                                           {win(2), ws("3")}, {win(4), ws("5")}}));
  EXPECT_EQ(set.floating_windows_for_app(APP), (std::vector{win(2), win(4)}));
}

TEST(Workspaces, Pins) {
  Workspaces set;
  tile(set, 1, "1");
  set.stash(win(2), std::nullopt);
  set.stash(win(3), std::nullopt);
  set.show_scratchpad(win(3), ws("4"));
  set.float_window(win(5), ws("1"), FloatOrigin::Automatic);

  EXPECT_FALSE(set.pin(win(1)));  // tiled
  EXPECT_FALSE(set.pin(win(2)));  // hidden in the scratchpad
  EXPECT_FALSE(set.pin(win(9)));  // untracked
  EXPECT_TRUE(set.pin(win(3)));
  EXPECT_EQ(floating(set, 3), (Floating{true, false, FloatOrigin::Manual, ws("4")}));
  EXPECT_EQ(set.window_table.hand_pinned(), (std::vector{win(3)}));

  set.set_rule_pinned(win(5), true);
  EXPECT_FALSE(set.unpin(win(5)));
  EXPECT_TRUE(set.is_pinned(win(5)));
  EXPECT_FALSE(set.is_pinned_by_hand(win(5)));
  EXPECT_TRUE(set.unpin(win(3)));
  EXPECT_FALSE(set.is_pinned(win(3)));
  set.set_rule_pinned(win(2), true);  // not floating: ignored
  EXPECT_FALSE(set.is_pinned(win(2)));
}

TEST(Workspaces, FloatingAPinnedWindowElsewhereKeepsPinsAndClearsOldMemory) {
  Workspaces set;
  set.float_window(win(1), ws("1"), FloatOrigin::Manual);
  set.pin(win(1));
  set.set_rule_pinned(win(1), true);
  set.remember_focus(ws("1"), win(1));
  set.float_focus[ws("2").index()] = win(7);
  ASSERT_EQ(set.float_focus[0], win(1));
  set.float_window(win(1), ws("2"), FloatOrigin::Automatic);
  EXPECT_EQ(floating(set, 1), (Floating{true, true, FloatOrigin::Automatic, ws("2")}));
  EXPECT_EQ(set.float_focus[0], std::nullopt);
  EXPECT_EQ(set.float_focus[ws("2").index()], win(7));
}

TEST(Workspaces, OwnFloating) {
  Workspaces set;
  set.own_floating(win(1), ws("1"));
  EXPECT_EQ(floating(set, 1)->origin, FloatOrigin::Automatic);
  set.float_window(win(2), ws("1"), FloatOrigin::Restored);
  set.own_floating(win(2), ws("3"));
  EXPECT_EQ(floating(set, 2), (Floating{false, false, FloatOrigin::Restored, ws("3")}));
  set.stash(win(3), std::nullopt);
  set.show_scratchpad(win(3), ws("2"));
  set.own_floating(win(3), ws("2"));
  EXPECT_TRUE(std::holds_alternative<Stashed>(*set.residency(win(3))));
  set.own_floating(win(3), ws("4"));
  EXPECT_EQ(floating(set, 3), (Floating{false, false, FloatOrigin::Manual, ws("4")}));
}

TEST(Workspaces, ForgetAndHandOver) {
  Workspaces set;
  set.float_window(win(1), ws("1"), FloatOrigin::Manual);
  set.pin(win(1));
  set.window_table.routed.insert(win(1));
  set.remember_focus(ws("1"), win(1));
  EXPECT_TRUE(set.hand_float_to(win(1), win(2)));
  EXPECT_EQ(set.residency(win(1)), std::nullopt);
  EXPECT_EQ(floating(set, 2), (Floating{true, false, FloatOrigin::Manual, ws("1")}));
  EXPECT_TRUE(set.window_table.routed.contains(win(2)));
  EXPECT_FALSE(set.window_table.routed.contains(win(1)));
  EXPECT_EQ(set.float_focus[0], std::nullopt);
  EXPECT_FALSE(set.hand_float_to(win(9), win(3)));

  set.stash(win(4), std::nullopt);
  set.forget_floating(win(4));  // hidden scratchpad windows stay
  EXPECT_TRUE(set.residency(win(4)));
  set.forget_floating(win(2));
  EXPECT_EQ(set.residency(win(2)), std::nullopt);
  EXPECT_TRUE(set.window_table.routed.empty());
}

TEST(Workspaces, AdoptTileDropsTheEntry) {
  Workspaces set;
  set.stash(win(1), std::nullopt);
  set.window_table.routed.insert(win(1));
  tile(set, 1, "3");
  EXPECT_EQ(set.residency(win(1)), (Residency{Tiled{ws("3")}}));
  EXPECT_TRUE(set.window_table.residency.empty());
  EXPECT_TRUE(set.window_table.routed.empty());
  tile(set, 1, "4");  // already tiled: nothing
  EXPECT_TRUE(set.engine(ws("4")).model.slots.empty());
}

TEST(Workspaces, RememberedFocus) {
  Workspaces set;
  tile(set, 1, "1");
  tile(set, 2, "1");
  set.float_window(win(3), ws("1"), FloatOrigin::Manual);
  set.float_window(win(4), ws("2"), FloatOrigin::Manual);
  auto& slots = set.engine(ws("1")).model.slots;

  set.remember_focus(ws("1"), win(3));
  EXPECT_EQ(set.float_focus[0], win(3));
  set.remember_focus(ws("1"), win(4));  // floats elsewhere
  EXPECT_EQ(set.float_focus[0], win(3));
  set.remember_focus(ws("1"), win(2));
  EXPECT_EQ(set.last_focused[0], slots[1].id);
  EXPECT_EQ(set.float_focus[0], std::nullopt);
  EXPECT_EQ(set.preferred_focus(ws("1")), win(2));

  // An unresolved slot's window is not remembered, and an unresolved slot is no focus.
  slots[0].binding = model::Unresolved{win(1), {}, 0};
  set.remember_focus(ws("1"), win(1));
  EXPECT_EQ(set.last_focused[0], slots[1].id);
  slots[1].binding = model::Unresolved{win(2), {}, 0};
  EXPECT_EQ(set.preferred_focus(ws("1")), std::nullopt);
  set.last_focused[0] = 99;
  EXPECT_EQ(set.preferred_focus(ws("1")), std::nullopt);
}

TEST(Workspaces, PreferredFloatFocus) {
  Workspaces set;
  set.float_window(win(1), ws("1"), FloatOrigin::Manual);
  set.float_window(win(2), ws("1"), FloatOrigin::Manual);
  set.pin(win(2));
  set.remember_focus(ws("1"), win(1));
  EXPECT_EQ(set.preferred_float_focus(ws("1")), win(1));
  set.float_window(win(1), ws("3"), FloatOrigin::Manual);  // clears the memory
  EXPECT_EQ(set.preferred_float_focus(ws("1")), std::nullopt);
  set.float_focus[0] = win(1);  // a stale hint of an unpinned window that left
  EXPECT_EQ(set.preferred_float_focus(ws("1")), std::nullopt);

  // Focus leaving a shown workspace for a pinned window of another one.
  set.remember_shown_focus(ws("4"), win(2));
  EXPECT_EQ(set.float_focus[ws("4").index()], win(2));
  EXPECT_EQ(set.preferred_float_focus(ws("4")), win(2));
  set.remember_shown_focus(ws("4"), win(1));  // unpinned, of workspace 3: not this one's
  EXPECT_EQ(set.float_focus[ws("4").index()], win(2));
}

TEST(Workspaces, MoveWindowWith) {
  Workspaces set;
  tile(set, 1, "1");
  tile(set, 2, "2");
  set.engine(ws("2")).model.slots.push_back(model::Slot{7, model::Unresolved{win(3), {}, 0}});
  set.deck[0] = workspace::DeckMode::Monocle;
  set.remember_focus(ws("1"), win(1));

  EXPECT_EQ(set.move_window_with(win(1), ws("1"), false, FRAME, FRAME), std::nullopt);
  EXPECT_EQ(set.move_window_with(win(3), ws("1"), false, FRAME, FRAME), std::nullopt);  // unresolved only
  EXPECT_EQ(set.move_window_with(win(9), ws("1"), false, FRAME, FRAME), std::nullopt);
  EXPECT_TRUE(set.deck[0].is_monocle());

  EXPECT_EQ(set.move_window_with(win(1), ws("2"), false, FRAME, FRAME), ws("1"));
  EXPECT_EQ(set.workspace_of(win(1)), ws("2"));
  EXPECT_FALSE(set.deck[0].is_monocle());  // its last tile left
  EXPECT_EQ(set.last_focused[0], std::nullopt);
  EXPECT_EQ(set.windows(ws("2")), (std::vector{win(2), win(1)}));
}

TEST(Workspaces, WindowsListsTilesThenFloats) {
  Workspaces set;
  tile(set, 5, "1");
  tile(set, 2, "1");
  set.engine(ws("1")).model.slots.push_back(model::Slot{9, model::Unresolved{win(8), {}, 0}});
  set.float_window(win(4), ws("1"), FloatOrigin::Manual);
  set.float_window(win(3), ws("1"), FloatOrigin::Manual);
  set.stash(win(1), std::nullopt);
  set.show_scratchpad(win(1), ws("1"));
  set.stash(win(6), std::nullopt);
  EXPECT_EQ(set.windows(ws("1")), (std::vector{win(5), win(2), win(1), win(3), win(4)}));
  EXPECT_EQ(set.app_instances(ws("1")), (std::vector{APP, APP, APP}));
}

TEST(Workspaces, InactiveWindowsExcept) {
  Workspaces set;
  tile(set, 1, "1");
  tile(set, 3, "3");
  tile(set, 4, "A");
  tile(set, 5, "B");  // B is not enabled
  set.enabled.insert(ws("A"));
  auto pairs = set.inactive_windows_except({ws("1")});
  EXPECT_EQ(pairs, (std::vector<std::pair<WorkspaceId, PhysicalWindowId>>{{ws("3"), win(3)}, {ws("A"), win(4)}}));
}

TEST(Workspaces, ApplicationQueries) {
  Workspaces set;
  tile(set, 1, "2");
  tile(set, 2, "3", OTHER);
  set.float_window(win(3, OTHER), ws("4"), FloatOrigin::Manual);
  set.pin(win(3, OTHER));
  EXPECT_EQ(set.workspace_for_app(APP), ws("2"));
  EXPECT_EQ(set.workspace_for_app(OTHER), ws("3"));  // the pinned float does not count
  tile(set, 4, "5");
  EXPECT_EQ(set.workspace_for_app(APP), std::nullopt);  // tiles in two workspaces
  set.enabled.insert(ws("C"));
  set.move_window_with(win(4), ws("C"), false, FRAME, FRAME);
  set.enabled.erase(ws("C"));
  EXPECT_EQ(set.workspace_for_app(APP), ws("2"));  // C is not enabled

  const AppInstanceId third{600, 1};
  EXPECT_FALSE(set.app_owns_windows(third));
  EXPECT_FALSE(set.app_holds_route(third));
  set.stash(win(1, third), std::nullopt);
  EXPECT_FALSE(set.app_owns_windows(third));  // hidden scratchpad windows do not count
  EXPECT_TRUE(set.app_holds_route(third));
  const AppInstanceId fourth{601, 1};
  set.float_window(win(1, fourth), ws("1"), FloatOrigin::Automatic);
  EXPECT_TRUE(set.app_owns_windows(fourth));
  EXPECT_FALSE(set.app_holds_route(fourth));
  set.window_table.routed.insert(win(1, fourth));
  EXPECT_TRUE(set.app_holds_route(fourth));
}

TEST(Workspaces, ReplacementWorkspaces) {
  Workspaces set;
  set.engine(ws("Z")).model.slots.push_back(model::Slot{1, model::Unresolved{win(1), {win(5)}, 0}});
  set.engine(ws("2")).model.slots.push_back(model::Slot{1, model::Unresolved{win(2), {win(6), win(5)}, 0}});
  EXPECT_EQ(set.replacement_workspaces(win(5)), (std::vector{ws("2"), ws("Z")}));
  EXPECT_TRUE(set.replacement_workspaces(win(1)).empty());
}

TEST(Workspaces, RetainNamed) {
  Workspaces set;
  for (auto n : {"A", "B", "C", "D", "E"}) set.enabled.insert(ws(n));
  set.lanes[ws("E").index()] = DisplaySelector::preferred("Studio");
  set.displays.active[DisplaySelector::preferred("Studio")] = ws("E");  // a front in use
  tile(set, 1, "B");
  set.float_window(win(2), ws("C"), FloatOrigin::Manual);
  set.retain_named({});
  EXPECT_EQ(set.enabled_in_order().size(), 13u);
  EXPECT_FALSE(set.is_enabled(ws("A")));
  EXPECT_FALSE(set.is_enabled(ws("D")));
  for (auto n : {"B", "C", "E"}) EXPECT_TRUE(set.is_enabled(ws(n))) << n;
  EXPECT_EQ(set.lanes[ws("E").index()], DisplaySelector::preferred("Studio"));
  set.retain_named({ws("D")});
  EXPECT_FALSE(set.is_enabled(ws("D")));  // configured names are added by the caller, not kept here
}

// Lanes.

TEST(Lanes, Switch) {
  Workspaces set;
  EXPECT_EQ(set.switch_to(ws("1")), ws("1"));
  EXPECT_TRUE(set.displays.previous.empty());
  EXPECT_EQ(set.switch_to(ws("3")), ws("1"));
  EXPECT_EQ(set.displays.lane(MAIN), ws("3"));
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("1"));

  set.switch_on("D1", ws("4"), true, ws("4"));  // the before workspace is the target: switch's entry stays
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("3"));
  set.switch_on("D1", ws("5"), true, ws("7"));  // another lane's workspace may be recorded
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("7"));
  set.switch_on("D1", ws("2"), false, ws("9"));
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("5"));
  EXPECT_EQ(set.displays.fronts.at("D1").lane, MAIN);
  EXPECT_EQ(set.displays.counter, 3u);

  set.show_on("D2", ws("5"));  // the lane's previous
  EXPECT_EQ(set.displays.lane(MAIN), ws("5"));
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("5"));
  EXPECT_EQ(set.displays.fronts.at("D2").order, 4u);
}

TEST(Lanes, SwitchIntoALaneWithoutFrontShowsTheWorkspace) {
  Workspaces set;
  set.displays.active.erase(SECONDARY);
  EXPECT_EQ(set.switch_to(ws("8")), ws("8"));
  EXPECT_EQ(set.displays.lane(SECONDARY), ws("8"));
  EXPECT_FALSE(set.displays.previous_of(SECONDARY));
}

TEST(Lanes, MoveToDisplay) {
  struct Case {
    const char* name;
    std::string_view moved;
    std::optional<std::string_view> stay;
    std::optional<std::string_view> main_previous;
    std::optional<std::string_view> main_front;     // afterwards
    std::optional<std::string_view> main_prev_after;
    std::string_view secondary_front;
    std::optional<std::string_view> secondary_previous;
  };
  const Case cases[] = {
      {"front to secondary", "1", std::nullopt, std::nullopt, "2", std::nullopt, "1", "6"},
      {"stay workspace first", "1", "4", "3", "4", "3", "1", "6"},
      {"previous entry next", "1", std::nullopt, "3", "3", std::nullopt, "1", "6"},
      {"stay of another lane", "1", "7", "3", "3", std::nullopt, "1", "6"},
      {"not the front", "2", std::nullopt, "3", "1", "3", "2", "6"},
  };
  auto opt = [](std::optional<std::string_view> t) { return t ? std::optional(ws(*t)) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspaces set;
    if (c.main_previous) set.displays.previous[MAIN] = ws(*c.main_previous);
    set.move_to_display(ws(c.moved), SECONDARY, opt(c.stay));
    EXPECT_EQ(set.lanes[ws(c.moved).index()], SECONDARY);
    EXPECT_EQ(set.displays.lane(MAIN), opt(c.main_front));
    EXPECT_EQ(set.displays.previous_of(MAIN), opt(c.main_prev_after));
    EXPECT_EQ(set.displays.lane(SECONDARY), ws(c.secondary_front));
    EXPECT_EQ(set.displays.previous_of(SECONDARY), opt(c.secondary_previous));
  }
}

TEST(Lanes, MoveBetweenTwoDisplaysAndBack) {
  Workspaces set;
  const DisplaySelector studio = DisplaySelector::preferred("Studio");
  set.move_to_display(ws("C"), studio, std::nullopt);  // into a lane without a front
  EXPECT_TRUE(set.is_enabled(ws("C")));
  EXPECT_EQ(set.displays.lane(studio), ws("C"));
  EXPECT_FALSE(set.displays.previous_of(studio));

  set.move_to_display(ws("C"), studio, std::nullopt);  // already there
  EXPECT_EQ(set.displays.lane(studio), ws("C"));

  set.move_to_display(ws("C"), MAIN, std::nullopt);  // the lane's only workspace leaves
  EXPECT_FALSE(set.displays.lane(studio));
  EXPECT_EQ(set.displays.lane(MAIN), ws("C"));
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("1"));

  set.move_to_display(ws("6"), MAIN, ws("7"));
  EXPECT_EQ(set.displays.lane(MAIN), ws("6"));
  EXPECT_EQ(set.displays.previous_of(MAIN), ws("C"));
  EXPECT_EQ(set.displays.lane(SECONDARY), ws("7"));
  set.move_to_display(ws("6"), SECONDARY, std::nullopt);
  EXPECT_EQ(set.displays.lane(SECONDARY), ws("6"));
  EXPECT_EQ(set.displays.previous_of(SECONDARY), ws("7"));
  EXPECT_EQ(set.displays.lane(MAIN), ws("C"));  // its previous entry, which fits
  EXPECT_FALSE(set.displays.previous_of(MAIN));
}

TEST(Lanes, SetAssignment) {
  const auto never = [](WorkspaceId, const DisplaySelector&, const DisplaySelector&) { return false; };
  {
    SCOPED_TRACE("same lane still enables");
    Workspaces set;
    set.set_assignment_with(ws("K"), MAIN, never);
    EXPECT_TRUE(set.is_enabled(ws("K")));
    EXPECT_EQ(set.displays.lanes().size(), 2u);
  }
  {
    SCOPED_TRACE("start-up: a front joins a lane as front only when it had none");
    Workspaces set;
    set.set_assignment_with(ws("1"), SECONDARY, never);
    EXPECT_EQ(set.displays.lane(SECONDARY), ws("6"));
    EXPECT_EQ(set.displays.lane(MAIN), ws("2"));
    const DisplaySelector studio = DisplaySelector::preferred("Studio");
    set.set_assignment_with(ws("2"), studio, never);
    EXPECT_EQ(set.displays.lane(studio), ws("2"));
    EXPECT_EQ(set.displays.lane(MAIN), ws("3"));
  }
  {
    SCOPED_TRACE("reload: a shown workspace stays in front on its display");
    Workspaces set;
    set.switch_on("D1", ws("3"), true, ws("1"));
    const DisplaySelector studio = DisplaySelector::preferred("Studio");
    std::vector<std::tuple<WorkspaceId, DisplaySelector, DisplaySelector>> asked;
    set.set_assignment_with(ws("3"), studio, [&](WorkspaceId w, const DisplaySelector& o, const DisplaySelector& n) {
      asked.emplace_back(w, o, n);
      return true;
    });
    EXPECT_EQ(asked, (std::vector<std::tuple<WorkspaceId, DisplaySelector, DisplaySelector>>{{ws("3"), MAIN, studio}}));
    EXPECT_EQ(set.displays.lane(studio), ws("3"));
    EXPECT_EQ(set.displays.previous_of(studio), ws("1"));
    EXPECT_EQ(set.displays.fronts.at("D1").lane, studio);
    EXPECT_EQ(set.displays.lane(MAIN), ws("1"));
    EXPECT_FALSE(set.displays.previous_of(MAIN));
  }
}

// Scratchpad.

std::vector<PhysicalWindowId> order(const Workspaces& set) {
  std::vector<PhysicalWindowId> out;
  for (const auto& e : set.scratchpad().entries) out.push_back(e.window);
  return out;
}

TEST(Scratchpad, StashHideAndRotate) {
  Workspaces set;
  EXPECT_TRUE(set.stash(win(1), Size{400, 300}));
  EXPECT_TRUE(set.stash(win(2), std::nullopt));
  EXPECT_TRUE(set.stash(win(3), std::nullopt));
  EXPECT_FALSE(set.stash(win(1), Size{1, 1}));  // keeps its place and size
  EXPECT_EQ(order(set), (std::vector{win(1), win(2), win(3)}));
  EXPECT_EQ(set.scratchpad().entry(win(1)), (ScratchpadEntry{win(1), Size{400, 300}, std::nullopt}));

  // A toggle shows the first entry not shown, then hides it: it moves to the end.
  for (std::uint32_t expected : {1u, 2u, 3u, 1u}) {
    SCOPED_TRACE(expected);
    const auto first = set.scratchpad().hidden().front();
    EXPECT_EQ(first, win(expected));
    set.show_scratchpad(first, ws("2"));
    EXPECT_EQ(set.scratchpad().shown_on(ws("2")), (std::vector{first}));
    EXPECT_TRUE(set.scratchpad().shown_on(ws("3")).empty());
    set.hide_scratchpad(first, std::nullopt);
    EXPECT_EQ(order(set).back(), first);
  }
  EXPECT_EQ(set.scratchpad().entry(win(1))->size, (Size{400, 300}));  // a hide without size keeps it
  set.hide_scratchpad(win(2), Size{500, 200});
  EXPECT_EQ(set.scratchpad().entry(win(2))->size, (Size{500, 200}));

  const Workspaces before = set;
  set.hide_scratchpad(win(9), Size{1, 1});
  EXPECT_EQ(set, before);
  EXPECT_FALSE(set.show_scratchpad(win(9), ws("1")));
}

TEST(Scratchpad, StashingAPinnedFloatDropsPinsRouteAndMemory) {
  Workspaces set;
  set.float_window(win(1), ws("1"), FloatOrigin::Manual);
  set.pin(win(1));
  set.set_rule_pinned(win(1), true);
  set.window_table.routed.insert(win(1));
  set.remember_focus(ws("1"), win(1));
  EXPECT_TRUE(set.stash(win(1), std::nullopt));
  EXPECT_FALSE(set.is_pinned(win(1)));
  EXPECT_TRUE(set.window_table.routed.empty());
  EXPECT_EQ(set.float_focus[0], std::nullopt);

  set.show_scratchpad(win(1), ws("1"));
  set.remember_focus(ws("1"), win(1));
  EXPECT_EQ(set.float_focus[0], win(1));
  set.hide_scratchpad(win(1), std::nullopt);
  EXPECT_EQ(set.float_focus[0], std::nullopt);
}

TEST(Scratchpad, Clear) {
  Workspaces set;
  EXPECT_TRUE(set.clear_scratchpad().empty());
  set.stash(win(1), std::nullopt);
  set.stash(win(2), std::nullopt);
  set.window_table.routed.insert(win(2));
  set.show_scratchpad(win(1), ws("3"));
  EXPECT_EQ(set.clear_scratchpad(), (std::vector{win(1), win(2)}));
  EXPECT_EQ(floating(set, 1), (Floating{false, false, FloatOrigin::Manual, ws("3")}));
  EXPECT_EQ(set.residency(win(2)), std::nullopt);
  EXPECT_TRUE(set.window_table.routed.empty());
  EXPECT_TRUE(set.scratchpad().entries.empty());

  // A window a layout took over behind the table's back loses its stale entry.
  set.stash(win(4), std::nullopt);
  set.show_scratchpad(win(4), ws("2"));
  set.engine(ws("2")).insert_slot_with(model::Slot{1, model::Bound{win(4)}}, false, FRAME, std::nullopt);
  EXPECT_EQ(set.clear_scratchpad(), (std::vector{win(4)}));
  EXPECT_EQ(set.window_table.find(win(4)), nullptr);
  EXPECT_EQ(set.residency(win(4)), (Residency{Tiled{ws("2")}}));
}

}  // namespace
