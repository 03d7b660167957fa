// The tour's welcome page on a screen of the test's own, drawn over the settings window.
#include <support/screen.hpp>

#include <velloran_agent/onboarding/scenes.hpp>
#include <velloran_agent/playground/playground.hpp>

#include <veda/runtime/core.hpp>
#include <veda/window/host/host.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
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

// While the permission is awaited only the pulsing dot moves: once the page has settled, the
// frame clock runs on while no frame is built again, the dot being rewritten in place.
TEST_F(TourWindow, AwaitingThePermissionRewritesOnlyTheDot) {
  using velloran_agent::onboarding::SCENES;
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  const auto* scene = std::ranges::find_if(SCENES, [](const auto& s) { return s.name == "onboarding-permission-waiting"; });
  ASSERT_NE(scene, SCENES.end());
  scene->setup(ui);
  drive(std::move(ui), {}, [](const Drive& w) {
    struct Seen {
      std::uint64_t builds = 0;
      double clock = 0;
      std::size_t cycles = 0;
    };
    const auto look = [&w] {
      std::optional<Seen> seen;
      w.host([&](veda::window::host::Host& h) {
        const auto& core = h.app().rt();
        seen = Seen{core.paint.frame, core.clock, core.paint.keep.cycles.cycles.size()};
      });
      return seen;
    };
    // Two looks half a second of frame clock apart with no build between; the page's own
    // entrance may take a few builds first.
    bool rested = false;
    std::optional<Seen> first = look();
    std::optional<Seen> last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!rested && first && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      last = look();
      if (!last) break;
      if (last->builds != first->builds) {
        first = last;
      } else if (last->clock - first->clock >= 0.5) {
        rested = true;
      }
    }
    ASSERT_TRUE(first && last);
    EXPECT_TRUE(rested) << "a frame was built at clock " << last->clock << " (" << last->builds << " builds)";
    EXPECT_EQ(last->cycles, 1u);
  });
}

}  // namespace tour_screen
