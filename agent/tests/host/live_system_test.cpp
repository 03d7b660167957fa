// The live app's system services on a real X server (an Xvfb of the test's own): the tour gets
// a key tap whose Option presses reach a key monitor once the pump fires, the recorder reads
// the server's layout, and Linux's defaults claim no macOS tiling conflict.
#include <support/x11_prelude.hpp>  // before X11's macros: see there
#include <velloran_agent/host/live_system.hpp>
#include <velloran_agent/onboarding/conflicts.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>

#include <velloran/macos/taps.hpp>

#include <platform/defaults_suite.hpp>
#include <platform/main_queue.hpp>
#include <platform/ui/keys.hpp>

#include <gtest/gtest.h>

// Last: Xlib's macros would rename words of the headers above.
#include <gpu_test/xtest.hpp>

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace host = velloran_agent::host;
namespace onboarding = velloran_agent::onboarding;
namespace recorder = velloran_agent::panes::shortcuts::recorder;
using platform::ui::Code;

// The tour's system as the live app fills it, put back as it was afterwards.
class LiveTour {
 public:
  explicit LiveTour(host::LiveSystem& live) : saved_(onboarding::system()) {
    onboarding::System& tour = onboarding::system();
    tour.window_managers = nullptr;
    host::use_live_system(live, tour);
  }
  ~LiveTour() {
    onboarding::system() = saved_;
    recorder::use_input_sources(nullptr);
  }

 private:
  onboarding::System saved_;
};

TEST(LiveSystem, WithoutADisplayTheTourHasNoTapAndClaimsNoMacosSetting) {
  host::LiveSystem live = host::open_live_system(false);
  EXPECT_FALSE(live.taps);
  EXPECT_FALSE(live.layouts);
  LiveTour tour(live);
  EXPECT_EQ(onboarding::system().taps, nullptr);
  EXPECT_EQ(onboarding::system().input_sources, nullptr);
  EXPECT_EQ(onboarding::system().suites->open(onboarding::conflicts::SUITE), nullptr);
  EXPECT_EQ(onboarding::system().version->version().major, 0);
  EXPECT_TRUE(onboarding::conflicts::current().empty());
  EXPECT_FALSE(onboarding::conflicts::resolve(onboarding::conflicts::Conflict::stage_manager()));
}

TEST(LiveSystem, ThePumpRunsTheMainQueueBeforeEachFiring) {
  std::function<void()> fire;
  host::TimerFactory make = host::draining_main_queue(
      [&](base::Duration, std::function<std::optional<base::Duration>()>, std::function<void()> f) {
        fire = std::move(f);
        return std::unique_ptr<host::Timer>();
      });
  std::vector<std::string> order;
  (void)make(std::chrono::milliseconds(25), nullptr, [&] { order.emplace_back("pump"); });
  platform::main_queue::submit(&order, [](void* o) { static_cast<std::vector<std::string>*>(o)->emplace_back("queued"); });
  ASSERT_TRUE(fire);
  fire();
  EXPECT_EQ(order, (std::vector<std::string>{"queued", "pump"}));
}

using LiveSystemOnX11 = gpu_test::XvfbClient;

TEST_F(LiveSystemOnX11, TheTourHearsOptionChordsAndTheRecorderReadsTheLayout) {
  host::LiveSystem live = host::open_live_system(true);
  ASSERT_TRUE(live.taps);
  ASSERT_TRUE(live.layouts);
  LiveTour tour(live);
  ASSERT_EQ(onboarding::system().taps, live.taps.get());
  EXPECT_TRUE(onboarding::conflicts::current().empty());

  // The key monitor the try-it step installs: Option+2 reaches it once the pump fires; the
  // plain 3 and the repeat of the 2 do not.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> heard;
  auto monitor = velloran::macos::keys::KeyMonitor::install(
      *onboarding::system().taps, [&](std::uint32_t code, std::uint32_t mods) { heard.emplace_back(code, mods); });
  ASSERT_TRUE(monitor) << monitor.error();
  std::function<void()> fire;
  host::TimerFactory make = host::draining_main_queue(
      [&](base::Duration, std::function<std::optional<base::Duration>()>, std::function<void()> f) {
        fire = std::move(f);
        return std::unique_ptr<host::Timer>();
      });
  (void)make(std::chrono::milliseconds(25), nullptr, [] {});
  key(XK_3, true);
  key(XK_3, false);
  key(XK_Alt_L, true);
  key(XK_2, true);
  key(XK_2, true);
  key(XK_2, false);
  key(XK_Alt_L, false);
  XSync(d_, False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (heard.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fire();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fire();
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x13, 0x800}}));

  // The recorder's keycaps follow the server's layout.
  EXPECT_EQ(recorder::layout_character(static_cast<std::uint8_t>(Code::KeyY)), U'Y');
  const std::string command = "setxkbmap -display " + display_ + " -layout de";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::optional<char32_t> y;
  const auto switched = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    y = recorder::layout_character(static_cast<std::uint8_t>(Code::KeyY));
  } while (y != U'Z' && std::chrono::steady_clock::now() < switched);
  EXPECT_EQ(y, U'Z');
}

}  // namespace
