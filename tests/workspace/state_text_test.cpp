#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/state_text.hpp>
#include <velloran/workspace/workspaces.hpp>
#include "names.hpp"

#include <functional>

namespace {

using namespace velloran::workspace;
using namespace workspace_tests;
using velloran::model::AppInstanceId;
using velloran::model::PhysicalWindowId;

PhysicalWindowId text_win(std::uint32_t id) { return PhysicalWindowId{AppInstanceId{20, 5}, id}; }
const velloran::geometry::Rect TEXT_CANVAS{0, 0, 1440, 900};

// A state made by a change to the one before it; `fresh` is how many layouts and slot lists
// the cache must serialise anew for it.
struct TextStep {
  const char* name;
  std::function<void(WorkspaceState&)> change;
  std::size_t fresh;
};

WorkspaceState busy_text_state() {
  Workspaces set;
  set.enabled.insert(ws("C"));
  for (std::uint32_t n = 1; n <= 12; ++n) set.adopt_tile(text_win(n), ws(n % 2 ? "1" : "3"), false, TEXT_CANVAS, {});
  set.adopt_tile(text_win(40), ws("C"), false, TEXT_CANVAS, std::nullopt);
  EXPECT_TRUE(set.float_window(text_win(50), ws("2"), residency::FloatOrigin::Manual));
  set.remember_focus(ws("1"), text_win(3));
  return set.state();
}

TEST(StateTextCache, SameTextAsTheWholeStateThroughChanges) {
  const TextStep steps[] = {
      {"first write", [](WorkspaceState&) {}, 26},
      {"nothing changed", [](WorkspaceState&) {}, 0},
      {"one weight on workspace 3", [](WorkspaceState& s) { s.slots[2][0].weight = 4; }, 1},
      {"one layout", [](WorkspaceState& s) { s.layouts[0] = velloran::layout_tree::LayoutTree{}; }, 1},
      {"only the small lists", [](WorkspaceState& s) { s.pinned = {text_win(50)}; s.last_focused.clear(); }, 0},
      {"two workspaces trade places",
       [](WorkspaceState& s) {
         std::swap(s.slots[0], s.slots[2]);
         std::swap(s.layouts[0], s.layouts[2]);
       },
       4},
      {"fewer workspaces", [](WorkspaceState& s) { s.slots.resize(3); s.layouts.resize(3); }, 0},
      {"grown back with other contents",
       [](WorkspaceState& s) {
         s.slots.resize(13);
         s.layouts.resize(13);
         s.slots[12] = {SavedSlot{7, 1, velloran::model::Bound{text_win(70)}}};
         s.layouts[12].root = velloran::layout_tree::Node::split(
             velloran::geometry::Axis::Vertical, true, {velloran::layout_tree::Child{1, velloran::layout_tree::Node::leaf(7)}});
       },
       20},
      {"no layouts, as older files", [](WorkspaceState& s) { s.layouts.clear(); s.axes.assign(13, velloran::geometry::Axis::Vertical); }, 0},
      {"layouts again", [](WorkspaceState& s) { s.layouts.assign(13, velloran::layout_tree::LayoutTree{}); s.axes.clear(); }, 2},
      {"no workspaces", [](WorkspaceState& s) { s.slots.clear(); s.layouts.clear(); }, 0},
  };
  StateTextCache cache;
  WorkspaceState state = busy_text_state();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(state);
    std::string text = cache.write(state);
    EXPECT_EQ(text, base::json::encode(state));
    EXPECT_EQ(cache.last_serialised(), step.fresh);
    auto back = base::json::decode<WorkspaceState>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, state);
  }
}

}  // namespace
