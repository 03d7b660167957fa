#include "support.hpp"

#include <velloran/app/commands/action_errors.hpp>

namespace velloran::app::runtime::commands_test {
namespace {

namespace errors = app::commands::errors;
using A = WorkerAction;

TEST(WorkerActionNumbers, AreStable) {
  struct Case {
    WorkerAction action;
    std::size_t number;
  };
  const Case cases[] = {
      {A::Retile{}, 0},           {A::SwitchByPointer{ws(1)}, 2}, {A::Swipe{}, 5},
      {A::MoveApp{"x", ws(1)}, 10}, {A::Focus{navigation::Direction::Left}, 14}, {A::MarkWrong{}, 23},
      {A::Arrange{}, 24},         {A::HoverFocus{}, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.name());
    EXPECT_EQ(c.action.index(), c.number);
  }
  EXPECT_EQ(WorkerAction::COUNT, 27u);
}

class ActionDispatchTest : public CommandsTest {
 protected:
  std::expected<CycleStatus, std::string> act(WorkerAction action) {
    return rt->execute_action(std::move(action), outputs, cancel);
  }
};

TEST_F(ActionDispatchTest, RefusalsReachTheUserAsTheirSentences) {
  struct Case {
    const char* name;
    WorkerAction action;
    std::string expected;
  };
  const Case cases[] = {
      {"scratchpad toggle, lab off", A::Scratchpad{ScratchpadCommand::Toggle}, std::string(errors::SCRATCHPAD_OFF)},
      {"scratchpad mark, lab off", A::Scratchpad{ScratchpadCommand::Mark}, std::string(errors::SCRATCHPAD_OFF)},
      {"switch step, lab off", A::SwitchStep{WorkspaceStep::Next}, std::string(errors::STEPS_OFF)},
      {"move step, lab off", A::MoveStep{WorkspaceStep::Prev, true}, std::string(errors::STEPS_OFF)},
      {"back and forth", A::BackAndForth{}, std::string(errors::NO_PREVIOUS_WORKSPACE)},
      {"float, nothing focused", A::ToggleFloat{}, std::string(errors::FOCUS_UNAVAILABLE)},
      {"pin, nothing focused", A::TogglePin{}, std::string(errors::FOCUS_UNAVAILABLE)},
      {"move tab, nothing focused", A::MoveTab{false, ws(2)}, std::string(errors::FOCUS_UNAVAILABLE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    auto result = act(c.action);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(ActionDispatchTest, RefusalsAboutTheFocusedWindow) {
  auto labs = config::Config::parse(
      "version = 1\n[labs]\nscratchpad = true\n"
      "[[rules]]\ntitle = \"Window 9\"\naction = \"ignore\"\n");
  ASSERT_TRUE(labs) << labs.error();
  launch(10, "com.example.Editor", {1, 9});
  struct Case {
    const char* name;
    WorkerAction action;
    std::function<void()> setup;
    std::string expected;
  };
  const auto editor = window(10, 1);
  const auto ignored = window(10, 9);
  const Case cases[] = {
      {"float on a hidden workspace", A::ToggleFloat{}, [&] { tile(ws(2), editor); },
       std::string(errors::FOCUS_NOT_ACTIVE)},
      {"pin a window a rule pins", A::TogglePin{},
       [&] {
         rt->workspaces.float_window(editor, ws(1), workspace::FloatOrigin::Manual);
         rt->workspaces.set_rule_pinned(editor, true);
       },
       std::string(errors::PINNED_BY_RULE)},
      {"float an ignored window", A::ToggleFloat{}, [&] { focus_on(ignored); }, std::string(errors::FOCUS_NOT_MANAGED)},
      {"move the tab of an ignored window", A::MoveTab{false, ws(2)}, [&] { focus_on(ignored); },
       std::string(errors::WINDOW_NOT_MANAGED)},
      {"move an application without windows", A::MoveApp{"com.example.None", ws(2)}, [] {},
       "No managed window found for com.example.None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(*labs);
    focus_on(editor);
    c.setup();
    auto result = act(c.action);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(ActionDispatchTest, SplitLayoutEditsRefuseInFullscreenLayout) {
  struct Case {
    WorkerAction action;
    const char* verb;
  };
  const Case cases[] = {{A::MoveDirection{navigation::Direction::Right}, "reordering"},
                        {A::Resize{true}, "resizing"},
                        {A::ResizeTo{500, false}, "resizing"},
                        {A::Balance{}, "balancing"}};
  launch(10, "com.example.Editor", {1, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    build();
    tile(ws(1), window(10, 1));
    tile(ws(1), window(10, 2));
    rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
    focus_on(window(10, 1));
    auto result = act(c.action);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), fmt::format(fmt::runtime(errors::EXIT_FULLSCREEN_LAYOUT), c.verb));
  }
}

TEST_F(ActionDispatchTest, ArrangeWithoutObservationTouchesNothing) {
  build();
  rt->arrange.prior_frames = {{window(10, 1), Rect{1, 2, 3, 4}}};
  backend->observation = std::unexpected(std::string("Accessibility permission is required for live snapshots"));
  auto result = act(A::Arrange{{ArrangedApp{"com.example.Editor", {{false, ws(2)}}}}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Observation error: Accessibility permission is required for live snapshots");
  EXPECT_EQ(rt->arrange.prior_frames.size(), 1u);
}

TEST_F(ActionDispatchTest, OnlyASwitchThatSucceededNotesTheChoice) {
  struct Case {
    const char* name;
    WorkerAction action;
    bool succeeds;
  };
  const auto disabled = WorkspaceId::from_index(19);
  const Case cases[] = {
      {"switch", A::Switch{ws(3)}, true},
      {"switch by pointer", A::SwitchByPointer{ws(3)}, true},
      {"switch to a disabled workspace", A::Switch{disabled}, false},
      {"pointer to a disabled workspace", A::SwitchByPointer{disabled}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    // A switch that stands replaces the standing choice with its own; one that fails keeps it.
    rt->focus.choice = focus::WorkspaceChoice{std::nullopt, ws(1)};
    auto result = act(c.action);
    EXPECT_EQ(result.has_value(), c.succeeds) << (result ? "" : result.error());
    ASSERT_TRUE(rt->focus.choice.has_value());
    EXPECT_EQ(rt->focus.choice->workspace, c.succeeds ? ws(3) : ws(1));
  }
}

TEST_F(ActionDispatchTest, RetileRefitsPendingShownWorkspacesOnlyWithTheButtonUp) {
  launch(10, "com.example.Editor", {1});
  for (bool button : {false, true}) {
    SCOPED_TRACE(button);
    build();
    tile(ws(1), window(10, 1));
    rt->refit_pending = {ws(1), ws(2)};
    desktop.set_button(platform::cg::MouseButton::Left, button);
    auto result = act(A::Retile{});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(rt->refit_pending.contains(ws(1)), button);
    EXPECT_TRUE(rt->refit_pending.contains(ws(2)));  // not shown
  }
}

TEST_F(ActionDispatchTest, MarkWrongIsThePlainStatus) {
  build();
  rt->journal_state.last_check = clock.now();
  rt->journal_state.last_snapshot = clock.now();
  auto result = act(A::MarkWrong{});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->failed, 0u);
  EXPECT_FALSE(rt->journal_state.last_check);
  EXPECT_FALSE(rt->journal_state.last_snapshot);
}

class ArrangeTest : public ActionDispatchTest {
 protected:
  std::string arrange(std::vector<ArrangedApp> apps) {
    LogCapture log;
    last = act(A::Arrange{std::move(apps)});
    return log.take();
  }
  bool floats(const PhysicalWindowId& w) const { return rt->workspaces.floating_workspace_of(w).has_value(); }
  std::expected<CycleStatus, std::string> last;
};

TEST_F(ArrangeTest, TheLastPlacementRepeatsAndInstancesShareTheCounter) {
  build();
  // Two instances of one application; the second continues where the first left off.
  launch(10, "com.example.Editor", {1, 2}, {{0, 25, 500, 400}, {500, 25, 500, 400}});
  launch(11, "com.example.Editor", {3}, {{0, 425, 500, 400}});
  for (auto w : {window(10, 1), window(10, 2), window(11, 3)}) tile(ws(1), w);
  const std::vector<ArrangedSlot> placements{{false, ws(1)}, {true, ws(1)}};
  const auto text = arrange({ArrangedApp{"com.example.Editor", placements}});
  EXPECT_THAT(text, ::testing::HasSubstr("arrange: 0 window(s) routed, 0 moved, 2 floated"));
  // Whichever instance is observed first keeps its first window tiled; with a counter per
  // instance two windows would stay tiled.
  const auto floated = std::ranges::count_if(std::array{window(10, 1), window(10, 2), window(11, 3)},
                                             [&](const PhysicalWindowId& w) { return floats(w); });
  EXPECT_EQ(floated, 2);
  EXPECT_TRUE(floats(window(10, 2)));
  EXPECT_EQ(rt->arrange.prior_frames.size(), 3u);
  EXPECT_EQ(rt->arrange.prior_frames.at(window(10, 2)), (Rect{500, 25, 500, 400}));
  EXPECT_TRUE(rt->arrange.route_targets.empty());
  EXPECT_TRUE(rt->arrange.float_requests.empty());
}

TEST_F(ArrangeTest, WindowsLeftAlone) {
  struct Case {
    const char* name;
    std::uint8_t target;
    ManagedDisplays scope;
  };
  const Case cases[] = {
      {"already there", 1, ManagedDisplays::Both},
      {"disabled workspace", 20, ManagedDisplays::Both},
      {"outside the managed displays", 6, ManagedDisplays::Main},
  };
  launch(10, "com.example.Editor", {1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build({}, two_displays(), c.scope);
    tile(ws(1), window(10, 1));
    const auto text = arrange({ArrangedApp{"com.example.Editor", {{false, *WorkspaceId::make(c.target)}}}});
    EXPECT_THAT(text, ::testing::HasSubstr("arrange: 0 window(s) routed, 0 moved, 0 floated"));
    EXPECT_EQ(rt->workspaces.workspace_of(window(10, 1)), ws(1));
  }
}

TEST_F(ArrangeTest, IgnoredWindowsAreNeitherPlacedNorRecorded) {
  auto config = config::Config::parse("version = 1\n[[rules]]\ntitle = \"Window 2\"\naction = \"ignore\"\n");
  ASSERT_TRUE(config) << config.error();
  build(*config);
  launch(10, "com.example.Editor", {1, 2});
  tile(ws(1), window(10, 1));
  tile(ws(1), window(10, 2));
  arrange({ArrangedApp{"com.example.Editor", {{true, ws(1)}}}});
  EXPECT_TRUE(rt->arrange.prior_frames.contains(window(10, 1)));
  EXPECT_FALSE(rt->arrange.prior_frames.contains(window(10, 2)));
  EXPECT_TRUE(floats(window(10, 1)));
  EXPECT_FALSE(floats(window(10, 2)));
}

TEST_F(ArrangeTest, AWindowThatCannotMoveIsCountedAndTheRestGoOn) {
  build();
  launch(10, "com.example.Editor", {1, 2});
  tile(ws(1), window(10, 1));
  tile(ws(1), window(10, 2));
  // The move itself succeeds, but its state cannot be saved.
  backend->state_error = "disk full";
  const auto text = arrange({ArrangedApp{"com.example.Editor", {{false, ws(3)}, {true, ws(1)}}}});
  EXPECT_THAT(text, ::testing::HasSubstr("arrange: 0 window(s) routed, 1 moved, 1 floated"));
  EXPECT_THAT(text, ::testing::HasSubstr("arrange: a window stayed where it was: "));
  EXPECT_TRUE(floats(window(10, 2)));
  // The arrangement's own state write fails the same way, after every window was handled.
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error(), "disk full");
}

}  // namespace
}  // namespace velloran::app::runtime::commands_test
