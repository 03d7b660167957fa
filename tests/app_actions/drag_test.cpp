// Drag previews, committed drops and abandoned gestures on the simulated desktop.
#include "support.hpp"

#include <velloran/app/commands/gesture.hpp>

#include <fmt/format.h>

namespace velloran::app::runtime::test {
namespace {

namespace gs = commands::gesture;
using platform::cg::MouseButton;

const PhysicalWindowId HELD = window(10, 1);
const PhysicalWindowId OTHER = window(10, 2);

class DragTest : public ActionsTest {
 protected:
  // Two tiles of workspace 1, laid out; their tiles' frames are remembered.
  void two_tiles(config::Config config = {}) {
    build(std::move(config));
    launch(10, "com.example.editor", {1, 2});
    tile(ws(1), HELD);
    tile(ws(1), OTHER);
    rt->layout_workspace(ws(1), MAIN_VISIBLE, cancel);
    held_tile = server_frame(HELD);
    other_tile = server_frame(OTHER);
    ASSERT_NE(held_tile, other_tile);
    backend->applies = 0;
    backend->applied.clear();
    backend->state_writes = 0;
  }

  // The layout tree with the two tiles swapped.
  layout_tree::LayoutTree swapped() {
    const auto& engine = rt->workspaces.engine(ws(1));
    auto tree = engine.tree;
    EXPECT_TRUE(tree.swap(*engine.slot_for_window(HELD), *engine.slot_for_window(OTHER)));
    return tree;
  }

  void move_to(const PhysicalWindowId& w, const Rect& r) {
    desktop.set_window_frame(*desktop.window_key(w.window_id),
                             platform::sim::Frame{double(r.x), double(r.y), double(r.width), double(r.height)});
  }

  std::expected<CycleStatus, std::string> drop(std::optional<layout_tree::LayoutTree> tree, bool preview) {
    return rt->finish_local_drop(ws(1), HELD, tree, preview, MAIN_VISIBLE, rt->settings_for(MAIN_VISIBLE, 2),
                                 outputs, cancel);
  }

  Rect held_tile, other_tile;
  const Rect held_away{600, 500, 300, 200};  // where the user holds the dragged window
  const Rect other_away{50, 600, 200, 150};
};

TEST_F(DragTest, PreviewMovesTheOthersAroundTheHeldWindowAndCommitsNothing) {
  two_tiles();
  desktop.set_button(MouseButton::Left, true);
  move_to(HELD, held_away);
  const auto tree_before = rt->workspaces.engine(ws(1)).tree;

  auto proposed = drop(swapped(), true);
  ASSERT_TRUE(proposed) << proposed.error();
  EXPECT_EQ(proposed->failed, 1u);  // the held window is never placed
  EXPECT_EQ(server_frame(OTHER), held_tile);
  EXPECT_EQ(server_frame(HELD), held_away);
  EXPECT_EQ(rt->workspaces.engine(ws(1)).tree, tree_before);
  EXPECT_EQ(backend->state_writes, 0);

  // Without a tree (the edit failed) the current layout is shown again.
  move_to(OTHER, other_away);
  auto current = drop(std::nullopt, true);
  ASSERT_TRUE(current) << current.error();
  EXPECT_EQ(current->failed, 1u);
  EXPECT_EQ(server_frame(OTHER), other_tile);
  EXPECT_EQ(server_frame(HELD), held_away);

  // The saved layout, as a drag over another workspace shows it.
  move_to(OTHER, other_away);
  EXPECT_EQ(rt->preview_saved_layout(ws(1), rt->settings_for(MAIN_VISIBLE, 2), HELD, cancel), 1u);
  EXPECT_EQ(server_frame(OTHER), other_tile);
  EXPECT_EQ(server_frame(HELD), held_away);
  EXPECT_EQ(backend->applies, 3);
  EXPECT_EQ(backend->state_writes, 0);
}

TEST_F(DragTest, PreviewCountsEveryWindowItCouldNotPlace) {
  two_tiles();
  desktop.set_button(MouseButton::Left, true);
  backend->force[OTHER] = ApplyOutcome::Constrained;
  auto proposed = drop(swapped(), true);
  ASSERT_TRUE(proposed) << proposed.error();
  EXPECT_EQ(proposed->failed, 2u);
}

TEST_F(DragTest, FullscreenPreviewPlacesEveryWindowAtTheCappedCentredFrame) {
  config::Config config;
  config.spacing = spacing::Spacing{.inner = 8, .top = 10, .bottom = 10, .left = 10, .right = 10,
                                    .single_window_max_width = 601, .single_window_max_height = 500};
  config.labs.single_window_height = true;
  two_tiles(config);
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  desktop.set_button(MouseButton::Left, true);
  move_to(HELD, held_away);

  // Usable area {10, 35, 980, 755}; the caps leave odd differences, halved toward zero.
  const Rect single{10 + 379 / 2, 35 + 255 / 2, 601, 500};
  const auto settings = rt->settings_for(MAIN_VISIBLE, 2);
  auto placements = rt->workspaces.engine(ws(1)).placements(settings);
  EXPECT_EQ(rt->apply_gesture_preview(ws(1), placements, settings, HELD, cancel), 1u);
  ASSERT_EQ(backend->applied.size(), 1u);
  for (const auto& p : backend->applied.back()) EXPECT_EQ(p.frame, single);
  EXPECT_EQ(server_frame(OTHER), single);
  EXPECT_EQ(server_frame(HELD), held_away);
}

TEST_F(DragTest, CommittedDropBecomesTheLayoutAndIsSaved) {
  two_tiles();
  move_to(HELD, held_away);
  const auto tree = swapped();
  auto committed = drop(tree, false);
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(committed->failed, 0u);
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{OTHER, HELD}));
  EXPECT_EQ(server_frame(HELD), other_tile);  // the button is up: the dropped window is placed too
  EXPECT_EQ(server_frame(OTHER), held_tile);
  EXPECT_EQ(backend->state_writes, 1);
}

