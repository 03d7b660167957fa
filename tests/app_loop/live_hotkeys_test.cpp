// Live hotkeys: applying a changed shortcut table with rollback, holding hotkeys while a
// shortcut is recorded, changes saved while paused, and the bounded input queue.
#include "agent_support.hpp"

#include <velloran/app/app_loop/live_shortcuts.hpp>

#include <platform/sim/keyboard.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace velloran::app::app_loop::testing {
namespace {

namespace fs = std::filesystem;
using live_shortcuts::Applied;
using live_shortcuts::Failed;
using live_shortcuts::RolledBack;

shortcuts::Shortcuts table(std::map<std::string, std::string> bindings, bool defaults = true) {
  auto parsed = shortcuts::RawShortcuts{defaults, std::nullopt, std::move(bindings)}.parse();
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? *parsed : shortcuts::Shortcuts{};
}

std::vector<WorkspaceId> ten() {
  std::vector<WorkspaceId> out;
  for (std::uint8_t n = 1; n <= 10; ++n) out.push_back(ws(n));
  return out;
}

bool has(const hotkeys::Hotkeys& h, std::string_view description) {
  for (const auto& r : h.registered())
    if (r.description == description) return true;
  return false;
}

class LiveHotkeysTest : public AgentTest {
 protected:
  sim::KeyboardInputs keyboard;
  void SetUp() override {
    AgentTest::SetUp();
    keyboard.add_source("us", {std::string("com.apple.keylayout.US"), us_layout()});
    keyboard.select("us", "us", "us");
    agent->context.input_sources = &keyboard;
  }
  // Refuses every key the table's plan would register.
  void refuse_all(const shortcuts::Shortcuts& t) {
    auto plan = hotkeys::HotkeyPlan::current(keyboard, ten(), t);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    for (const auto& r : plan->registrations) hotkey_events.refuse(r.key_code, r.modifiers, -9878);
  }
};

TEST_F(LiveHotkeysTest, ApplyWithRollbackAppliesRollsBackOrFails) {
  const auto old_table = table({});
  const auto balance_only = table({{"alt+y", "balance"}}, false);
  const auto unplannable = table({{"alt+y", "switch Q"}}, false);
  enum class Setup { Installed, NotInstalled };
  enum class Fault { None, RefuseNew, FailHandler };
  struct Case {
    const char* name;
    shortcuts::Shortcuts next;
    Setup setup;
    Fault fault;
    std::size_t outcome;  // index into RollbackOutcome
    bool installed_after;
    bool table_changed;
    bool untouched;  // the installed hotkeys were left as they were
  };
  const Case cases[] = {
      {"applied", balance_only, Setup::Installed, Fault::None, 0, true, true, false},
      {"new keys refused", balance_only, Setup::Installed, Fault::RefuseNew, 1, true, false, false},
      {"unplannable with hotkeys", unplannable, Setup::Installed, Fault::None, 1, true, false, true},
      {"unplannable without hotkeys", unplannable, Setup::NotInstalled, Fault::None, 1, true, false, true},
      {"nothing registers", balance_only, Setup::Installed, Fault::FailHandler, 2, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::EventManager events;
    live_shortcuts::HotkeyServices services{keyboard, events};
    shortcuts::Shortcuts current = old_table;
    std::optional<hotkeys::Hotkeys> installed;
    if (c.setup == Setup::Installed) {
      auto plan = hotkeys::HotkeyPlan::current(keyboard, ten(), current);
      ASSERT_TRUE(plan.has_value());
      auto h = hotkeys::Hotkeys::install(events, agent->action_sender, std::move(*plan));
      ASSERT_TRUE(h.has_value()) << h.error();
      installed = std::move(*h);
    }
    if (c.fault == Fault::RefuseNew) {
      auto plan = hotkeys::HotkeyPlan::current(keyboard, ten(), c.next);
      for (const auto& r : plan->registrations) events.refuse(r.key_code, r.modifiers, -9878);
    }
    if (c.fault == Fault::FailHandler) events.fail_install(-50);
    const auto unregistered = events.unregister_calls();
    int cleared = 0;
    auto outcome = live_shortcuts::apply_with_rollback(current, installed, c.next, ten(), agent->action_sender,
                                                       services, [&cleared] { ++cleared; });
    EXPECT_EQ(outcome.index(), c.outcome);
    EXPECT_EQ(installed.has_value(), c.installed_after);
    EXPECT_EQ(current == c.next, c.table_changed);
    EXPECT_EQ(events.unregister_calls() == unregistered, c.untouched);
    if (c.untouched) {
      EXPECT_EQ(cleared, 0);
    }
    if (auto* rolled = std::get_if<RolledBack>(&outcome)) {
      EXPECT_FALSE(rolled->error.empty());
      EXPECT_TRUE(has(*installed, "switch workspace 1"));  // the old table is back
    }
    if (auto* failed = std::get_if<Failed>(&outcome)) {
      EXPECT_TRUE(failed->rollback_error.starts_with("failed to install hotkey handler")) << failed->rollback_error;
      EXPECT_TRUE(failed->error.has_value());
    }
    if (c.outcome == 0) {
      EXPECT_TRUE(has(*installed, "balance layout"));
    }
  }
}

TEST_F(LiveHotkeysTest, ARefusedTableIsReportedAndTilingGoesOn) {
  go_automatic();
  ASSERT_TRUE(agent->hotkeys.has_value());
  const auto next = table({{"alt+y", "balance"}}, false);
  refuse_all(next);
  agent->apply_shortcuts(next);
  EXPECT_TRUE(agent->automatic);
  ASSERT_TRUE(agent->last_error.has_value());
  EXPECT_TRUE(agent->last_error->starts_with("Shortcuts not applied: ")) << *agent->last_error;
  EXPECT_FALSE(agent->shortcuts.differs_from(table({})));
  // The snapshot carries the table in force.
  EXPECT_EQ(agent->snapshot().shortcuts, agent->shortcuts);

  // Saving the same table again clears the error and leaves the hotkeys alone.
  const auto unregistered = hotkey_events.unregister_calls();
  agent->apply_shortcuts(table({}));
  EXPECT_FALSE(agent->last_error.has_value());
  EXPECT_EQ(hotkey_events.unregister_calls(), unregistered);
  EXPECT_TRUE(agent->hotkeys.has_value());
}

TEST_F(LiveHotkeysTest, WhenNeitherTableRegistersTilingPauses) {
  go_automatic();
  hotkey_events.fail_install(-50);
  agent->apply_shortcuts(table({{"alt+y", "balance"}}, false));
  EXPECT_FALSE(agent->automatic);
  EXPECT_FALSE(agent->hotkeys.has_value());
  ASSERT_TRUE(agent->last_error.has_value());
  EXPECT_TRUE(agent->last_error->starts_with("Shortcuts not applied: ")) << *agent->last_error;
  EXPECT_TRUE(status_line().starts_with("Hotkeys unavailable: failed to install hotkey handler")) << status_line();
  EXPECT_TRUE(is_restore(commands().at(0)));
}

TEST_F(LiveHotkeysTest, ATableSavedWhileRecordingIsAppliedWhenRecordingEnds) {
  go_automatic();
  ASSERT_TRUE(agent->hotkeys.has_value());
  agent->hold_hotkeys(true, false);
  EXPECT_FALSE(agent->hotkeys.has_value());
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::Held{}));

