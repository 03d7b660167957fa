#include "agent_support.hpp"

#include <velloran/macos/spaces.hpp>

#include <platform/main_loop.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace velloran::app::app_loop::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(AgentTest, CycleResultsSetTheStatusLineAndTheLastError) {
  struct Case {
    const char* name;
    std::optional<std::string> error_before;
    std::expected<CycleStatus, std::string> outcome;
    std::string status;
    std::optional<std::string> error_after;
  };
  const Case cases[] = {
      {"one failure", std::nullopt, cycle(1), "1 window operation failed", std::nullopt},
      {"three failures", std::nullopt, cycle(3), "3 window operations failed", std::nullopt},
      {"clean cycle clears an error", "Display error: x", cycle(0), "", std::nullopt},
      {"update failure stays shown", "Update failed: disk full", cycle(0), "Update failed: disk full",
       "Update failed: disk full"},
      {"refused shortcuts survive unshown", "Shortcuts not applied: taken", cycle(0), "",
       "Shortcuts not applied: taken"},
      {"worker error", std::nullopt, std::unexpected(std::string("snapshot failed")), "snapshot failed",
       "snapshot failed"},
      {"cancelled is no error", "Update failed: x", std::unexpected(std::string("retile cancelled")),
       "Update failed: x", "Update failed: x"},
  };
  go_automatic();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent->last_error = c.error_before;
    agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
    answer(executed(c.outcome));
    agent->tick();
    EXPECT_EQ(status_line(), c.status);
    EXPECT_EQ(agent->last_error, c.error_after);
    EXPECT_TRUE(agent->runtime_debug.has_value());
    commands();
  }
}

TEST_F(AgentTest, CancelledRetileIsNotLoggedAndRetriesQuickly) {
  go_automatic();
  agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
  ::testing::internal::CaptureStderr();
  answer(executed(std::unexpected(std::string("retile cancelled"))));
  const base::Instant at = clock.now();
  std::optional<std::uint8_t> code;
  bool gone = false;
  agent->apply_worker_results(code, gone);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("worker error")));
  EXPECT_EQ(agent->last_error, std::nullopt);
  ASSERT_TRUE(agent->retile_at.has_value());
  EXPECT_EQ(*agent->retile_at, at + 40ms);

  // Within the 500 ms window a later result asks for the next retile 40 ms on, too.
  clock.advance(300ms);
  agent->retile_at.reset();
  agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
  answer(executed(cycle()));
  agent->tick();
  EXPECT_TRUE(agent->quick_retile_until.has_value());
  clock.advance(300ms);
  agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
  answer(executed(cycle()));
  agent->tick();
  EXPECT_FALSE(agent->quick_retile_until.has_value());
}

TEST_F(AgentTest, WorkerErrorsAreLoggedOncePerText) {
  go_automatic();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    agent->dispatch.set_state(dispatch::Busy{false, dispatch::Then::Nothing, false});
    answer(executed(std::unexpected(std::string("window is gone"))));
    agent->tick();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("worker error: window is gone"), log.rfind("worker error: window is gone"));
  EXPECT_THAT(log, HasSubstr("worker error: window is gone"));
}

TEST_F(AgentTest, QuitRestoresEveryWindowRetriesFailuresAndThenQuits) {
  go_automatic();
  ASSERT_TRUE(agent->send_retile());  // a retile in flight
  commands();
  send(Action::Quit{});
  EXPECT_EQ(agent->tick(), TICK_CONTINUE);
  EXPECT_EQ(status_line(), "Restoring windows...");
  EXPECT_EQ(agent->exit, ExitIntent::Quitting);
  EXPECT_TRUE(commands().empty()) << "the restore waits for the retile";
  auto status = base::json::parse(agent->status_json());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["mode"], "quitting");
  EXPECT_EQ((*status)["busy"], true);

  // The retile ends; the restore goes out in the same tick.
  answer(executed(cycle()));
  EXPECT_EQ(agent->tick(), TICK_CONTINUE);
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_restore(sent[0]));

  // Two windows refuse; the exit waits and the restore is sent again a second later.
  answer(WorkerResult::Restored{2, std::nullopt});
  EXPECT_EQ(agent->tick(), TICK_CONTINUE);
  EXPECT_EQ(status_line(), "Restoring windows · 2 failed");
  clock.advance(900ms);
  agent->tick();
  EXPECT_TRUE(commands().empty());
  clock.advance(100ms);
  agent->tick();
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_restore(sent[0]));

  // Every window back: the worker is stopped and the tick asks the host to quit.
  answer(WorkerResult::Restored{0, std::nullopt});
  worker_results.reset();  // the worker ends after Stop
  EXPECT_EQ(agent->tick(), TICK_QUIT);
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].get_if<WorkerCommand::Stop>());
}

