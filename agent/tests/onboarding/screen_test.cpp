// The tour's welcome page on a screen of the test's own, drawn over the settings window.
#include <support/screen.hpp>

#include <velloran_agent/onboarding/scenes.hpp>
#include <velloran_agent/playground/playground.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tour_screen {

class TourWindow : public agent_test::SettingsScreen {};

TEST_F(TourWindow, TheWelcomePageMatchesItsGolden) {
  using velloran_agent::onboarding::SCENES;
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  const auto* scene = std::ranges::find_if(SCENES, [](const auto& s) { return s.name == "onboarding-welcome"; });
  ASSERT_NE(scene, SCENES.end());
  scene->setup(ui);
  ASSERT_TRUE(ui.tour);
  auto shot = shoot(std::move(ui));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 920u);
  EXPECT_EQ(shot->height, 660u);
  agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/onboarding-welcome.png");
}

}  // namespace tour_screen
