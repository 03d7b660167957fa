// The pump hands the engine the newest saved shortcuts once, and the holds of the moment.
#include <velloran_agent/host/pump.hpp>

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

}  // namespace