TEST_F(AgentTest, TerminateRequestAnswersAppKitOnceWindowsAreBack) {
  go_automatic();
  send(Action::TerminateRequest{});
  agent->tick();
  EXPECT_EQ(status_line(), "Terminating · restoring windows...");
  ASSERT_TRUE(is_restore(commands().at(0)));
  answer(WorkerResult::Restored{0, std::nullopt});
  worker_results.reset();
  EXPECT_EQ(agent->tick(), TICK_TERMINATE);
}

TEST_F(AgentTest, AnExitThatCannotRestoreIsBlocked) {
  go_automatic();
  worker_commands.reset();  // the worker is gone; the restore cannot be sent
  send(Action::Quit{});
  agent->tick();
  EXPECT_EQ(agent->exit, std::nullopt);
  EXPECT_EQ(agent->last_error, "Exit blocked because window restoration is unavailable");
}

TEST_F(AgentTest, AWorkerThatEndsLeavesTheAgentPausedOnEveryTick) {
  go_automatic();
  worker_results.reset();
  agent->tick();
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->dispatch.stopped());
  EXPECT_EQ(status_line(), "Worker stopped unexpectedly");
  // Another error in between is overwritten again on the next tick.
  status_item::set_status("something else");
  agent->tick();
  EXPECT_EQ(status_line(), "Worker stopped unexpectedly");
  // Resuming cannot work any more.
  send(Action::ToggleAutomatic{});
  agent->tick();
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(status_line(), "Paused · worker unavailable");
}

TEST_F(AgentTest, BuiltInDisplayOnlyPausesOnTheSecondCheckAndResumesWithAnExternalOne) {
  desktop.unplug_display(1);
  desktop.plug_display(display(1, true));
  agent->pause_on_builtin_display = true;
  go_automatic();  // a manual resume remembers this topology...
  agent->manual_resume_topology.reset();  // ...which this test forgets
  agent->recheck_displays = true;
  agent->tick();
  EXPECT_TRUE(agent->automatic);
  EXPECT_EQ(agent->builtin_only_checks, 1);
  clock.advance(499ms);
  agent->tick();
  EXPECT_TRUE(agent->automatic) << "checks are 500 ms apart";
  clock.advance(1ms);
  agent->tick();
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->paused_for_builtin_display);
  auto news = ui->take_news();
  ASSERT_TRUE(news.toast.has_value());
  EXPECT_EQ(news.toast->text, "Tiling paused — built-in display");
  EXPECT_TRUE(news.toast->paused);

  // An external display alone does not resume while the restore runs.
  desktop.plug_display(display(2, false, 1440));
  clock.advance(500ms);
  agent->tick();
  EXPECT_FALSE(agent->automatic);
  answer(WorkerResult::Restored{0, std::nullopt});
  clock.advance(500ms);
  agent->tick();
  EXPECT_TRUE(agent->automatic);
  EXPECT_FALSE(agent->paused_for_builtin_display);
  news = ui->take_news();
  ASSERT_TRUE(news.toast.has_value());
  EXPECT_EQ(news.toast->text, "Tiling resumed — external display");
}

TEST_F(AgentTest, AManualResumeOnTheBuiltInDisplayIsNotPausedAgain) {
  desktop.unplug_display(1);
  desktop.plug_display(display(1, true));
  agent->pause_on_builtin_display = true;
  go_automatic();
  EXPECT_EQ(agent->manual_resume_topology, (Topology{1, 0}));
  for (int i = 0; i < 4; ++i) {
    clock.advance(500ms);
    agent->tick();
  }
  EXPECT_TRUE(agent->automatic);
}

TEST_F(AgentTest, WindowChangesWaitForThePointerCheckAfterAFrontmostChange) {
  go_automatic();
  clock.advance(100ms);
  agent->tick();
  EXPECT_TRUE(commands().empty()) << "nothing is due yet";

  sim::AppSpec app;
  app.pid = 40;
  app.bundle_id = "com.example.editor";
  app.name = "Editor";
  app.launch_date = 1000.0;
  desktop.launch(app);
  desktop.activate(40);
  agent->event_flags().activated.store(true);
  agent->event_flags().dirty.store(true);
  agent->tick();  // sees the new frontmost application
  EXPECT_TRUE(agent->pointer_check_at.has_value());
  EXPECT_TRUE(commands().empty()) << "window changes wait for the pointer";
  clock.advance(50ms);
  agent->tick();  // the pointer check passes and asks for a retile
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_retile(sent[0]));
}

