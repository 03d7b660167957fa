#include <velloran/reconcile/reconcile.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace velloran::model {
void PrintTo(const Slot& s, std::ostream* os) { *os << fmt::format("Slot {{ id: {}, binding: {} }}", s.id, s.binding); }
}  // namespace velloran::model

namespace velloran::reconcile {

// Readable failure output for decision lists.
void PrintTo(const Decision& d, std::ostream* os) {
  *os << std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Inserted>) return fmt::format("Inserted({}, {})", v.slot, v.window.window_id);
        if constexpr (std::is_same_v<T, Removed>) return fmt::format("Removed({}, {})", v.slot, v.window.window_id);
        if constexpr (std::is_same_v<T, Rebound>)
          return fmt::format("Rebound({}, {}, {})", v.slot, v.previous.window_id, v.window.window_id);
        if constexpr (std::is_same_v<T, Pending>) return fmt::format("Pending({})", v.app.pid);
        if constexpr (std::is_same_v<T, Unreadable>) return fmt::format("Unreadable({}, {})", v.app.pid, v.reason);
        if constexpr (std::is_same_v<T, AppGone>) return fmt::format("AppGone({})", v.app.pid);
        return "Deferred";
      },
      d);
}

namespace {

using model::Bound;
using model::Slot;
using model::Unresolved;
using observation::Exited;
using observation::NativeObservation;
using observation::Observed;
using observation::ObservedWindow;
using observation::Unavailable;

constexpr AppInstanceId APP{412, 5000};
constexpr AppInstanceId OTHER{77, 9000};
constexpr Rect TILE{8, 33, 700, 859};

PhysicalWindowId win(std::uint32_t id, AppInstanceId app = APP) { return PhysicalWindowId{app, id}; }

ObservedWindow seen(std::uint32_t id, Rect frame = TILE, AppInstanceId app = APP) {
  return ObservedWindow{win(id, app), frame, nullptr, nullptr, true};
}

Observed app_with(std::vector<ObservedWindow> windows, std::optional<std::uint32_t> focused = std::nullopt,
                  std::string bundle = "org.example.editor", AppInstanceId app = APP) {
  std::optional<PhysicalWindowId> f;
  if (focused) f = win(*focused, app);
  return Observed{f, std::move(bundle), app, std::move(windows)};
}

Observed terminal_with(std::vector<ObservedWindow> windows, std::optional<std::uint32_t> focused = std::nullopt) {
  return app_with(std::move(windows), focused, std::string(SPECIAL_TERMINAL_BUNDLE_ID));
}

NativeObservation at_cycle(std::uint64_t cycle, std::vector<observation::AppObservation> apps) {
  return NativeObservation{std::move(apps), false, cycle};
}

Slot bound(SlotId id, std::uint32_t window, AppInstanceId app = APP) { return Slot{id, Bound{win(window, app)}}; }

Slot waiting(SlotId id, std::uint32_t previous, std::vector<std::uint32_t> candidates, std::uint64_t since) {
  std::vector<PhysicalWindowId> c;
  for (auto w : candidates) c.push_back(win(w));
  return Slot{id, Unresolved{win(previous), c, since}};
}

Model model_of(std::vector<Slot> slots, SlotId next) {
  Model m;
  m.slots = std::move(slots);
  m.next_slot_id = next;
  return m;
}

class ReconcileTest : public ::testing::Test {
 protected:
  // Runs one cycle and carries the model forward, as the layout engine would.
  std::vector<Decision> cycle(const NativeObservation& observation) {
    auto result = reconcile(model, observation, evidence, settings);
    EXPECT_EQ(result.model.validate(), std::nullopt);
    model = result.model;
    return result.decisions;
  }

