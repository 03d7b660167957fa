#include "support.hpp"

#include <velloran/journal/record.hpp>

namespace velloran::app::runtime::commands_test {
namespace {

namespace jr = velloran::journal;
namespace gs = app::commands::gesture;

class ExecuteTest : public CommandsTest {
 protected:
  std::vector<jr::JournalKind> kinds() const {
    std::vector<jr::JournalKind> out;
    for (const auto& e : backend->journaled) out.push_back(jr::kind_of(e));
    return out;
  }

  WorkerResult::Executed executed(const std::optional<WorkerResult>& result) {
    WorkerResult::Executed none{std::unexpected(std::string("no result")), {}};
    if (!result) {
      ADD_FAILURE() << "no result";
      return none;
    }
    const auto* e = result->get_if<WorkerResult::Executed>();
    if (e == nullptr) {
      ADD_FAILURE() << "not an Executed result";
      return none;
    }
    return *e;
  }

  std::optional<WorkerResult> run(WorkerAction action) {
    return rt->execute(WorkerCommand::Run{outputs, std::move(action)}, cancel);
  }

  std::optional<WorkerResult> drag(GestureOutcome outcome, bool preview) {
    return rt->execute(WorkerCommand::Gesture{outputs, std::move(outcome), preview}, cancel);
  }

  // Two tiles side by side on workspace 1, laid out where the layout wants them.
  void two_tiles() {
    launch(10, "com.example.Editor", {1, 2});
    tile(ws(1), window(10, 1));
    tile(ws(1), window(10, 2));
    rt->layout_workspace(ws(1), MAIN_VISIBLE, cancel);
  }
};

TEST_F(ExecuteTest, StopJournalsFlushesAndAnswersNothing) {
  build();
  EXPECT_FALSE(rt->execute(WorkerCommand::Stop{}, cancel).has_value());
  EXPECT_EQ(kinds(), std::vector{jr::JournalKind::Stop});
  EXPECT_EQ(backend->flushes, 1);
}

TEST_F(ExecuteTest, RestoreAllWithNothingParkedStillJournalsAndFlushes) {
  build();
  auto result = rt->execute(WorkerCommand::RestoreAll{outputs}, cancel);
  ASSERT_TRUE(result);
  const auto* restored = result->get_if<WorkerResult::Restored>();
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->failed, 0u);
  EXPECT_TRUE(restored->debug.has_value());
  ASSERT_EQ(kinds(), std::vector{jr::JournalKind::Restore});
  const auto& event = std::get<jr::event::Restore>(backend->journaled[0]);
  EXPECT_EQ(event.reason, "restore all");
  EXPECT_EQ(event.requested, 0u);
  EXPECT_EQ(event.failed, 0u);
  EXPECT_EQ(backend->flushes, 1);
}

TEST_F(ExecuteTest, RestoreAllBringsParkedWindowsBackAndEmptiesTheScratchpad) {
  build();
  launch(10, "com.example.Editor", {1, 2}, {{-3000, 700, 400, 300}, {-3000, 700, 400, 300}});
  rt->parked = parking::table::ParkTable::from({{window(10, 1), Rect{100, 120, 400, 300}}});
  rt->workspaces.stash(window(10, 2), std::nullopt);
  rt->gesture = gs::GestureOverlay{gs::ResizePreview{window(10, 1), ws(1)}};

  auto result = rt->execute(WorkerCommand::RestoreAll{outputs}, cancel);
  ASSERT_TRUE(result && result->get_if<WorkerResult::Restored>());
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{100, 120, 400, 300}));
  EXPECT_TRUE(rt->workspaces.scratchpad().entries.empty());
  EXPECT_FALSE(rt->gesture.has_value());
  const auto& event = std::get<jr::event::Restore>(backend->journaled.back());
  EXPECT_EQ(event.requested, 1u);
  EXPECT_EQ(event.failed, result->get_if<WorkerResult::Restored>()->failed);
}