TEST_F(AgentTest, RetilesFollowTheCadenceAndASpaceChange) {
  go_automatic();
  agent->retile_sent_at = clock.now();
  agent->last_activity_at = clock.now();
  clock.advance(999ms);
  agent->tick();
  EXPECT_TRUE(commands().empty());
  clock.advance(1ms);
  agent->tick();
  ASSERT_EQ(commands().size(), 1u) << "a retile every second while active";
  agent->dispatch.set_state(dispatch::Idle{});

  // After five quiet seconds the period is five seconds.
  clock.advance(5s);
  agent->tick();
  ASSERT_EQ(commands().size(), 1u);
  agent->dispatch.set_state(dispatch::Idle{});
  clock.advance(4s);
  agent->tick();
  EXPECT_TRUE(commands().empty());

  // A Space change asks for a retile 700 ms later.
  macos::spaces::PENDING.store(true);
  agent->tick();
  ASSERT_TRUE(agent->retile_at.has_value());
  EXPECT_EQ(*agent->retile_at, clock.now() + 700ms);
}

// A minute of 25 ms ticks with nothing happening: the retiles come back unchanged, and
// neither the item's drawing nor its text is built again.
TEST_F(AgentTest, AnIdleMinuteRebuildsNothingOfTheStatusItem) {
  go_automatic();
  CycleStatus idle = cycle(0);
  idle.layouts = {status_item::WorkspaceLayout{.label = "1", .tiles = {{{0, 0, 5, 10}, {5, 0, 5, 10}}}}};
  idle.workspace_menu = {status_item::DisplayWorkspaces{"Display 1", {{ws(1), true, {100, 101}}, {ws(2), false, {}}}}};
  agent->dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
  answer(executed(idle));
  agent->tick();
  status_item::TextMirror mirror;
  ASSERT_TRUE(mirror.changed().has_value());

  const auto& button = *status_item::controller()->button;
  const int titles = button.title_sets, images = button.image_sets, alphas = button.alpha_sets;
  const std::uint64_t revision = status_item::revision();
  int retiles = 0;
  for (int tick = 0; tick < 2400; ++tick) {
    clock.advance(25ms);
    for (const auto& command : commands()) {
      ASSERT_TRUE(is_retile(command));
      ++retiles;
      answer(executed(idle));
    }
    agent->tick();
    EXPECT_FALSE(mirror.changed().has_value());
  }
  EXPECT_GE(retiles, 11) << "a retile every 5 s while idle";
  EXPECT_EQ(mirror.formatted(), 1u);
  EXPECT_EQ(status_item::revision(), revision);
  EXPECT_EQ(button.title_sets, titles);
  EXPECT_EQ(button.image_sets, images);
  EXPECT_EQ(button.alpha_sets, alphas);

  // Something shown changes: one new line.
  idle.workspace_menu[0].workspaces[1].apps = {102};
  clock.advance(5s);
  agent->tick();
  for (const auto& command : commands()) {
    if (is_retile(command)) answer(executed(idle));
  }
  agent->tick();
  auto text = mirror.changed();
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT(*text, HasSubstr("2[102]"));
  EXPECT_EQ(mirror.formatted(), 2u);
}

// The host's loop on virtual time: tick, then sleep to the agent's next instant (at least
// one period later). Over an idle minute the agent wakes about once a second, yet its
// periodic reads and the 5 s retiles still happen, and a Space change in the middle still
// brings its second retile 700 ms later.
TEST_F(AgentTest, AnIdleMinuteWakesOnlyForItsOwnDeadlines) {
  go_automatic();
  const base::Instant start = clock.now();
  int ticks = 0, retiles = 0;
  std::optional<base::Instant> space_changed_at;
  std::vector<base::Duration> retiles_after_change;
  while (clock.now() < start + 60s) {
    const base::Instant began = clock.now();
    agent->tick();
    ++ticks;
    // A result is news: its send wakes the loop, so the next tick comes one period later.
    bool news = false;
    for (const auto& command : commands()) {
      ASSERT_TRUE(is_retile(command));
      ++retiles;
      if (space_changed_at) retiles_after_change.push_back(clock.now().saturating_since(*space_changed_at));
      answer(executed(cycle()));
      news = true;
    }
    if (!space_changed_at && clock.now() >= start + 30s + 200ms) {
      macos::spaces::PENDING.store(true);
      space_changed_at = clock.now();
      news = true;
    }
    const base::Instant next = news ? began + TICK_PERIOD : std::max(agent->next_tick_at(), began + TICK_PERIOD);
    clock.advance(next.saturating_since(clock.now()));
  }
  EXPECT_LE(ticks, 150) << "not one tick every 25 ms";
  EXPECT_GE(retiles, 11) << "a retile every 5 s while idle";
  EXPECT_LE(clock.now().saturating_since(agent->frontmost_checked_at), 2s + TICK_PERIOD);
  EXPECT_LE(clock.now().saturating_since(agent->layout_checked_at), 1s + TICK_PERIOD);
  ASSERT_TRUE(space_changed_at.has_value());
  const bool on_time = std::ranges::any_of(retiles_after_change, [](base::Duration after) {
    return after >= 700ms && after <= 700ms + 3 * TICK_PERIOD;
  });
  EXPECT_TRUE(on_time) << "the retile asked for 700 ms after the change";
}