TEST_F(DragTest, DropWithoutATreeLaysTheSavedLayoutOutAgain) {
  two_tiles();
  move_to(HELD, held_away);
  auto committed = drop(std::nullopt, false);
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{HELD, OTHER}));
  EXPECT_EQ(server_frame(HELD), held_tile);
  EXPECT_EQ(server_frame(OTHER), other_tile);
}

TEST_F(DragTest, FailedStateWriteIsTheAnswerButTheDropStands) {
  two_tiles();
  backend->state_error = "failed to write workspace state: disk full";
  auto committed = drop(swapped(), false);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "failed to write workspace state: disk full");
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{OTHER, HELD}));
  EXPECT_EQ(server_frame(HELD), other_tile);
}

TEST_F(DragTest, AbandonWithoutALaidOutWorkspaceOnlyDropsTheOverlay) {
  two_tiles();
  struct Case {
    const char* name;
    bool overlay;
    WorkspaceId workspace;
    bool with_outputs;
  };
  const Case cases[] = {
      {"no overlay", false, ws(1), true},
      {"no display list", true, ws(1), false},
      {"the overlay's workspace is hidden", true, ws(2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overlay) rt->gesture = gs::GestureOverlay{gs::ResizePreview{HELD, c.workspace}};
    move_to(OTHER, other_away);
    LogCapture log;
    rt->abandon_gesture(c.with_outputs ? &outputs : nullptr, cancel);
    EXPECT_EQ(log.take(), "");
    EXPECT_FALSE(rt->gesture);
    EXPECT_EQ(backend->applies, 0);
    EXPECT_EQ(server_frame(OTHER), other_away);
  }
}

TEST_F(DragTest, AbandonWithTheButtonUpLogsAndRestoresTheLayout) {
  two_tiles();
  rt->gesture = gs::GestureOverlay{gs::MovePreview{swapped(), 700, 600, commands::drag::DropTarget{}, std::nullopt,
                                                   HELD, ws(1)}};
  // The user let go where the window stands now; the frame last applied to it is stale.
  move_to(HELD, held_away);
  move_to(OTHER, other_away);
  LogCapture log;
  rt->abandon_gesture(&outputs, cancel);
  EXPECT_THAT(log.take(), ::testing::HasSubstr(fmt::format(
                              "gesture: abandoned {} on workspace {}; restoring its layout\n", HELD, ws(1))));
  EXPECT_FALSE(rt->gesture);
  EXPECT_EQ(server_frame(HELD), held_tile);
  EXPECT_EQ(server_frame(OTHER), other_tile);
  // The proposed tree went with the overlay.
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows(), (std::vector<PhysicalWindowId>{HELD, OTHER}));
}

TEST_F(DragTest, AbandonWithTheButtonDownReappliesAroundTheHeldWindowQuietly) {
  two_tiles();
  rt->gesture = gs::GestureOverlay{gs::ResizePreview{HELD, ws(1)}};
  desktop.set_button(MouseButton::Left, true);
  move_to(HELD, held_away);
  move_to(OTHER, other_away);
  LogCapture log;
  rt->abandon_gesture(&outputs, cancel);
  EXPECT_EQ(log.take(), "");
  EXPECT_FALSE(rt->gesture);
  EXPECT_EQ(server_frame(HELD), held_away);
  EXPECT_EQ(server_frame(OTHER), other_tile);
  EXPECT_EQ(backend->applies, 1);
}

}  // namespace
}  // namespace velloran::app::runtime::test
