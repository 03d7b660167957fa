// Layout actions on the simulated desktop.
#include "support.hpp"

#include <velloran/app/hud_event.hpp>

namespace velloran::app::runtime::test {
namespace {

class LayoutActions : public ActionsTest {
 protected:
  // Four windows of one application tiled on workspace 1, the first one focused.
  void four_tiles() {
    build();
    launch(10, "com.example.editor", {1, 2, 3, 4});
    for (std::uint32_t n = 1; n <= 4; ++n) tile(ws(1), window(10, n));
    focus_on(window(10, 1));
  }
};

TEST_F(LayoutActions, ResizeThatEveryWindowAcceptsRunsOnePass) {
  four_tiles();
  auto result = rt->resize_focused(true, outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(backend->applies, 1);
  EXPECT_TRUE(rt->refit_pending.empty());
}

TEST_F(LayoutActions, ResizeRetriesUpToOneMoreThanTheBoundWindows) {
  four_tiles();
  // Every pass learns a new minimum size, as when a window keeps refusing its frame.
  std::int32_t grown = 100;
  backend->before_apply = [&] { rt->min_sizes[window(99, 1)] = {grown++, 100}; };
  auto result = rt->resize_focused(true, outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(backend->applies, 5);  // four bound windows: at most 4 + 1 attempts
}

TEST_F(LayoutActions, ResizeStopsRetryingOnceCancelled) {
  four_tiles();
  std::int32_t grown = 100;
  backend->before_apply = [&] {
    rt->min_sizes[window(99, 1)] = {grown++, 100};
    cancel->store(true);
  };
  ASSERT_TRUE(rt->resize_focused(false, outputs, cancel));
  EXPECT_EQ(backend->applies, 1);
}

TEST_F(LayoutActions, ResizeToRetriesFromTheLayoutTheLastAttemptLeft) {
  four_tiles();
  std::int32_t grown = 100;
  backend->before_apply = [&] { rt->min_sizes[window(99, 1)] = {grown++, 100}; };
  ASSERT_TRUE(rt->resize_focused_to(false, 300, outputs, cancel));
  // The first attempt already gave the tile its width; later ones change nothing and stop.
  EXPECT_EQ(backend->applies, 1);
}

TEST_F(LayoutActions, GuardsRefuseInFullscreenLayout) {
  four_tiles();
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  struct Case {
    const char* name;
    std::function<std::expected<CycleStatus, std::string>()> run;
    const char* message;
  };
  const Case cases[] = {
      {"move", [&] { return rt->reorder_focused(navigation::Direction::Right, outputs, cancel); },
       "Exit Fullscreen Layout before reordering the split layout"},
      {"resize", [&] { return rt->resize_focused(true, outputs, cancel); },
       "Exit Fullscreen Layout before resizing the split layout"},
      {"resize to", [&] { return rt->resize_focused_to(true, 300, outputs, cancel); },
       "Exit Fullscreen Layout before resizing the split layout"},
      {"balance", [&] { return rt->balance_focused(outputs, cancel); },
       "Exit Fullscreen Layout before balancing the split layout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
  }
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(LayoutActions, FullscreenLayoutOnAnEmptyEngineReportsTheModeItStaysIn) {
  build();
  launch(10, "com.example.panel", {7});
  rt->workspaces.float_window(window(10, 7), ws(1), workspace::FloatOrigin::Manual);
  focus_on(window(10, 7));
  auto result = rt->toggle_fullscreen_layout(outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(rt->workspaces.deck[0].is_monocle());
  ASSERT_TRUE(result->hud);
  EXPECT_EQ(result->hud->kind, hud_event::FULLSCREEN_LAYOUT);
  EXPECT_FALSE(result->hud->kind_flag);
}

TEST_F(LayoutActions, FullscreenLayoutTogglesOnAndOff) {
  four_tiles();
  auto on = rt->toggle_fullscreen_layout(outputs, cancel);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(rt->workspaces.deck[0].is_monocle());
  EXPECT_TRUE(on->hud->kind_flag);
  EXPECT_EQ(rt->workspaces.preferred_focus(ws(1)), window(10, 1));
  auto off = rt->toggle_fullscreen_layout(outputs, cancel);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(rt->workspaces.deck[0].is_monocle());
  EXPECT_FALSE(off->hud->kind_flag);
  EXPECT_TRUE(rt->fullscreen_left_at.contains(ws(1)));
}

TEST_F(LayoutActions, ToggleLayoutLeavesFullscreenLayoutAndTurnsTheAxis) {
  four_tiles();
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  const auto before = rt->workspaces.engine(ws(1)).tree.root.as_split()->axis;
  auto result = rt->toggle_layout(outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(rt->workspaces.deck[0].is_monocle());
  EXPECT_TRUE(rt->fullscreen_left_at.contains(ws(1)));
  const auto after = rt->workspaces.engine(ws(1)).tree.root.as_split()->axis;
  EXPECT_NE(before, after);
  ASSERT_TRUE(result->hud);
  EXPECT_EQ(result->hud->kind, hud_event::LAYOUT_AXIS);
  EXPECT_EQ(result->hud->kind_flag, after == geometry::Axis::Vertical);
}

TEST_F(LayoutActions, BalanceThatChangesNothingSkipsTheLayoutPass) {
  build();
  launch(10, "com.example.editor", {1});
  tile(ws(1), window(10, 1));
  focus_on(window(10, 1));
  auto result = rt->balance_focused(outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(LayoutActions, MoveDirectionSwapsWithTheNeighbour) {
  build();
  launch(10, "com.example.editor", {1, 2});
  tile(ws(1), window(10, 1));
  tile(ws(1), window(10, 2));
  focus_on(window(10, 1));
  const auto before = rt->workspaces.engine(ws(1)).bound_windows();
  auto result = rt->reorder_focused(navigation::Direction::Right, outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  const auto after = rt->workspaces.engine(ws(1)).bound_windows();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(backend->applies, 1);
}

TEST_F(LayoutActions, MoveDirectionAcrossTheRootSplitMakesAnImplicitSplit) {
  build();
  launch(10, "com.example.editor", {1, 2});
  tile(ws(1), window(10, 1));
  tile(ws(1), window(10, 2));
  focus_on(window(10, 1));
  const auto tree = rt->workspaces.engine(ws(1)).tree;
  auto result = rt->reorder_focused(navigation::Direction::Down, outputs, cancel);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(rt->workspaces.engine(ws(1)).tree, tree);
}

TEST_F(LayoutActions, MoveDirectionWithNothingThereDoesNothing) {
  build();
  launch(10, "com.example.editor", {1});
  tile(ws(1), window(10, 1));
  focus_on(window(10, 1));
  const auto tree = rt->workspaces.engine(ws(1)).tree;
  for (auto d : {navigation::Direction::Left, navigation::Direction::Down}) {
    auto result = rt->reorder_focused(d, outputs, cancel);
    ASSERT_TRUE(result) << result.error();
  }
  EXPECT_EQ(rt->workspaces.engine(ws(1)).tree, tree);
  EXPECT_EQ(backend->applies, 0);
}

TEST_F(LayoutActions, EmptyDisplayTargetIsTheCappedUsableFrame) {
  config::Config config;
  config.spacing.left = 10;
  config.spacing.right = 10;
  config.spacing.single_window_max_width = 600;
  config.spacing.single_window_max_height = 300;  // ignored: the height lab is off
  build(config, two_displays());
  const auto targets = rt->empty_display_targets(rt->visible_workspaces(outputs), {});
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].workspace, ws(1));
  EXPECT_EQ(targets[0].area, (Rect{10, 25, 980, 775}));
  EXPECT_EQ(targets[0].frame, (Rect{200, 25, 600, 775}));
  EXPECT_EQ(targets[1].workspace, ws(6));
}

TEST_F(LayoutActions, UnfocusedWindowIsAnError) {
  build();
  auto result = rt->toggle_layout(outputs, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Focused window is unavailable");
}

}  // namespace
}  // namespace velloran::app::runtime::test