// A desktop that reports its changes as events is not polled: a reply that left nothing
// failed ends the cadence, and once the last activity is 5 s old an idle minute sends no
// retile and reads no frontmost application, yet a window or display change is retiled at the
// next tick and an activation is read at once.
TEST_F(AgentTest, ADesktopOfEventsIsReadOnlyWhenSomethingHappened) {
  changes_arrive_as_events = true;
  agent.reset();
  make_agent();
  go_automatic();
  const base::Instant activity = clock.now();
  EXPECT_EQ(retiles_until(activity + 6s, activity).size(), 1u)
      << "the start's retile is answered once; the answer left nothing to retry";
  agent->tick();
  const base::Instant start = clock.now();
  const base::Instant read_front_at = agent->frontmost_checked_at;
  int retiles = 0;
  while (clock.now() < start + 60s) {
    const base::Instant began = clock.now();
    agent->tick();
    for (const auto& command : commands()) {
      ASSERT_TRUE(is_retile(command));
      ++retiles;
      answer(executed(cycle()));
    }
    clock.advance(std::max(agent->next_tick_at(), began + TICK_PERIOD).saturating_since(clock.now()));
  }
  EXPECT_EQ(retiles, 0) << "nothing changed, so nothing is read";
  EXPECT_EQ(agent->frontmost_checked_at, read_front_at);
  EXPECT_LE(clock.now().saturating_since(agent->layout_checked_at), 1s + TICK_PERIOD)
      << "the layout is still checked: it reads no window";

  agent->event_flags().dirty.store(true);
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_retile(sent[0]));
  answer(executed(cycle()));
  agent->tick();

  // The screens report a display change: the displays are read again with a retile at once.
  agent->displays_moved->store(true);
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is_retile(sent[0]));
  answer(executed(cycle()));
  agent->tick();

  agent->event_flags().activated.store(true);
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  EXPECT_EQ(agent->frontmost_checked_at, clock.now());
}

// On a desktop of events a reply with failed operations keeps the cadence: the failures are
// retried every second while the activity is fresh, and the first reply without one ends it.
// An action's reply is followed by one retile, which completes what the action left to it.
TEST_F(AgentTest, ADesktopOfEventsRetriesFailedOperationsEverySecondWhileTheActivityIsFresh) {
  changes_arrive_as_events = true;
  agent.reset();
  make_agent();
  go_automatic();
  const base::Instant activity = clock.now();
  const auto retries = retiles_until(activity + 8s, activity, 1);
  ASSERT_GE(retries.size(), 4u) << "a retry a second";
  EXPECT_LT(retries.back(), 6s) << "no retry once the activity is 5 s old";

  // An event, then a reply without failures: the cadence is over.
  agent->event_flags().dirty.store(true);
  EXPECT_EQ(retiles_until(clock.now() + 5s, clock.now()).size(), 1u);

  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::ToggleFloat{})));
  agent->tick();
  ASSERT_EQ(commands().size(), 1u);
  answer(executed(cycle()));
  const auto after_action = retiles_until(clock.now() + 5s, clock.now());
  ASSERT_EQ(after_action.size(), 1u) << "one retile after the action, none after its clean reply";
  EXPECT_LE(after_action[0], 1s + TICK_PERIOD);
}

// A switch finishes its own work: on a desktop of events its clean reply is followed by no
// retile, and what it left to the cycle (a window whose application answered late) it asks
// for by its reply's retry time, when exactly one retile goes.
TEST_F(AgentTest, ADesktopOfEventsRetilesAfterASwitchOnlyWhatTheSwitchLeft) {
  changes_arrive_as_events = true;
  agent.reset();
  make_agent();
  go_automatic();
  ASSERT_EQ(retiles_until(clock.now() + 6s, clock.now()).size(), 1u) << "the start's retile only";
  auto switch_answered = [&](std::optional<base::Duration> retry_after) {
    agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Switch{ws(2)})));
    agent->tick();
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(is_retile(sent[0]));
    CycleStatus status = cycle();
    if (retry_after) status.retry_at = clock.now() + *retry_after;
    answer(executed(status));
  };
  switch_answered(std::nullopt);
  EXPECT_TRUE(retiles_until(clock.now() + 6s, clock.now()).empty()) << "a clean switch left nothing to retile";

  switch_answered(1s);
  const auto left = retiles_until(clock.now() + 6s, clock.now());
  ASSERT_EQ(left.size(), 1u) << "what the switch left is retiled once";
  EXPECT_GE(left[0], 1s);
  EXPECT_LE(left[0], 1s + 2 * TICK_PERIOD);
}

