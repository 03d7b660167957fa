// A panel on the simulated panel server: shown and hidden with fades, prewarmed, and tracking
// the pointer through its regions, monitors and hold.
#include <veda/host/platform/macos/panel.hpp>
#include <veda/host/platform/macos/pointer.hpp>

#include <platform/ui/sim.hpp>
#include <platform/ui/sim_panel.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace mac = veda::platform::macos;
using mac::pointer::Input;

class PanelFixture : public testing::Test {
 protected:
  PanelFixture() {
    platform::screens::Screen s;
    s.frame = {0, 0, 1000, 1000};
    s.visible_frame = s.frame;
    s.display_number = 1;
    s.backing_scale = 2;
    server.set_screens({s});
    platform::ui::WindowAttributes a;
    a.title = "HUD";
    a.inner_size = {200, 100};
    shell = *loop.create_window(a);
    mac::pointer::trace_sink() = [this](const std::string& line) { traces.push_back(line); };
    saved_trace = mac::pointer::trace_on();
    mac::pointer::trace_on() = true;
  }
  ~PanelFixture() override {
    mac::pointer::trace_sink() = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    mac::pointer::trace_on() = saved_trace;
  }

  mac::Panel adopt(Input input, bool prepare_early = false) {
    mac::PanelOptions o;
    o.input = input;
    o.prepare_early = prepare_early;
    auto p = mac::Panel::adopt_kind(server, shell, false, o, waker, false, 200, 100);
    EXPECT_TRUE(p);
    return std::move(*p);
  }
  platform::ui::sim::SimPanel& sim(const mac::Panel& p) {
    return *server.panel(p.native()->window_number());
  }
  int flips() const {
    int n = 0;
    for (const auto& t : traces) n += t.starts_with("overlay-input source=flip ") ? 1 : 0;
    return n;
  }

  platform::ui::sim::SimLoop loop;
  platform::ui::sim::SimPanelServer server{nullptr};
  std::shared_ptr<platform::ui::Window> shell;
  int wakes = 0;
  mac::pointer::Waker waker = std::make_shared<const std::function<void()>>([this] { ++wakes; });
  std::vector<std::string> traces;
  bool saved_trace = false;
};

TEST_F(PanelFixture, AdoptionMakesANonActivatingStatusLevelPanel) {
  auto p = adopt(Input::Legacy, true);
  const auto& s = sim(p).settings();
  EXPECT_EQ(s.style_mask, 0x80u);
  EXPECT_EQ(s.collection_behavior, 0x40151u);
  EXPECT_EQ(s.level, 25);
  EXPECT_FALSE(s.can_become_key);
  EXPECT_EQ(s.alpha, 0) << "prepared early: alpha 0, no animation";
  EXPECT_EQ(s.animation_behavior, 2);
  EXPECT_TRUE(sim(p).ignores_mouse()) << "Legacy, not interactive: click-through";
  EXPECT_EQ(p.pointer()->input, Input::None);
  server.fail_next_panel = "no panel";
  EXPECT_FALSE(mac::Panel::adopt_kind(server, shell, false, {}, nullptr, false, 200, 100));
}

