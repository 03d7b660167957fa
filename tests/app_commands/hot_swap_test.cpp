#include "support.hpp"

namespace velloran::app::runtime::commands_test {
namespace {

const Rect THIRD_VISIBLE{1800, 0, 600, 500};

DisplayOutputs three_displays() {
  return *DisplayOutputs::with_bounds({{"main-uuid", "Main", MAIN_VISIBLE, true},
                                       {"side-uuid", "Side", SIDE_VISIBLE, false},
                                       {"third-uuid", "Third", THIRD_VISIBLE, false}},
                                      {{0, 0, 1000, 800}, {1000, 0, 800, 600}, {1800, 0, 600, 500}});
}

class HotSwapTest : public CommandsTest {
 protected:
  void floating(WorkspaceId w, const PhysicalWindowId& window) {
    rt->workspaces.float_window(window, w, workspace::FloatOrigin::Manual);
  }
};

TEST_F(HotSwapTest, SpacingDecidesWhetherEveryWorkspaceIsRefitted) {
  struct Case {
    const char* name;
    std::function<void(config::Config&)> change;
    bool refit;
  };
  const Case cases[] = {
      {"inner gap", [](config::Config& c) { c.spacing.inner = 8; }, true},
      {"width cap", [](config::Config& c) { c.spacing.single_window_max_width = 900; }, true},
      {"height cap behind its lab", [](config::Config& c) { c.spacing.single_window_max_height = 600; }, false},
      {"height cap with its lab",
       [](config::Config& c) {
         c.spacing.single_window_max_height = 600;
         c.labs.single_window_height = true;
       },
       true},
      {"rules only", [](config::Config& c) { c.trackpad_swipe = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    rt->refit_pending.clear();
    config::Config next;
    c.change(next);
    rt->replace_config(next);
    EXPECT_EQ(rt->refit_pending.size(), c.refit ? WorkspaceId::COUNT : 0u);
    EXPECT_EQ(rt->config, next);
  }
}

TEST_F(HotSwapTest, FloatsOfAShownWorkspaceFollowItTranslatedAndClamped) {
  build({}, three_displays());
  launch(10, "com.example.Editor", {1, 2, 3}, {{1500, 350, 400, 300}, {100, 100, 300, 200}, {1100, 50, 300, 200}});
  floating(ws(6), window(10, 1));  // on the side display, near its far corner
  floating(ws(6), window(10, 2));  // floats with 6 but sits on the main display
  floating(ws(6), window(10, 3));
  ASSERT_TRUE(rt->workspaces.pin(window(10, 3)));
  launch(20, "com.example.Notes", {4}, {{-3000, 700, 300, 200}});
  floating(ws(6), window(20, 4));
  rt->parked = parking::table::ParkTable::from({{window(20, 4), Rect{1100, 50, 300, 200}}});
  ASSERT_TRUE(rt->is_visible(ws(6), outputs));

  config::Config next;
  next.workspaces = {{ws(6), DisplaySelector::preferred("Third")}};
  rt->replace_config(next);

  ASSERT_TRUE(rt->is_visible(ws(6), outputs));
  // Offset kept from the corner, then held inside the new visible frame.
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{2000, 200, 400, 300}));
  EXPECT_EQ(server_frame(window(10, 2)), (Rect{100, 100, 300, 200}));
  EXPECT_EQ(server_frame(window(10, 3)), (Rect{1100, 50, 300, 200}));
  // A parked float only has its way back moved.
  EXPECT_EQ(rt->parked.get(window(20, 4)), (Rect{1900, 50, 300, 200}));
}

TEST_F(HotSwapTest, FloatsOfAWorkspaceHiddenAfterTheSwapAreParkedTowardTheNewDisplay) {
  build({}, two_displays());
  launch(10, "com.example.Editor", {1}, {{1100, 100, 300, 200}});
  floating(ws(7), window(10, 1));
  ASSERT_FALSE(rt->is_visible(ws(7), outputs));

  config::Config next;
  next.workspaces = {{ws(7), DisplaySelector::main()}};
  LogCapture log;
  rt->replace_config(next);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("config reload: workspace 7 moved displays; carry floating"));
  ASSERT_TRUE(rt->parked.contains_key(window(10, 1)));
  const auto recovery = *rt->parked.get(window(10, 1));
  EXPECT_TRUE(geometry::shows_on(recovery, std::array{MAIN_VISIBLE})) << fmt::format("{}", recovery);
}

TEST_F(HotSwapTest, WithoutADisplayListOnlyTheConfigurationAndMappingChange) {
  build({}, two_displays());
  rt->displays.current.reset();
  launch(10, "com.example.Editor", {1}, {{1100, 100, 300, 200}});
  floating(ws(7), window(10, 1));
  config::Config next;
  next.workspaces = {{ws(7), DisplaySelector::main()}};
  next.spacing.inner = 4;
  rt->replace_config(next);
  EXPECT_EQ(rt->workspaces.lanes[ws(7).index()], DisplaySelector::main());
  EXPECT_EQ(rt->refit_pending.size(), WorkspaceId::COUNT);
  EXPECT_FALSE(rt->parked.contains_key(window(10, 1)));
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{1100, 100, 300, 200}));
}

TEST_F(HotSwapTest, AShownWorkspaceStaysInFrontWhenItsLaneNamesTheSameDisplay) {
  build({}, two_displays());
  ASSERT_TRUE(rt->is_visible(ws(6), outputs));
  config::Config next;
  next.workspaces = {{ws(6), DisplaySelector::preferred("side-uuid")}};
  rt->replace_config(next);
  EXPECT_TRUE(rt->is_visible(ws(6), outputs));
}

TEST_F(HotSwapTest, TheUnmovableMapIsEmptiedAndTheFailuresKept) {
  build();
  rt->unmovable_stale.unmovable[7] = Rect{1, 2, 3, 4};
  rt->unmovable_stale.failed(8, Rect{1, 2, 3, 4}, clock.now());
  rt->replace_config({});
  EXPECT_TRUE(rt->unmovable_stale.unmovable.empty());
  EXPECT_TRUE(rt->unmovable_stale.failures.contains(8));
}

}  // namespace
}  // namespace velloran::app::runtime::commands_test