// Monitors set by hand change without a notice: on a desktop of events the displays alone are
// read once a second while the activity is fresh, and only a change sends a retile.
TEST_F(AgentTest, ADesktopOfEventsRetilesADisplayChangeSeenWhileTheActivityIsFresh) {
  changes_arrive_as_events = true;
  agent.reset();
  make_agent();
  go_automatic();
  const base::Instant activity = clock.now();
  ASSERT_EQ(retiles_until(activity + 2s, activity).size(), 1u) << "the start's retile only";
  desktop.set_display_frames(1, {0, 0, 1600, 900}, {0, 0, 1600, 875});
  const auto seen = retiles_until(activity + 4s, activity);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LE(seen[0], 3s + TICK_PERIOD) << "read within a second of the change";
  // At rest the displays are not read: a change then waits for a notice or other news.
  EXPECT_TRUE(retiles_until(activity + 7s, activity).empty());
  desktop.set_display_frames(1, {0, 0, 1440, 900}, {0, 0, 1440, 875});
  EXPECT_TRUE(retiles_until(activity + 20s, activity).empty());
}

// Where the keyboard and the probe report their news as it happens, an idle minute wakes the
// loop not once: the layout is checked after the keyboard said it changed, and the probe
// channel is drained when a probe came.
TEST_F(AgentTest, AtRestOnADesktopOfEventsNothingIsLookedAtUntilItIsReported) {
  auto changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  changes_arrive_as_events = true;
  layout_changes = [changes] { return changes->load(); };
  agent.reset();
  make_agent();
  go_automatic();
  // The first activity's cadence runs out.
  while (clock.now() < agent->last_activity_at + 6s) {
    agent->tick();
    for (std::size_t n = commands().size(); n > 0; --n) answer(executed(cycle()));
    clock.advance(TICK_PERIOD);
  }
  agent->tick();
  const base::Instant start = clock.now();
  const base::Instant layout_at = agent->layout_checked_at, probes_at = agent->probes_checked_at;
  int ticks = 0;
  while (clock.now() < start + 60s) {
    const base::Instant due = agent->next_tick_at();
    if (due >= start + 60s) break;
    clock.advance(std::max(due, clock.now() + TICK_PERIOD).saturating_since(clock.now()));
    agent->tick();
    ++ticks;
    EXPECT_TRUE(commands().empty());
  }
  EXPECT_EQ(ticks, 0) << "a tick at rest";
  EXPECT_EQ(agent->layout_checked_at, layout_at);
  EXPECT_EQ(agent->probes_checked_at, probes_at);
  clock.advance(60s);

  // The keyboard says its layout changed: the check is due at once.
  changes->fetch_add(1);
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  EXPECT_EQ(agent->layout_checked_at, clock.now());
  EXPECT_GT(agent->next_tick_at(), clock.now() + 1s) << "one change, one check";

  // A probe arrives: it is applied at once.
  probe::Probe news;
  news.config_modified = probe::FileTime(42);
  news.hud = 0;
  ASSERT_TRUE(probe_tx->send(news).has_value());
  EXPECT_EQ(agent->next_tick_at(), clock.now());
  agent->tick();
  EXPECT_EQ(agent->probes_checked_at, clock.now());
  EXPECT_FALSE(agent->hud);
  EXPECT_GT(agent->next_tick_at(), clock.now() + 1s);
}

