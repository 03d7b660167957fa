// The pump hands the engine the newest saved shortcuts once, and the holds of the moment.
#include <velloran_agent/host/loop_timer.hpp>
#include <velloran_agent/host/pump.hpp>

#include <platform/ui/run_loop.hpp>

#include <veda/host/app/requests.hpp>

#include <memory>

#include <vector>

#include <gtest/gtest.h>

namespace {

namespace host = velloran_agent::host;

struct FakeAgent final : host::PumpAgent {
  std::vector<velloran::shortcuts::Shortcuts> applied;
  std::vector<std::pair<bool, bool>> holds;
  std::uint8_t result = 0;
  void apply_shortcuts(velloran::shortcuts::Shortcuts s) override { applied.push_back(std::move(s)); }
  void hold_hotkeys(bool recording, bool practising) override { holds.emplace_back(recording, practising); }
  std::uint8_t tick() override { return result; }
};

TEST(Pump, OnlyTheNewestSavedSetIsAppliedOnce) {
  FakeAgent agent;
  velloran::shortcuts::Shortcuts first;
  velloran::shortcuts::Shortcuts second;
  second.defaults = false;
  host::shortcuts_saved(first);
  host::shortcuts_saved(second);
  EXPECT_EQ(host::tick_pump(agent, std::nullopt), 0);
  EXPECT_EQ(host::tick_pump(agent, std::nullopt), 0);
  ASSERT_EQ(agent.applied.size(), 1u);
  EXPECT_FALSE(agent.applied[0].defaults);
  agent.result = 2;
  EXPECT_EQ(host::tick_pump(agent, std::nullopt), 2);
}

TEST(Pump, PractisingHoldsOnlyUnderTheSettingsWindow) {
  FakeAgent agent;
  host::PRACTICING_SHORTCUTS = true;
  host::tick_pump(agent, "Velloran");
  host::tick_pump(agent, "Velloran HUD");
  host::tick_pump(agent, std::nullopt);
  host::PRACTICING_SHORTCUTS = false;
  host::RECORDING_SHORTCUT = true;
  host::tick_pump(agent, std::nullopt);
  host::RECORDING_SHORTCUT = false;
  EXPECT_EQ(agent.holds, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}, {false, false}, {true, false}}));
}

// The pump as the timer fires it: the engine's state in its slot, a timer that counts.
struct CountingTimer final : host::Timer {
  int* invalidated;
  explicit CountingTimer(int* n) : invalidated(n) {}
  void invalidate() override { ++*invalidated; }
};

struct Pumped {
  FakeAgent* agent = nullptr;
  int invalidated = 0;
  int answers = 0;
  std::shared_ptr<veda::app::requests::SharedCore> app = std::make_shared<veda::app::requests::SharedCore>();

  explicit Pumped(std::uint8_t result) {
    auto fake = std::make_unique<FakeAgent>();
    fake->result = result;
    agent = fake.get();
    host::PumpState state;
    state.agent = std::move(fake);
    state.app = app;
    state.timer = std::make_unique<CountingTimer>(&invalidated);
    state.answer_termination = [this] { ++answers; };
    host::PUMP.put(std::move(state));
  }
  ~Pumped() { (void)host::PUMP.take(); }
};

TEST(Pump, TerminationIsAnsweredOnceAndStopsTheTimer) {
  Pumped pumped(2);
  host::tick_pump();
  host::tick_pump();
  EXPECT_EQ(pumped.answers, 1);
  EXPECT_EQ(pumped.invalidated, 1);
  EXPECT_TRUE(host::PUMP.empty());
  EXPECT_FALSE(pumped.app->quitting.load());
}

TEST(Pump, QuitStopsTheTimerAndAsksTheAppToQuit) {
  Pumped pumped(1);
  host::tick_pump();
  EXPECT_EQ(pumped.invalidated, 1);
  EXPECT_EQ(pumped.answers, 0);
  EXPECT_TRUE(pumped.app->quitting.load());
  EXPECT_TRUE(host::PUMP.empty());
}

TEST(Pump, FiringsCarryTheNewestSetAndTheKeyWindowsHold) {
  Pumped pumped(0);
  velloran::shortcuts::Shortcuts first;
  velloran::shortcuts::Shortcuts second;
  second.defaults = false;
  host::shortcuts_saved(first);
  host::shortcuts_saved(second);
  host::PRACTICING_SHORTCUTS = true;
  host::KEY_WINDOW_TITLE = "Velloran";
  host::tick_pump();
  host::KEY_WINDOW_TITLE = "Velloran HUD";
  host::tick_pump();
  host::PRACTICING_SHORTCUTS = false;
  host::KEY_WINDOW_TITLE.reset();
  ASSERT_EQ(pumped.agent->applied.size(), 1u);
  EXPECT_FALSE(pumped.agent->applied[0].defaults);
  EXPECT_EQ(pumped.agent->holds, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
  EXPECT_EQ(pumped.invalidated, 0);
}

TEST(Pump, AFiringWithoutAnEngineDropsTheWaitingSet) {
  host::shortcuts_saved(velloran::shortcuts::Shortcuts{});
  host::tick_pump();
  EXPECT_FALSE(host::take_saved_shortcuts());
}

// The pump's timer on the main run loop: it fires at once, then holds until the engine's own
// deadline unless news woke the loop, and never sooner than a period after its last firing.
TEST(Pump, TheLoopTimerWaitsForTheEngineOrForNews) {
  namespace run_loop = platform::ui::run_loop;
  using std::chrono::milliseconds;
  int fired = 0;
  base::Duration due = std::chrono::hours(1);
  auto timer = host::loop_timer(
      host::PUMP_PERIOD, [&] { return std::optional(due); }, [&] { ++fired; });
  const base::Instant t0{7'000'000'000};
  const auto at = [&](int ms) {
    (void)run_loop::fire_due(t0 + milliseconds(ms));
    return fired;
  };
  EXPECT_EQ(at(0), 1);
  EXPECT_EQ(at(30), 1) << "the engine is not due";
  run_loop::news();
  EXPECT_EQ(at(31), 2);
  due = base::Duration(0);
  EXPECT_EQ(at(40), 2) << "a period after the last firing";
  EXPECT_EQ(at(56), 3);
  timer->invalidate();
  EXPECT_EQ(at(200), 3);
  EXPECT_EQ(run_loop::next_firing(t0), std::nullopt);
}

TEST(PumpDeathTest, BorrowingASlotTwiceStops) {
  EXPECT_DEATH(host::STARTUP_ERROR.with([](std::optional<std::string>&) { (void)host::STARTUP_ERROR.take(); }),
               "borrowed twice");
}

}  // namespace