  const auto next = table({{"alt+y", "balance"}});
  agent->apply_shortcuts(next);
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::HeldWithChange{next}));
  // Saving the earlier table back cancels the waiting change.
  agent->apply_shortcuts(table({}));
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::Held{}));
  agent->apply_shortcuts(next);

  ::testing::internal::CaptureStderr();
  agent->hold_hotkeys(false, false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::NotHeld{}));
  ASSERT_TRUE(agent->hotkeys.has_value());
  EXPECT_TRUE(has(*agent->hotkeys, "balance layout"));
  EXPECT_EQ(agent->shortcuts, next);
  std::size_t resumed = 0;
  for (std::size_t at = log.find("hotkeys: resumed"); at != std::string::npos; at = log.find("hotkeys: resumed", at + 1))
    ++resumed;
  EXPECT_EQ(resumed, 1u);
  EXPECT_NE(log.find("hotkeys: reloaded"), std::string::npos);
}

TEST_F(LiveHotkeysTest, ARecordingHoldLastsAtMostSixtySeconds) {
  go_automatic();
  agent->hold_hotkeys(true, false);
  EXPECT_FALSE(agent->hotkeys.has_value());
  clock.advance(59s);
  agent->hold_hotkeys(true, false);
  EXPECT_FALSE(agent->hotkeys.has_value());
  clock.advance(1s);
  agent->hold_hotkeys(true, false);
  EXPECT_TRUE(agent->hotkeys.has_value());
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::NotHeld{}));
  // Practising still holds past the limit.
  agent->hold_hotkeys(true, true);
  EXPECT_FALSE(agent->hotkeys.has_value());
  // No hold starts while tiling is paused.
  agent->hold_hotkeys(false, false);
  agent->stop_automatic_and_restore(false);
  agent->hold_hotkeys(false, true);
  EXPECT_EQ(agent->hotkey_hold, live_shortcuts::HotkeyHold(live_shortcuts::NotHeld{}));
}