  Model model;
  ReconciliationEvidence evidence;
  Settings settings{Rect{0, 25, 1440, 875}, 2, {}, {}};
};

TEST_F(ReconcileTest, EmptyObservationChangesNothing) {
  model = model_of({bound(1, 100), waiting(2, 200, {}, 4)}, 3);
  model.continuity[APP].focused = win(100);
  Model before = model;
  EXPECT_TRUE(cycle(at_cycle(9, {})).empty());
  EXPECT_EQ(model, before);
}

TEST_F(ReconcileTest, LeftButtonHeldDefersEverything) {
  model = model_of({bound(1, 100), waiting(2, 200, {201}, 4), bound(3, 50, OTHER)}, 4);
  model.continuity[APP].focused = win(100);
  auto observation = at_cycle(9, {app_with({seen(300), seen(301)}, 300), Exited{OTHER}});
  observation.left_button_down = true;

  EXPECT_EQ(cycle(observation), std::vector<Decision>{Deferred{}});
  Model expected = model_of({bound(1, 100), waiting(2, 200, {201}, 9), bound(3, 50, OTHER)}, 4);
  expected.continuity[APP].focused = win(100);
  EXPECT_EQ(model, expected);
}

TEST_F(ReconcileTest, NewWindowsGetSlotsInWindowNumberOrder) {
  model = model_of({}, 7);
  auto decisions = cycle(at_cycle(1, {app_with({seen(812), seen(640)}, 812)}));
  EXPECT_EQ(decisions, (std::vector<Decision>{Inserted{7, win(640)}, Inserted{8, win(812)}}));
  EXPECT_EQ(model.slots, (std::vector<Slot>{bound(7, 640), bound(8, 812)}));
  EXPECT_EQ(model.next_slot_id, 9u);
  EXPECT_EQ(model.continuity.at(APP).focused, win(812));
}

// Applications with nothing here keep only their focus; one that owns a slot here, or
// earlier in the same observation took one, is still reconciled when it shows no window.
TEST_F(ReconcileTest, ApplicationsWithoutWindowsHereAreReconciledOnlyWhenTheyOwnASlot) {
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    std::vector<observation::AppObservation> apps;
    std::vector<Decision> decisions;
    std::vector<Slot> after;
  };
  const Case cases[] = {
      {"an idle application", {bound(1, 50, OTHER)}, {app_with({}, std::nullopt)}, {}, {bound(1, 50, OTHER)}},
      {"its bound window gone", {bound(1, 100)}, {app_with({})}, {Removed{1, win(100)}}, {}},
      {"its waiting slot", {waiting(1, 100, {}, 8)}, {app_with({})}, {Pending{APP}}, {waiting(1, 100, {}, 8)}},
      {"listed twice", {}, {app_with({seen(300)}), app_with({})}, {Inserted{2, win(300)}, Removed{2, win(300)}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = model_of(c.slots, 2);
    EXPECT_EQ(cycle(at_cycle(9, c.apps)), c.decisions);
    EXPECT_EQ(model.slots, c.after);
    ASSERT_TRUE(model.continuity.contains(APP));
    EXPECT_EQ(model.continuity.at(APP).focused, std::nullopt);
  }
}

TEST_F(ReconcileTest, InsertStopsAtTheLastSlotId) {
  // Handing out the last id would wrap next_slot_id onto ids already in use.
  constexpr SlotId last = std::numeric_limits<SlotId>::max();
  model = model_of({bound(last - 1, 100)}, last);
  auto decisions = cycle(at_cycle(1, {app_with({seen(100), seen(101)})}));
  EXPECT_TRUE(decisions.empty());
  EXPECT_EQ(model.slots, std::vector<Slot>{bound(last - 1, 100)});
  EXPECT_EQ(model.next_slot_id, last);
}

// Window 100 in slot 5 gives way to window 101 of the same application.
TEST_F(ReconcileTest, NativeTabReplacement) {
  struct Case {
    const char* name;
    Rect placed;
    Rect observed;
    std::uint32_t remembered_focus;
    std::optional<std::uint32_t> focused;
    bool rebinds;
  };
  const Rect off3{TILE.x, TILE.y + 3, TILE.width, TILE.height};
  const Rect near2{TILE.x + 2, TILE.y - 2, TILE.width + 2, TILE.height - 2};
  const Case cases[] = {
      {"within tolerance of the placed frame", near2, off3, 100, 101, true},
      {"within tolerance of the observed frame only", off3, near2, 100, 101, true},
      {"3 points off both frames", off3, off3, 100, 101, false},
      {"another window was focused before", TILE, TILE, 99, 101, false},
      {"the new window is not focused", TILE, TILE, 100, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model = model_of({bound(5, 100), bound(6, 99)}, 8);
    model.continuity[APP].focused = win(c.remembered_focus);
    evidence.placed = {{5, c.placed}};
    evidence.observed = {{5, c.observed}};
    auto decisions = cycle(at_cycle(2, {app_with({seen(101), seen(99, {720, 33, 700, 859})}, c.focused)}));
    if (c.rebinds) {
      EXPECT_EQ(decisions, std::vector<Decision>{(Rebound{5, win(100), win(101)})});
      EXPECT_EQ(model.slots, (std::vector<Slot>{bound(5, 101), bound(6, 99)}));
      EXPECT_EQ(model.next_slot_id, 8u);
    } else {
      EXPECT_EQ(decisions, (std::vector<Decision>{Removed{5, win(100)}, Inserted{8, win(101)}}));
      EXPECT_EQ(model.slots, (std::vector<Slot>{bound(6, 99), bound(8, 101)}));
    }
  }
}

TEST_F(ReconcileTest, TwoLostWindowsNeverRebind) {
  model = model_of({bound(5, 100), bound(6, 102)}, 7);
  model.continuity[APP].focused = win(100);
  evidence.placed = {{5, TILE}, {6, TILE}};
  auto decisions = cycle(at_cycle(2, {app_with({seen(101)}, 101)}));
  EXPECT_EQ(decisions, (std::vector<Decision>{Removed{5, win(100)}, Removed{6, win(102)}, Inserted{7, win(101)}}));
}

TEST_F(ReconcileTest, SpecialTerminalRebindsItsWaitingSlot) {
  model = model_of({bound(5, 100)}, 6);
  model.continuity[APP].focused = win(100);
  evidence.placed = {{5, TILE}};

  // The tab switch closes 100 and opens 101 before focusing it.
  EXPECT_EQ(cycle(at_cycle(10, {terminal_with({seen(101)})})), std::vector<Decision>{Pending{APP}});
  EXPECT_EQ(model.slots, std::vector<Slot>{waiting(5, 100, {101}, 10)});
  EXPECT_EQ(model.continuity.at(APP).focused, std::nullopt);

  EXPECT_EQ(cycle(at_cycle(11, {terminal_with({seen(101)}, 101)})),
            std::vector<Decision>{(Rebound{5, win(100), win(101)})});
  EXPECT_EQ(model.slots, std::vector<Slot>{bound(5, 101)});
}

TEST_F(ReconcileTest, SpecialTerminalSlotExpiresAfterThreeCycles) {
  model = model_of({bound(5, 100)}, 6);
  model.continuity[APP].focused = win(100);
  evidence.placed = {{5, TILE}};
  // Candidates follow window numbers, whatever order the windows were read in.
  auto two_new = terminal_with({seen(103), seen(101)}, 103);

  EXPECT_EQ(cycle(at_cycle(10, {two_new})), std::vector<Decision>{Pending{APP}});
  EXPECT_EQ(model.slots, std::vector<Slot>{waiting(5, 100, {101, 103}, 10)});
  // While waiting, the candidates are refreshed in observation order.
  for (std::uint64_t c : {11, 12}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(cycle(at_cycle(c, {two_new})), std::vector<Decision>{Pending{APP}});
    EXPECT_EQ(model.slots, std::vector<Slot>{waiting(5, 100, {103, 101}, 10)});
  }
  EXPECT_EQ(cycle(at_cycle(13, {two_new})),
            (std::vector<Decision>{Removed{5, win(100)}, Inserted{6, win(101)}, Inserted{7, win(103)}}));
  EXPECT_EQ(model.slots, (std::vector<Slot>{bound(6, 101), bound(7, 103)}));
}

TEST_F(ReconcileTest, OtherApplicationsSwitchingWindowsGetAPlainUpdate) {
  model = model_of({bound(5, 100)}, 6);
  auto decisions = cycle(at_cycle(10, {app_with({seen(101)})}));
  EXPECT_EQ(decisions, (std::vector<Decision>{Removed{5, win(100)}, Inserted{6, win(101)}}));
}

TEST_F(ReconcileTest, WaitingCandidatesRefreshAndBoundSlotsStay) {
  // Window 300 vanished too, but its slot stays bound while the application waits.
  model = model_of({waiting(5, 100, {101}, 10), bound(6, 300)}, 7);
  EXPECT_EQ(cycle(at_cycle(11, {terminal_with({seen(102), seen(101)})})), std::vector<Decision>{Pending{APP}});
  EXPECT_EQ(model.slots, (std::vector<Slot>{waiting(5, 100, {102, 101}, 10), bound(6, 300)}));
}

TEST_F(ReconcileTest, WaitingEndsOnlyWhenEverySlotIsOld) {
  model = model_of({waiting(5, 100, {}, 1), bound(6, 300), waiting(7, 110, {}, 5)}, 8);
  // 300 is already tiled, so it is no candidate; slot 7 is two cycles old.
  auto observed = terminal_with({seen(300), seen(101)}, 101);
  EXPECT_EQ(cycle(at_cycle(7, {observed})), std::vector<Decision>{Pending{APP}});
  EXPECT_EQ(model.slots, (std::vector<Slot>{waiting(5, 100, {101}, 1), bound(6, 300), waiting(7, 110, {101}, 5)}));
  EXPECT_EQ(cycle(at_cycle(8, {observed})),
            (std::vector<Decision>{Removed{5, win(100)}, Removed{7, win(110)}, Inserted{8, win(101)}}));
  EXPECT_EQ(model.slots, (std::vector<Slot>{bound(6, 300), bound(8, 101)}));
}

TEST_F(ReconcileTest, FocusedCandidateAwayFromTheSlotKeepsWaiting) {
  model = model_of({waiting(5, 100, {101}, 10)}, 6);
  evidence.placed = {{5, TILE}};
  auto far = terminal_with({seen(101, {900, 33, 500, 859})}, 101);
  EXPECT_EQ(cycle(at_cycle(11, {far})), std::vector<Decision>{Pending{APP}});
  EXPECT_EQ(model.slots, std::vector<Slot>{waiting(5, 100, {101}, 10)});
}

TEST_F(ReconcileTest, WaitingAgeNeverWrapsBelowZero) {
  model = model_of({waiting(5, 100, {}, 50)}, 6);
  EXPECT_EQ(cycle(at_cycle(3, {terminal_with({seen(101)})})), std::vector<Decision>{Pending{APP}});
}

TEST_F(ReconcileTest, UnreadableApplicationHoldsItsSlotsOpen) {
  model = model_of({waiting(5, 100, {101}, 10), bound(6, 300)}, 7);
  model.continuity[APP].focused = win(300);
  for (std::uint64_t c = 11; c <= 20; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(cycle(at_cycle(c, {Unavailable{"screen is locked", APP}})),
              std::vector<Decision>{(Unreadable{APP, "screen is locked"})});
  }
  EXPECT_EQ(model.slots, (std::vector<Slot>{waiting(5, 100, {101}, 20), bound(6, 300)}));
  EXPECT_EQ(model.continuity.at(APP).focused, win(300));
  // Readable again: only one cycle old, so still waiting.
  EXPECT_EQ(cycle(at_cycle(21, {terminal_with({seen(101), seen(102)})})), std::vector<Decision>{Pending{APP}});
}

TEST_F(ReconcileTest, GoneApplicationLosesEverySlot) {
  model = model_of({bound(1, 100), bound(2, 50, OTHER), waiting(3, 200, {201}, 4), bound(4, 300)}, 5);
  model.continuity[APP].focused = win(100);
  model.continuity[OTHER].focused = win(50, OTHER);
  auto decisions = cycle(at_cycle(5, {Exited{APP}}));
  EXPECT_EQ(decisions, (std::vector<Decision>{Removed{1, win(100)}, Removed{4, win(300)}, AppGone{APP}}));
  EXPECT_EQ(model.slots, std::vector<Slot>{bound(2, 50, OTHER)});
  EXPECT_FALSE(model.continuity.contains(APP));
  EXPECT_TRUE(model.continuity.contains(OTHER));
}

TEST_F(ReconcileTest, ContinuityFollowsEachObservedApplication) {
  model = model_of({}, 1);
  model.continuity[APP].focused = win(100);
  cycle(at_cycle(1, {app_with({seen(100)}), app_with({seen(50, TILE, OTHER)}, 50, "org.example.mail", OTHER)}));
  EXPECT_EQ(model.continuity.at(APP).focused, std::nullopt);
  EXPECT_EQ(model.continuity.at(OTHER).focused, win(50, OTHER));
}

TEST_F(ReconcileTest, ReplacesNativeTab) {
  model = model_of({bound(5, 100), bound(6, 99)}, 7);
  model.continuity[APP].focused = win(100);
  evidence.placed = {{5, TILE}};
  const std::vector<ObservedWindow> windows{seen(101), seen(99)};
  const std::vector<PhysicalWindowId> fresh{win(101)};

  EXPECT_TRUE(replaces_native_tab(model, evidence, settings, windows, fresh, win(101)));
  EXPECT_FALSE(replaces_native_tab(model, evidence, settings, windows, fresh, std::nullopt));
  // With nothing observed every bound window counts as lost: two, so no replacement.
  EXPECT_FALSE(replaces_native_tab(model, evidence, settings, {}, fresh, win(101)));

  Model waiting_app = model;
  waiting_app.slots.push_back(waiting(7, 200, {}, 1));
  waiting_app.next_slot_id = 8;
  EXPECT_FALSE(replaces_native_tab(waiting_app, evidence, settings, windows, fresh, win(101)));
}

TEST(ReconciliationEvidence, Record) {
  ReconciliationEvidence evidence;
  evidence.placed = {{1, {0, 0, 10, 10}}, {9, {0, 0, 5, 5}}};
  evidence.observed = {{1, {1, 1, 1, 1}}, {2, {2, 2, 2, 2}}, {3, {3, 3, 3, 3}}};
  const Model reconciled = model_of({bound(1, 100), bound(2, 200), bound(4, 50, OTHER)}, 5);
  NativeObservation observation{{app_with({seen(100, {7, 7, 700, 700})}), Unavailable{"AX frame was unavailable", OTHER}},
                                false, 3};
  const std::vector<Placement> placements{{win(100), 1, {8, 33, 700, 859}}, {win(200), 2, {720, 33, 700, 859}}};

  evidence.record(observation, reconciled, placements);
  EXPECT_EQ(evidence.placed, (std::unordered_map<SlotId, Rect>{{1, {8, 33, 700, 859}}, {2, {720, 33, 700, 859}}}));
  // Slot 3 is gone; window 200 was not observed, so slot 2 keeps its old frame.
  EXPECT_EQ(evidence.observed, (std::unordered_map<SlotId, Rect>{{1, {7, 7, 700, 700}}, {2, {2, 2, 2, 2}}}));
}

}  // namespace
}  // namespace velloran::reconcile