// The worker answers a retile that ended as the one before quietly: the loop wakes for it
// only while work of the main thread waits on it. A switch that comes during the retile is
// still sent the moment the retile is answered, whichever of the two comes first.
TEST_F(AgentTest, AQuietReplyWakesTheLoopOnlyForWorkThatWaitsOnIt) {
  enum class Switch { None, BeforeTheReply, AfterTheReply, AsTheReplyCame };
  struct Case {
    const char* name;
    Switch when;
    bool reply_wakes;
  };
  const Case cases[] = {
      {"nothing waits", Switch::None, false},
      {"a switch queued during the retile", Switch::BeforeTheReply, true},
      {"a switch after the reply", Switch::AfterTheReply, false},
      // Queued by a tick that had already read its results when the reply came.
      {"a switch queued as the reply came", Switch::AsTheReplyCame, false},
  };
  const auto is_switch = [](const WorkerCommand& command) {
    const auto* run = command.get_if<WorkerCommand::Run>();
    return run && run->action.get_if<WorkerAction::Switch>();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent.reset();
    make_agent();
    go_automatic();
    macos::spaces::PENDING.store(false);
    agent->event_flags().dirty.store(false);
    agent->tick();
    // An idle agent's retile goes out in its periodic round.
    agent->last_activity_at = clock.now() - 10s;
    agent->retile_sent_at = clock.now() - 5s;
    agent->tick();
    auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(is_retile(sent[0]));
    const auto queue_switch = [&] {
      send(Action::Worker{WorkerAction::Switch{ws(2)}});
      agent->tick();
    };
    if (c.when == Switch::BeforeTheReply) {
      queue_switch();
      EXPECT_TRUE(commands().empty()) << "the worker is busy";
    }
    const base::Instant before_reply = agent->next_tick_at();  // the host asks before it sleeps
    const auto wakes = platform::main_loop::wakes();
    ASSERT_TRUE(worker_results->send_quietly(executed(cycle())).has_value());
    EXPECT_EQ(platform::main_loop::wakes() != wakes, c.reply_wakes);
    if (c.when == Switch::None) {
      EXPECT_EQ(agent->next_tick_at(), before_reply) << "the reply waits for the next periodic round";
      clock.advance(agent->next_tick_at().saturating_since(clock.now()));
      agent->tick();
      EXPECT_TRUE(agent->dispatch.idle()) << "read in the next round";
      continue;
    }
    if (c.when == Switch::AfterTheReply) {
      queue_switch();
    } else if (c.when == Switch::AsTheReplyCame) {
      agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Switch{ws(2)})));
      const auto queued = platform::main_loop::wakes();
      EXPECT_EQ(agent->next_tick_at(), clock.now()) << "the reply is read at once";
      EXPECT_NE(platform::main_loop::wakes(), queued) << "and the loop hears of it";
      agent->tick();
    } else {
      agent->tick();
    }
    sent = commands();
    ASSERT_EQ(sent.size(), 1u) << "the switch goes out at once";
    EXPECT_TRUE(is_switch(sent[0]));
  }
}

// A held HUD over an idle minute: the worker answers each retile quietly, and the loop
// wakes once a second for its periodic reads and for nothing else.
TEST_F(AgentTest, QuietRepliesLeaveAnIdleMinuteOneWakeASecond) {
  go_automatic();
  agent->last_activity_at = clock.now() - 10s;
  const base::Instant start = clock.now();
  int ticks = 0, retiles = 0;
  while (clock.now() < start + 60s) {
    agent->tick();
    ++ticks;
    const auto wakes = platform::main_loop::wakes();
    for (const auto& command : commands()) {
      ASSERT_TRUE(is_retile(command));
      ++retiles;
      (void)agent->next_tick_at();
      ASSERT_TRUE(worker_results->send_quietly(executed(cycle())).has_value());
    }
    const bool news = platform::main_loop::wakes() != wakes;
    const base::Instant began = clock.now();
    const base::Instant next = news ? began + TICK_PERIOD : std::max(agent->next_tick_at(), began + TICK_PERIOD);
    clock.advance(next.saturating_since(clock.now()));
  }
  EXPECT_GE(retiles, 10) << "a retile every 5 s or so while idle";
  EXPECT_LE(ticks, 61) << "once a second";
}