TEST_F(LiveHotkeysTest, AChangeSavedWhilePausedRegistersAtTheNextStart) {
  const auto next = table({{"alt+y", "balance"}});
  ::testing::internal::CaptureStderr();
  agent->apply_shortcuts(next);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hotkeys: shortcuts changed; they register when tiling starts"), std::string::npos);
  EXPECT_EQ(agent->shortcuts, next);
  EXPECT_TRUE(hotkey_events.hotkeys().empty());
  agent->start_automatic(true);
  ASSERT_TRUE(agent->hotkeys.has_value());
  EXPECT_TRUE(has(*agent->hotkeys, "balance layout"));
}

TEST_F(LiveHotkeysTest, AHeldChangeBecomesTheTableWhenTilingPauses) {
  go_automatic();
  agent->hold_hotkeys(false, true);
  const auto next = table({{"alt+y", "balance"}});
  agent->apply_shortcuts(next);
  agent->last_error = "Shortcuts not applied: old";
  agent->stop_automatic_and_restore(false);
  EXPECT_EQ(agent->shortcuts, next);
  EXPECT_FALSE(agent->last_error.has_value());
  EXPECT_FALSE(agent->hotkeys.has_value());
}

TEST_F(LiveHotkeysTest, TheSixtyFifthInputIsRefused) {
  for (int i = 0; i < 64; ++i) agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
  EXPECT_FALSE(agent->last_error.has_value());
  agent->queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Balance{})));
  EXPECT_EQ(agent->last_error, "Input queue full; command was not queued");
  EXPECT_EQ(status_line(), "Input queue full; command was not queued");
}

TEST_F(LiveHotkeysTest, AHotkeyIdentifierPastTheBindingsHasNoBinding) {
  EXPECT_FALSE(agent->hotkey_binding(0).has_value());  // none installed
  go_automatic();
  const auto count = static_cast<std::uint32_t>(agent->hotkeys->registered().size());
  ASSERT_GT(count, 0u);
  auto last = agent->hotkey_binding(count - 1);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->second, agent->hotkeys->registered().back().description);
  EXPECT_FALSE(agent->hotkey_binding(count).has_value());
}

}  // namespace
}  // namespace velloran::app::app_loop::testing