TEST_F(ExecuteTest, UndoAppliesPriorFramesInIdentityOrderAndReleasesTheWindows) {
  build();
  launch(20, "com.example.Other", {3});
  launch(10, "com.example.Editor", {9, 2});
  tile(ws(1), window(20, 3));
  tile(ws(1), window(10, 9));
  rt->workspaces.float_window(window(10, 2), ws(1), workspace::FloatOrigin::Manual);
  rt->arrange.prior_frames = {{window(20, 3), Rect{300, 300, 300, 200}},
                              {window(10, 9), Rect{200, 200, 300, 200}},
                              {window(10, 2), Rect{100, 100, 300, 200}}};
  rt->arrange.route_targets = {{window(10, 2), ws(2)}};

  const int before = backend->applies;
  auto result = rt->execute(WorkerCommand::UndoArrangement{outputs}, cancel);
  ASSERT_TRUE(result && result->get_if<WorkerResult::Restored>());
  ASSERT_EQ(backend->applies, before + 1);
  const auto& placements = backend->applied.back();
  ASSERT_EQ(placements.size(), 3u);
  const std::vector expected{window(10, 2), window(10, 9), window(20, 3)};
  for (std::size_t i = 0; i < placements.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(placements[i].window, expected[i]);
    EXPECT_EQ(placements[i].slot, i);
  }
  EXPECT_EQ(server_frame(window(10, 2)), (Rect{100, 100, 300, 200}));
  for (const auto& w : expected) EXPECT_FALSE(rt->workspaces.workspace_of_any(w)) << fmt::format("{}", w);
  EXPECT_EQ(rt->arrange, arrange::ArrangeState{});
  const auto& event = std::get<jr::event::Restore>(backend->journaled.back());
  EXPECT_EQ(event.reason, "undo arrangement");
  EXPECT_GE(backend->flushes, 1);

  // A second undo has nothing left to put back.
  const int applies = backend->applies;
  rt->execute(WorkerCommand::UndoArrangement{outputs}, cancel);
  EXPECT_EQ(backend->applies, applies);
}

TEST_F(ExecuteTest, UndoWhileTheButtonIsHeldCountsTheDeferredPlacements) {
  build();
  launch(10, "com.example.Editor", {1, 2});
  rt->arrange.prior_frames = {{window(10, 1), Rect{0, 25, 300, 200}}, {window(10, 2), Rect{300, 25, 300, 200}}};
  desktop.set_button(platform::cg::MouseButton::Left, true);
  LogCapture log;
  rt->execute(WorkerCommand::UndoArrangement{outputs}, cancel);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("undo arrangement: 2 window(s) kept their tiled size"));
}

TEST_F(ExecuteTest, UndoGivesAParkedWindowItsPriorFrameAsRecovery) {
  build();
  launch(10, "com.example.Editor", {1}, {{-3000, 700, 400, 300}});
  tile(ws(2), window(10, 1));
  rt->parked = parking::table::ParkTable::from({{window(10, 1), Rect{50, 60, 400, 300}}});
  rt->arrange.prior_frames = {{window(10, 1), Rect{500, 300, 400, 300}}};
  rt->execute(WorkerCommand::UndoArrangement{outputs}, cancel);
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{500, 300, 400, 300}));
  EXPECT_FALSE(rt->workspaces.workspace_of_any(window(10, 1)));
}

TEST_F(ExecuteTest, InventoryListsLanesObservedAndParkedWindows) {
  auto config = config::Config::parse(
      "version = 1\n"
      "[settings]\nworkspace_order = [\"A\", 3]\n"
      "[[rules]]\nbundle_id = \"com.example.Hidden\"\naction = \"ignore\"\n");
  ASSERT_TRUE(config) << config.error();
  build(*config, two_displays());
  launch(10, "com.example.Editor", {1, 2}, {{100, 100, 400, 300}, {200, 100, 500, 350}});
  launch(20, "com.example.Hidden", {5});
  // Parked and not observed: listed after every observed window, tileable while a slot holds it.
  rt->parked = parking::table::ParkTable::from(
      {{window(10, 40), Rect{0, 0, 640, 480}}, {window(30, 7), Rect{0, 0, 300, 300}}, {window(10, 41), Rect{0, 0, 10, 20}}});
  rt->memory.app_bundles[window(10, 40).app] = "com.example.Editor";
  tile(ws(1), window(10, 40));

  auto result = rt->execute(WorkerCommand::Inventory{outputs}, cancel);
  ASSERT_TRUE(result);
  const auto* answer = result->get_if<WorkerResult::Inventory>();
  ASSERT_NE(answer, nullptr);
  const auto& inv = answer->inventory;
  EXPECT_EQ(inv.main.workspaces, (std::vector{ws(3), ws(1), ws(2), ws(4), ws(5)}));
  EXPECT_EQ(inv.main.width, MAIN_VISIBLE.width);
  ASSERT_TRUE(inv.secondary);
  EXPECT_EQ(inv.secondary->workspaces, (std::vector{ws(6), ws(7), ws(8), ws(9), ws(10)}));
  EXPECT_EQ(inv.secondary->width, SIDE_VISIBLE.width);
  ASSERT_EQ(inv.apps.size(), 1u);
  EXPECT_EQ(inv.apps[0].bundle_id, "com.example.Editor");
  // Pid 30 has no known bundle; window 41 shares the Editor's instance.
  EXPECT_EQ(inv.apps[0].windows, (std::vector<OpenWindow>{{400, 300, true}, {500, 350, true}, {640, 480, true},
                                                           {10, 20, false}}));
  // The inventory changes nothing.
  EXPECT_TRUE(rt->parked.contains_key(window(10, 40)));
}