// Periodic checks armed at different moments (an activation re-arms the frontmost read, a
// switch the retiles) fall into step within a few seconds: an idle agent then wakes once a
// second and for each retile's result, and every check keeps its own period.
TEST_F(AgentTest, PeriodicChecksArmedApartFallIntoStep) {
  struct Case {
    const char* name;
    base::Duration frontmost, probes, retile;  // how much earlier than the layout read each was armed
  };
  const Case cases[] = {
      {"in step", 0ms, 0ms, 0ms},
      {"a little apart", 200ms, 300ms, 100ms},
      {"half a second apart", 500ms, 500ms, 500ms},
      {"far apart", 1400ms, 700ms, 2800ms},
      {"just short of the next round", 900ms, 950ms, 4900ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent.reset();
    make_agent();
    go_automatic();
    agent->tick();
    for (const auto& command : commands())
      if (is_retile(command)) answer(executed(cycle()));
    agent->tick();
    macos::spaces::PENDING.store(false);
    agent->event_flags().dirty.store(false);
    const base::Instant start = clock.now();
    agent->layout_checked_at = start;
    agent->frontmost_checked_at = start - c.frontmost;
    agent->probes_checked_at = start - c.probes;
    agent->retile_sent_at = start - c.retile;
    agent->last_activity_at = start - 10s;
    int ticks = 0, retiles = 0;
    base::Instant layout_before = agent->layout_checked_at, frontmost_before = agent->frontmost_checked_at;
    base::Duration shortest_layout = 1h, shortest_frontmost = 1h;
    while (clock.now() < start + 20s) {
      const base::Instant began = clock.now();
      const bool counted = began >= start + 10s;
      agent->tick();
      if (counted) ++ticks;
      bool news = false;
      for (const auto& command : commands()) {
        ASSERT_TRUE(is_retile(command));
        if (counted) ++retiles;
        answer(executed(cycle()));
        news = true;
      }
      if (agent->layout_checked_at != layout_before) {
        shortest_layout = std::min(shortest_layout, agent->layout_checked_at.saturating_since(layout_before));
        layout_before = agent->layout_checked_at;
      }
      if (agent->frontmost_checked_at != frontmost_before) {
        if (began > start)
          shortest_frontmost = std::min(shortest_frontmost, agent->frontmost_checked_at.saturating_since(frontmost_before));
        frontmost_before = agent->frontmost_checked_at;
      }
      const base::Instant next = news ? began + TICK_PERIOD : std::max(agent->next_tick_at(), began + TICK_PERIOD);
      clock.advance(next.saturating_since(clock.now()));
    }
    EXPECT_EQ(retiles, 2) << "a retile every 5 s while idle";
    EXPECT_LE(ticks, 10 + retiles) << "one wake a second and one for each retile's result";
    EXPECT_GE(shortest_layout, 500ms);
    EXPECT_GE(shortest_frontmost, 1500ms);
    EXPECT_LE(clock.now().saturating_since(agent->layout_checked_at), 1s + TICK_PERIOD);
    EXPECT_LE(clock.now().saturating_since(agent->frontmost_checked_at), 2s + TICK_PERIOD);
    macos::spaces::PENDING.store(false);
  }
}

// What the next tick waits for, one state at a time, on a tiling agent that has just ticked
// with every periodic read done.
TEST_F(AgentTest, TheNextTickComesWhenItsEarliestItemIsDue) {
  struct Case {
    const char* name;
    std::function<void(MainThreadAgent&, base::Instant now)> set;
    base::Duration expected;  // after now
  };
  const Case cases[] = {
      {"nothing but the periodic reads", [](MainThreadAgent&, base::Instant) {}, 1s},
      {"a Space change", [](MainThreadAgent&, base::Instant) { macos::spaces::PENDING.store(true); }, 0ms},
      {"window changes", [](MainThreadAgent& a, base::Instant) { a.event_flags().dirty.store(true); }, 0ms},
      {"an activation", [](MainThreadAgent& a, base::Instant) { a.event_flags().activated.store(true); }, 0ms},
      {"a title change inside the quiet period",
       [](MainThreadAgent& a, base::Instant now) {
         a.event_flags().pending.store(true);
         a.own_dirty_taken_at = now - 200ms;
       },
       300ms},
      {"the pointer check", [](MainThreadAgent& a, base::Instant now) { a.pointer_check_at = now + 50ms; }, 50ms},
      {"a retile asked for", [](MainThreadAgent& a, base::Instant now) { a.retile_at = now + 400ms; }, 400ms},
      {"a key press without its hotkey",
       [](MainThreadAgent& a, base::Instant now) { a.pending_key_press = KeyMark{3, now - 500ms}; }, 250ms},
      {"a held button", [](MainThreadAgent& a, base::Instant) { a.button_was_down = true; }, 0ms},
      {"queued input for a free worker",
       [](MainThreadAgent& a, base::Instant) {
         a.queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
       },
       0ms},
      {"window changes while the worker is busy: its result wakes the loop",
       [](MainThreadAgent& a, base::Instant) {
         a.event_flags().dirty.store(true);
         a.dispatch.set_state(dispatch::Busy{true, dispatch::Then::Nothing, false});
       },
       1s},
      {"a snapshot to publish", [](MainThreadAgent& a, base::Instant) { a.dirty = true; }, 0ms},
      {"the display check of the built-in pause",
       [](MainThreadAgent& a, base::Instant now) {
         a.pause_on_builtin_display = true;
         a.displays_checked_at = now - 100ms;
       },
       400ms},
      {"five quiet seconds slow the retiles",
       [](MainThreadAgent& a, base::Instant now) {
         a.last_activity_at = now - 10s;
         a.retile_sent_at = now;
         a.layout_checked_at = a.frontmost_checked_at = a.probes_checked_at = now + 4s;
       },
       5s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent.reset();
    make_agent();
    go_automatic();
    agent->tick();
    macos::spaces::PENDING.store(false);
    const base::Instant now = clock.now();
    agent->layout_checked_at = agent->frontmost_checked_at = agent->probes_checked_at = now;
    agent->retile_sent_at = agent->last_activity_at = now;
    agent->frontmost_checked_at = now - 1s;  // due with the others
    agent->event_flags().dirty.store(false);
    c.set(*agent, now);
    EXPECT_EQ(agent->next_tick_at().saturating_since(now), c.expected);
    macos::spaces::PENDING.store(false);
  }
}

// A paused agent has no tiling reads: only the probe drain and a restore retry are due.
TEST_F(AgentTest, APausedAgentWaitsForItsRestoreRetry) {
  const base::Instant now = clock.now();
  agent->probes_checked_at = now;
  agent->dirty = false;
  agent->dispatch.set_state(dispatch::RetryRestore{false});
  agent->restore_retry_at = now + 300ms;
  EXPECT_EQ(agent->next_tick_at(), now + 300ms);
  agent->restore_retry_at.reset();
  EXPECT_EQ(agent->next_tick_at(), now + 1s);
}

TEST_F(AgentTest, QueuedInputIsSentOneEntryPerTickWhenTheWorkerIsFree) {
  go_automatic();
  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::ToggleFloat{})));
  agent->cancel->store(true);
  agent->tick();
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<WorkerCommand::Run>()->action, WorkerAction(WorkerAction::Balance{}));
  EXPECT_FALSE(agent->cancel->load()) << "the flag is cleared before a queued input goes out";
  agent->tick();
  EXPECT_TRUE(commands().empty()) << "the worker is busy";
  answer(executed(cycle()));
  agent->tick();
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<WorkerCommand::Run>()->action, WorkerAction(WorkerAction::ToggleFloat{}));
}