TEST_F(PanelFixture, FadeInThenOutBeforeItEnds) {
  auto p = adopt(Input::None);
  p.show(200ms, base::Instant{0});
  EXPECT_TRUE(sim(p).is_visible());
  EXPECT_EQ(sim(p).alpha(), 0) << "ordered in clear, then faded";
  p.hide(200ms);
  server.run_fades(base::Instant{1'000'000'000});
  EXPECT_FALSE(sim(p).is_visible()) << "the fade-out's completion orders out; the fade-in's is stale";
  EXPECT_TRUE(std::holds_alternative<mac::presence::Hidden>(p.presence()->presence.phase));
}

TEST_F(PanelFixture, PrewarmOrdersAHiddenPanelInAndOutAgain) {
  auto p = adopt(Input::None);
  {
    auto token = p.prewarm();
    EXPECT_TRUE(sim(p).is_visible());
    EXPECT_EQ(sim(p).alpha(), 0);
    EXPECT_TRUE(p.presence()->presence.presume_visible);
  }
  EXPECT_FALSE(sim(p).is_visible());
  EXPECT_FALSE(p.presence()->presence.presume_visible);
}

TEST_F(PanelFixture, CaptureExclusionOnlyWhileShown) {
  auto p = adopt(Input::None);
  p.set_capture_exclusion(true);
  EXPECT_EQ(sim(p).sharing_type(), 1) << "hidden: capturable";
  p.show({}, base::Instant{0});
  EXPECT_EQ(sim(p).sharing_type(), 0);
  p.hide({});
  EXPECT_EQ(sim(p).sharing_type(), 1);
}

TEST_F(PanelFixture, RegionsFlipTheMouseWithinOnePoll) {
  auto p = adopt(Input::Regions);
  // The panel sits at (0, 900) with a bottom-left origin: its top-left is (0, 100) from the top.
  sim(p).set_frame({0, 900, 200, 100});
  server.pointer = {500, 500};
  base::Instant now{1'000'000'000};
  p.show({}, now);
  p.set_regions({{10, 10, 50, 50}}, now);
  EXPECT_EQ(server.monitor_count(), 2u);
  EXPECT_EQ(server.masks(), (std::vector<std::uint64_t>{0x80000e6, 0x80000e6}));
  p.observe_pointer(now, true);
  ASSERT_EQ(p.pointer()->poll_deadline(false), now + mac::pointer::POLL_PERIOD);
  EXPECT_TRUE(sim(p).ignores_mouse());
  const int before = flips();
  server.pointer = {20, 980};  // local (20, 20): in the region
  now = now + mac::pointer::POLL_PERIOD;
  p.observe_pointer(now, true);
  EXPECT_FALSE(sim(p).ignores_mouse());
  EXPECT_EQ(flips(), before + 1);
  server.pointer = {60, 980};  // right of the region
  now = now + mac::pointer::POLL_PERIOD;
  p.observe_pointer(now, true);
  EXPECT_TRUE(sim(p).ignores_mouse());
  EXPECT_EQ(flips(), before + 2);
  server.pointer = {50, 980};  // on the region's right edge: outside
  now = now + mac::pointer::POLL_PERIOD;
  p.observe_pointer(now, true);
  EXPECT_TRUE(sim(p).ignores_mouse());
}

// Monitors that report every move leave nothing to poll: a still pointer costs no turns, and a
// move reaches the panel through the monitor's wake.
TEST_F(PanelFixture, MonitorsThatSeeMotionLeaveNothingToPoll) {
  server.see_motion = true;
  auto p = adopt(Input::Regions);
  sim(p).set_frame({0, 900, 200, 100});
  server.pointer = {500, 500};
  base::Instant now{1'000'000'000};
  p.show({}, now);
  p.set_regions({{10, 10, 50, 50}}, now);
  ASSERT_EQ(server.monitor_count(), 2u);
  for (int turn = 0; turn < 3; ++turn) {
    p.observe_pointer(now, true);
    EXPECT_EQ(p.pointer()->poll_deadline(false), std::nullopt) << "turn " << turn;
    now = now + mac::pointer::POLL_PERIOD;
  }
  EXPECT_TRUE(sim(p).ignores_mouse());
  const int woken = wakes;
  server.pointer = {20, 980};  // local (20, 20): in the region
  server.feed(true, {5, 0, {20, 20}});
  EXPECT_GT(wakes, woken);
  p.observe_pointer(now, true);
  EXPECT_FALSE(sim(p).ignores_mouse());
  EXPECT_EQ(p.pointer()->poll_deadline(false), std::nullopt);
  // Without such monitors the same panel polls.
  server.see_motion = false;
  p.observe_pointer(now, true);
  EXPECT_EQ(p.pointer()->poll_deadline(false), now);
}

TEST_F(PanelFixture, AHeldPressKeepsThePanelHitEverywhere) {
  auto p = adopt(Input::Regions);
  sim(p).set_frame({0, 900, 200, 100});
  base::Instant now{1'000'000'000};
  p.show({}, now);
  p.set_regions({{10, 10, 50, 50}}, now);
  server.pointer = {20, 980};
  server.buttons = 1;
  server.feed(false, {1, sim(p).window_number(), {20, 80}});
  server.pointer = {150, 950};  // far outside the region, button still down
  p.observe_pointer(now + 10ms, true);
  EXPECT_TRUE(p.pointer()->captured());
  EXPECT_FALSE(sim(p).ignores_mouse());
}

TEST_F(PanelFixture, AnEmptyRegionListIgnoresTheMouseAndNeverPolls) {
  auto p = adopt(Input::Regions);
  const base::Instant now{1'000'000'000};
  p.show({}, now);
  p.observe_pointer(now, true);
  EXPECT_TRUE(sim(p).ignores_mouse());
  EXPECT_FALSE(p.pointer()->poll_deadline(false));
  p.set_regions({}, now);
  EXPECT_TRUE(traces.empty() || traces.back().find("source=regions") == std::string::npos)
      << "an unchanged list is not traced";
}

TEST(PointerTrace, AnyValueTurnsTracingOn) {
  EXPECT_FALSE(mac::pointer::trace_enabled(nullptr));
  EXPECT_TRUE(mac::pointer::trace_enabled(""));
  EXPECT_TRUE(mac::pointer::trace_enabled("0"));
}

}  // namespace