TEST_F(ExecuteTest, InventoryWithoutObservationStillHasItsLanes) {
  build();
  backend->observation = std::unexpected(std::string("the main display is unavailable"));
  LogCapture log;
  auto result = rt->execute(WorkerCommand::Inventory{outputs}, cancel);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("setup inventory unavailable: the main display is unavailable"));
  const auto& inv = result->get_if<WorkerResult::Inventory>()->inventory;
  EXPECT_TRUE(inv.apps.empty());
  // One display: the secondary lane falls back to it, and there is no second lane.
  EXPECT_EQ(inv.main.workspaces.size(), 10u);
  EXPECT_FALSE(inv.secondary);
}

TEST_F(ExecuteTest, RunDropsAChoiceTheDisplaysNoLongerShowAndAbandonsALeftoverPreview) {
  struct Case {
    std::uint8_t chosen;
    bool kept;
  };
  const Case cases[] = {{1, true}, {7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    build();
    rt->focus.choice = focus::WorkspaceChoice{std::nullopt, ws(c.chosen)};
    rt->gesture = gs::GestureOverlay{gs::ResizePreview{window(10, 1), ws(1)}};
    const auto& result = executed(run(WorkerAction::MarkWrong{}));
    EXPECT_TRUE(result.outcome.has_value());
    EXPECT_EQ(rt->focus.choice.has_value(), c.kept);
    EXPECT_FALSE(rt->gesture.has_value());
  }
}

TEST_F(ExecuteTest, MarkWrongJournalsEachTimeAndForcesAFullSnapshot) {
  build();
  LogCapture log;
  run(WorkerAction::MarkWrong{});
  clock.advance(std::chrono::milliseconds(300));
  run(WorkerAction::MarkWrong{});
  // Without the mark, a check 300 ms after the last one would not run.
  EXPECT_EQ(kinds(), (std::vector{jr::JournalKind::MarkedWrong, jr::JournalKind::Snapshot,
                                  jr::JournalKind::MarkedWrong, jr::JournalKind::Snapshot}));
  EXPECT_THAT(log.take(), ::testing::HasSubstr("marked arrangement wrong"));
}

TEST_F(ExecuteTest, ResizePreviewChangesACopyAndTheDropPersists) {
  build();
  two_tiles();
  const auto engine_before = rt->workspaces.engine(ws(1));
  const int applies = backend->applies;
  const Rect wider{0, 25, 700, 775};
  const GestureOutcome resize{gesture::Resize{window(10, 1), wider}};

  const auto& preview = executed(drag(resize, true));
  EXPECT_TRUE(preview.outcome.has_value());
  EXPECT_EQ(rt->workspaces.engine(ws(1)), engine_before);
  EXPECT_EQ(backend->applies, applies + 1);
  ASSERT_TRUE(rt->gesture);
  EXPECT_TRUE(std::holds_alternative<gs::ResizePreview>(rt->gesture->value));

  const int writes = backend->state_writes;
  const auto& drop = executed(drag(resize, false));
  EXPECT_TRUE(drop.outcome.has_value());
  EXPECT_NE(rt->workspaces.engine(ws(1)).tree, engine_before.tree);
  EXPECT_EQ(backend->state_writes, writes + 1);
  EXPECT_FALSE(rt->gesture.has_value());
}

TEST_F(ExecuteTest, ResizeDropWhoseStateCannotBeWrittenAnswersTheError) {
  build();
  two_tiles();
  backend->state_error = "disk full";
  const auto& drop = executed(drag(GestureOutcome{gesture::Resize{window(10, 1), Rect{0, 25, 700, 775}}}, false));
  ASSERT_FALSE(drop.outcome.has_value());
  EXPECT_EQ(drop.outcome.error(), "disk full");
}

TEST_F(ExecuteTest, DragOverFullscreenLayoutFreezesUntilTheDropRefits) {
  build();
  two_tiles();
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  const GestureOutcome move{gesture::Move{{}, window(10, 1), 600, 300, std::nullopt}};

  executed(drag(move, true));
  ASSERT_TRUE(rt->gesture);
  const auto* frozen = std::get_if<gs::MovePreview>(&rt->gesture->value);
  ASSERT_NE(frozen, nullptr);
  EXPECT_TRUE(std::holds_alternative<gs::Frozen>(frozen->last));
  EXPECT_EQ(frozen->tree, rt->workspaces.engine(ws(1)).tree);

  const int applies = backend->applies;
  executed(drag(move, true));
  EXPECT_EQ(backend->applies, applies);

  const auto& drop = executed(drag(move, false));
  EXPECT_TRUE(drop.outcome.has_value());
  EXPECT_EQ(backend->applies, applies + 1);
  EXPECT_FALSE(rt->gesture.has_value());
  EXPECT_FALSE(rt->refit_pending.contains(ws(1)));
}

TEST_F(ExecuteTest, DragThatLeftFullscreenLayoutDuringThePressFreezesToo) {
  build();
  two_tiles();
  const auto pressed = clock.now();
  clock.advance(std::chrono::milliseconds(100));
  rt->fullscreen_left_at[ws(1)] = clock.now();
  executed(drag(GestureOutcome{gesture::Move{{}, window(10, 1), 600, 300, pressed}}, true));
  ASSERT_TRUE(rt->gesture);
  EXPECT_TRUE(std::holds_alternative<gs::Frozen>(std::get<gs::MovePreview>(rt->gesture->value).last));
}

TEST_F(ExecuteTest, MovePreviewRecordsItsTargetAndTheDropClearsIt) {
  build();
  two_tiles();
  const GestureOutcome move{gesture::Move{{true, 590, 610, 290, 310}, window(10, 1), 600, 300, std::nullopt}};
  executed(drag(move, true));
  ASSERT_TRUE(rt->gesture);
  const auto& preview = std::get<gs::MovePreview>(rt->gesture->value);
  EXPECT_EQ(preview.window, window(10, 1));
  EXPECT_EQ(preview.workspace, ws(1));
  EXPECT_EQ(preview.x, 600);
  EXPECT_TRUE(std::holds_alternative<app::commands::drag::DropTarget>(preview.last));
  ASSERT_TRUE(preview.extent);
  EXPECT_EQ(preview.extent->min_x, 590);

  // The next step's box grows the recorded one.
  const GestureOutcome further{gesture::Move{{true, 600, 640, 300, 320}, window(10, 1), 640, 320, std::nullopt}};
  executed(drag(further, true));
  const auto& merged = std::get<gs::MovePreview>(rt->gesture->value).extent;
  ASSERT_TRUE(merged);
  EXPECT_EQ((std::array{merged->min_x, merged->max_x, merged->min_y, merged->max_y}), (std::array{590, 640, 290, 320}));

  executed(drag(further, false));
  EXPECT_FALSE(rt->gesture.has_value());
}

TEST_F(ExecuteTest, AWindowThatChangedWorkspaceDuringTheDragWaitsForThePointer) {
  build();
  two_tiles();
  const auto set_overlay = [&] {
    rt->gesture = gs::GestureOverlay{
        gs::MovePreview{std::nullopt, 600, 300, app::commands::drag::DropTarget{}, std::nullopt, window(10, 1), ws(2)}};
  };
  const GestureOutcome still{gesture::Move{{}, window(10, 1), 600, 300, std::nullopt}};
  set_overlay();
  const int applies = backend->applies;
  EXPECT_TRUE(executed(drag(still, true)).outcome.has_value());
  EXPECT_EQ(backend->applies, applies);
  EXPECT_TRUE(rt->gesture.has_value());

  const auto drop = executed(drag(still, false));
  EXPECT_TRUE(drop.outcome.has_value());
  EXPECT_GT(backend->applies, applies);
  EXPECT_FALSE(rt->gesture.has_value());
}

TEST_F(ExecuteTest, DragOnAHiddenWorkspaceOrOfAParkedWindowOnlyClearsThePreview) {
  struct Case {
    const char* name;
    std::uint8_t workspace;
    bool parked;
  };
  const Case cases[] = {{"hidden", 2, false}, {"parked", 1, true}};
  launch(10, "com.example.Editor", {1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    tile(ws(c.workspace), window(10, 1));
    if (c.parked) rt->parked = parking::table::ParkTable::from({{window(10, 1), Rect{0, 25, 400, 300}}});
    rt->gesture = gs::GestureOverlay{gs::ResizePreview{window(10, 1), ws(c.workspace)}};
    const int applies = backend->applies;
    const auto& result = executed(drag(GestureOutcome{gesture::Move{{}, window(10, 1), 10, 30, std::nullopt}}, true));
    EXPECT_TRUE(result.outcome.has_value());
    EXPECT_FALSE(rt->gesture.has_value());
    EXPECT_EQ(backend->applies, applies);
  }
}

TEST_F(ExecuteTest, FloatingDropOntoAnotherDisplayFollowsOnlyWithTheLab) {
  launch(10, "com.example.Editor", {1}, {{1200, 100, 300, 200}});
  for (bool lab : {false, true}) {
    SCOPED_TRACE(lab);
    auto config = config::Config::parse(fmt::format("version = 1\n[labs]\nfloat_follows_display = {}\n", lab));
    ASSERT_TRUE(config) << config.error();
    build(*config, two_displays());
    rt->workspaces.float_window(window(10, 1), ws(1), workspace::FloatOrigin::Manual);
    LogCapture log;
    drag(GestureOutcome{gesture::Move{{}, window(10, 1), 1300, 150, std::nullopt}}, false);
    const bool logged = log.take().find("drop: float") != std::string::npos;
    EXPECT_EQ(logged, lab);
  }
}

TEST_F(ExecuteTest, ScratchpadLabOffRestoresEveryScratchpadWindow) {
  build();
  launch(10, "com.example.Notes", {1}, {{-3000, 700, 400, 300}});
  rt->workspaces.stash(window(10, 1), std::nullopt);
  rt->parked = parking::table::ParkTable::from({{window(10, 1), Rect{100, 100, 400, 300}}});
  LogCapture log;
  run(WorkerAction::MarkWrong{});
  EXPECT_THAT(log.take(), ::testing::HasSubstr("scratchpad: Lab off; restoring 1 window(s)"));
  EXPECT_TRUE(rt->workspaces.scratchpad().entries.empty());
  EXPECT_EQ(server_frame(window(10, 1)), (Rect{100, 100, 400, 300}));
}

TEST_F(ExecuteTest, AScratchpadWindowShownOnAHiddenWorkspaceIsHiddenAgain) {
  auto config = config::Config::parse("version = 1\n[labs]\nscratchpad = true\n");
  ASSERT_TRUE(config);
  build(*config);
  launch(10, "com.example.Notes", {1}, {{200, 200, 400, 300}});
  rt->workspaces.stash(window(10, 1), std::nullopt);
  ASSERT_TRUE(rt->workspaces.show_scratchpad(window(10, 1), ws(2)));
  run(WorkerAction::MarkWrong{});
  const auto entry = rt->workspaces.scratchpad().entry(window(10, 1));
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->shown);
  EXPECT_EQ(entry->size, (workspace::residency::Size{400, 300}));
  EXPECT_TRUE(rt->parked.contains_key(window(10, 1)));
}

TEST_F(ExecuteTest, HiddenScratchpadWindowsOfAQuitApplicationLeaveThePadAndTheParkTable) {
  auto config = config::Config::parse("version = 1\n[labs]\nscratchpad = true\n");
  ASSERT_TRUE(config);
  build(*config);
  launch(10, "com.example.Notes", {1, 2}, {{-3000, 700, 400, 300}, {-3000, 700, 400, 300}});
  launch(20, "com.example.Keep", {3}, {{-3000, 700, 400, 300}});
  for (const auto& w : {window(10, 1), window(10, 2), window(20, 3)}) rt->workspaces.stash(w, std::nullopt);
  rt->parked = parking::table::ParkTable::from({{window(10, 1), Rect{100, 100, 400, 300}},
                                                {window(10, 2), Rect{100, 100, 400, 300}},
                                                {window(20, 3), Rect{100, 100, 400, 300}}});
  desktop.quit(10);
  const int writes = backend->parked_writes;
  LogCapture log;
  run(WorkerAction::MarkWrong{});
  EXPECT_EQ(backend->parked_writes, writes + 1);
  const auto text = log.take();
  EXPECT_THAT(text, ::testing::HasSubstr("closed while hidden"));
  EXPECT_FALSE(rt->parked.contains_key(window(10, 1)));
  EXPECT_FALSE(rt->parked.contains_key(window(10, 2)));
  EXPECT_TRUE(rt->parked.contains_key(window(20, 3)));
  const auto entries = rt->workspaces.scratchpad().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].window, window(20, 3));
  EXPECT_FALSE(rt->workspaces.window_table.find(window(10, 1)));
}

}  // namespace
}  // namespace velloran::app::runtime::commands_test
