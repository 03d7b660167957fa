#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>
#include "names.hpp"

namespace {

using namespace velloran::workspace;
using velloran::model::AppInstanceId;
using velloran::model::Bound;
using velloran::model::PhysicalWindowId;

PhysicalWindowId saved_win(std::uint32_t id) { return PhysicalWindowId{AppInstanceId{10, 1}, id}; }
using namespace workspace_tests;
SavedSlot slot(std::uint64_t id, std::uint32_t window, std::uint32_t weight = 1) {
  return SavedSlot{id, weight, Bound{saved_win(window)}};
}

WorkspaceState with_slots(std::vector<std::vector<SavedSlot>> slots) {
  WorkspaceState s;
  s.active = {{DisplaySelector::main(), ws("1")}};
  s.slots = std::move(slots);
  return s;
}

TEST(WorkspaceState, ValidateMessagesInOrder) {
  struct Case {
    const char* name;
    WorkspaceState state;
    std::optional<std::string> error;
    bool prefix_only = false;  // the message is another module's, wrapped with the workspace
  };
  std::vector<Case> cases;
  cases.push_back({"valid", with_slots({{slot(1, 100), slot(2, 101)}}), std::nullopt});
  cases.push_back({"37 workspaces", with_slots(std::vector<std::vector<SavedSlot>>(37)),
                   "workspace state contains more than 36 workspaces"});
  {
    auto s = with_slots({});
    s.fullscreen_layout.assign(37, false);
    cases.push_back({"37 fullscreen flags", s, "workspace state contains more than 36 workspaces"});
  }
  cases.push_back({"id at the top of the range", with_slots({{slot(UINT64_MAX, 1)}}),
                   "workspace slot ID cannot be incremented"});
  cases.push_back({"zero weight in workspace 3", with_slots({{}, {}, {slot(4, 1), slot(5, 2, 0)}}),
                   "workspace 3: slot 5 has zero weight"});
  cases.push_back({"duplicate id in workspace A",
                   with_slots({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {slot(2, 1), slot(2, 3)}}),
                   "workspace 11: duplicate slot ID 2"});
  {
    auto s = with_slots({{slot(1, 100)}});
    s.layouts.resize(2);
    // An empty tree does not hold slot 1: the tree's own message, wrapped.
    cases.push_back({"layout for the first workspace fails its validation", s, "workspace 1: ", true});
  }
  {
    auto s = with_slots({{}});
    s.layouts.resize(2);
    cases.push_back({"more layouts than slot lists", s, "workspace layouts have no matching slot state"});
  }
  {
    auto s = with_slots({{slot(1, 100)}});
    s.last_focused = {std::nullopt, 7};
    cases.push_back({"last-focused beyond the slot lists", s, "workspace 2 last-focused slot 7 does not exist"});
  }
  {
    auto s = with_slots({{slot(1, 100)}});
    s.maximized = {9};
    cases.push_back({"maximized naming no slot", s, "workspace 1 maximized slot 9 does not exist"});
  }
  cases.push_back({"one window tiled twice", with_slots({{slot(1, 100)}, {slot(1, 100)}}),
                   "tiled window is owned by multiple workspaces"});
  {
    auto s = with_slots({{slot(1, 100)}});
    s.floating = {{saved_win(100), ws("2")}};
    cases.push_back({"tiled and floating", s, "window is both tiled and floating"});
  }
  {
    auto s = with_slots({});
    s.floating = {{saved_win(5), ws("2")}, {saved_win(5), ws("3")}};
    cases.push_back({"floating twice", s, "floating window is owned by multiple workspaces"});
  }
  {
    auto s = with_slots({});
    s.pinned = {saved_win(5)};
    cases.push_back({"pinned not floating", s, "pinned window is not floating"});
  }
  {
    auto s = with_slots({});
    s.floating = {{saved_win(5), ws("2")}};
    s.pinned = {saved_win(5), saved_win(5)};
    cases.push_back({"pinned twice", s, "pinned window is listed more than once"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.state.validate();
    if (c.error) {
      ASSERT_FALSE(r);
      if (c.prefix_only) {
        EXPECT_TRUE(r.error().starts_with(*c.error)) << r.error();
      } else {
        EXPECT_EQ(r.error(), *c.error);
      }
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
}

TEST(WorkspaceState, JsonForm) {
  auto s = with_slots({{slot(1, 100, 3)}});
  s.floating = {{saved_win(7), ws("B")}};
  s.last_focused = {1};
  std::string text = base::json::encode(s);
  EXPECT_EQ(text,
            R"({"active":[["Main",1]],"slots":[[{"id":1,"weight":3,"binding":{"state":"bound","app":{"pid":10,)"
            R"("launched_at":1},"window_id":100}}]],"floating":[[{"app":{"pid":10,"launched_at":1},"window_id":7},)"
            R"("B"]],"last_focused":[1]})");
  EXPECT_EQ(base::json::decode<WorkspaceState>(text).value(), s);

  EXPECT_FALSE(base::json::decode<WorkspaceState>(R"({"slots":[]})"));       // active is required
  EXPECT_TRUE(base::json::decode<WorkspaceState>(R"({"active":[],"slots":[],"extra":1})"));
  EXPECT_FALSE(base::json::decode<WorkspaceState>(R"({"active":[],"slots":[],"slots":[]})"));
  EXPECT_FALSE(base::json::decode<WorkspaceState>(R"({"active":[],"slots":[]} x)"));
  EXPECT_FALSE(base::json::decode<WorkspaceState>(R"({"active":[],"slots":[[{"id":1,"binding":{}}]]})"));
  auto legacy = base::json::decode<WorkspaceState>(R"({"active":[],"slots":[],"axes":["vertical"],"maximized":[3]})");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->axes, std::vector{velloran::geometry::Axis::Vertical});
  EXPECT_EQ(legacy->maximized.at(0), 3u);
}

TEST(WorkspaceState, NamedWorkspacesInUse) {
  auto s = with_slots({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {slot(1, 1)}});  // B holds a slot
  s.active.push_back({DisplaySelector::secondary(), ws("D")});
  s.previous = {{DisplaySelector::main(), ws("E")}};
  s.floating = {{saved_win(9), ws("F")}, {saved_win(8), ws("3")}};
  s.pinned = {saved_win(9)};
  s.fronts = {{"display-1", DisplaySelector::preferred("G")}};
  auto used = s.named_workspaces_in_use();
  EXPECT_EQ(used, (std::unordered_set<WorkspaceId>{ws("B"), ws("D"), ws("E"), ws("F")}));
}


const velloran::geometry::Rect CANVAS{0, 0, 1440, 900};

TEST(WorkspacesState, DefaultSetIsWrittenExactly) {
  Workspaces set;
  std::string empty_tree = base::json::encode(velloran::layout_tree::LayoutTree{});
  std::string layouts, slots;
  for (int i = 0; i < 10; ++i) {
    layouts += (i ? "," : "") + empty_tree;
    slots += i ? ",[]" : "[]";
  }
  EXPECT_EQ(base::json::encode(set.state()),
            R"({"active":[["Main",1],["Secondary",6]],"layouts":[)" + layouts + R"(],"slots":[)" + slots + "]}");
}

TEST(WorkspacesState, SavedCountFollowsTheLastWorkspaceInUse) {
  Workspaces c;
  c.enabled.insert(ws("C"));
  c.adopt_tile(saved_win(1), ws("C"), false, CANVAS, std::nullopt);
  EXPECT_EQ(c.state().slots.size(), 13u);
  Workspaces two;
  two.adopt_tile(saved_win(1), ws("2"), false, CANVAS, std::nullopt);
  EXPECT_EQ(two.state().slots.size(), 10u);
}

TEST(WorkspacesState, RestoreThenSaveGivesTheSameBytes) {
  Workspaces set;
  set.adopt_tile(saved_win(1), ws("1"), false, CANVAS, std::nullopt);
  set.adopt_tile(saved_win(2), ws("1"), false, CANVAS, std::nullopt);
  set.adopt_tile(saved_win(3), ws("B"), false, CANVAS, std::nullopt);
  ASSERT_TRUE(set.float_window(saved_win(9), ws("2"), velloran::workspace::residency::FloatOrigin::Manual));
  ASSERT_TRUE(set.pin(saved_win(9)));
  set.remember_focus(ws("1"), saved_win(2));
  set.deck[0] = DeckMode::Monocle;
  set.displays.bring_forward("display-1", DisplaySelector::main());
  std::string saved = base::json::encode(set.state());
  auto record = base::json::decode<WorkspaceState>(saved);
  ASSERT_TRUE(record) << record.error();
  ASSERT_TRUE(record->validate()) << record->validate().error();

  Workspaces rebuilt;
  rebuilt.restore(*record);
  EXPECT_EQ(base::json::encode(rebuilt.state()), saved);
  EXPECT_TRUE(rebuilt.is_enabled(ws("B")));
  EXPECT_TRUE(rebuilt.is_pinned_by_hand(saved_win(9)));
}

TEST(WorkspacesState, RestoreDropsWhatNoLongerFits) {
  WorkspaceState saved = with_slots({});
  saved.active = {{DisplaySelector::main(), ws("6")}};  // 6 belongs to the secondary lane
  saved.previous = {{DisplaySelector::secondary(), ws("6")}};  // 6 is already in front there
  saved.fronts = {{"gone", DisplaySelector::preferred("Nowhere")}};
  Workspaces set;
  set.restore(saved);
  EXPECT_EQ(set.displays.lane(DisplaySelector::main()), ws("1"));
  EXPECT_EQ(set.displays.previous_of(DisplaySelector::secondary()), std::nullopt);
  EXPECT_TRUE(set.displays.fronts.empty());
}

TEST(WorkspacesState, LegacyAxesAndMaximized) {
  WorkspaceState saved = with_slots({{slot(1, 100, 2), slot(2, 101, 5)}, {slot(1, 200)}});
  saved.axes = {velloran::geometry::Axis::Vertical};
  saved.maximized = {2};
  ASSERT_TRUE(saved.validate());
  Workspaces set;
  set.restore(saved);
  using velloran::layout_tree::Node;
  const auto* root = set.engines[0].tree.root.as_split();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->axis, velloran::geometry::Axis::Vertical);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[1].weight, 5u);
  EXPECT_EQ(set.engines[1].tree.root.as_split()->axis, velloran::geometry::Axis::Horizontal);
  EXPECT_EQ(set.last_focused[0], 2u);
  EXPECT_TRUE(set.deck[0].is_monocle());
  EXPECT_FALSE(set.deck[1].is_monocle());
}

}  // namespace