TEST_F(AgentTest, TheSixtyFifthQueuedInputIsRefused) {
  go_automatic();
  for (int i = 0; i < 64; ++i) agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
  EXPECT_EQ(agent->last_error, std::nullopt);
  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
  EXPECT_EQ(agent->last_error, "Input queue full; command was not queued");
  EXPECT_EQ(agent->input_queue.size(), 64u);
}

TEST_F(AgentTest, ProbesApplyChangedSettingsAndMarkThePublication) {
  go_automatic();
  ui->take_news();
  probe::Probe news;
  news.config_modified = probe::FileTime(42);
  news.hud = 0;
  news.focus_follows_mouse = 1;
  news.four_finger_swipe = 1;
  ASSERT_TRUE(probe_tx->send(news).has_value());
  clock.advance(1s);
  agent->tick();
  EXPECT_FALSE(agent->hud);
  EXPECT_TRUE(agent->hover_focus);
  EXPECT_TRUE(agent->four_finger_swipe);
  auto taken = ui->take_news();
  EXPECT_TRUE(taken.config_changed);
  ASSERT_TRUE(taken.snapshot.has_value());
  EXPECT_FALSE(taken.snapshot->hud);

  // The same file time again: its settings are dropped.
  news.hud = 1;
  ASSERT_TRUE(probe_tx->send(news).has_value());
  clock.advance(1s);
  agent->tick();
  EXPECT_FALSE(agent->hud);
  EXPECT_FALSE(ui->take_news().config_changed);
}

TEST_F(AgentTest, ALoginStateAwaitingApprovalIsCheckedAgain) {
  probe::Probe news;
  news.login = probe::LoginStatus(login_item::LoginItemStatus::RequiresApproval);
  ASSERT_TRUE(probe_tx->send(news).has_value());
  clock.advance(1s);
  agent->tick();
  EXPECT_TRUE(agent->launch_at_login.get_if<bridge::UiLaunchAtLogin::RequiresApproval>());
  EXPECT_TRUE(poke_rx->try_recv().has_value());
}

TEST_F(AgentTest, AGrantedPermissionResumesTilingOnceSetupIsOver) {
  desktop.set_trusted(false);
  agent->start_automatic(false);
  EXPECT_FALSE(agent->automatic);
  EXPECT_TRUE(agent->resume_pending);
  agent->setup_in_progress = true;
  desktop.set_trusted(true);
  agent->dirty = true;
  agent->tick();
  EXPECT_FALSE(agent->automatic);
  EXPECT_EQ(status_line(), "Setup in progress · tiling starts when you finish");
  send(Action::SetupFinished{});
  agent->tick();
  EXPECT_TRUE(agent->automatic);
}

}  // namespace
}  // namespace velloran::app::app_loop::testing

namespace velloran::app::app_loop::testing {
// The start hands the assembled agent back by value.
static_assert(std::is_move_constructible_v<MainThreadAgent>);
}  // namespace velloran::app::app_loop::testing
