// The practice desktop as a person sees it: a real window at scale 2 under an Xvfb of the
// test's own, showing the stage alone with the program's faces, read back at rest in the
// tour's start state and after each of the first three practised chords.
#include <gpu_test/xvfb.hpp>

#include <support/screen_golden.hpp>

#include <velloran_stage/stage.hpp>

#include <base/testing/golden.hpp>
#include <platform/font_finder.hpp>
#include <platform/ui/loop.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <veda/host/app/app.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda_theme_sablecot/theme.hpp>
#include <velloran_apps/apps.hpp>

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The driver and the validation layer stay loaded to the end, so leak reports can name their
// frames (and the suppressions match them).
[[maybe_unused]] void* const stage_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] void* const stage_layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);

namespace stage = velloran_stage;
namespace demo = velloran_stage::demo;
using Image = test_golden::Image;

struct StageApp {
  velloran_apps::Catalog catalog;
  demo::Demo demo;
  int generation = 0;  // which of the test's states this is
};

// What the main thread last built and when it last painted, for the reader thread.
std::atomic<int> built_generation{-1};
std::atomic<std::int64_t> painted_at_ns{0};
std::atomic<int> painted_generation{-1};
std::atomic<int> paints{0};  // of the painted generation

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The window is 928 x 580 pixels; the view asks for twice the scale, so the stage's 464 x 290
// points fill it at two pixels a point.
veda::el::El view(StageApp& app, veda::runtime::cx::CxCore& cx) {
  cx.content_zoom = 2;
  // Springs end within a frame: the pictures are of the stage at rest, and its motion is
  // checked on the fixture's clock.
  cx.time_scale = 1000;
  built_generation.store(app.generation);
  return stage::stage(app.catalog, veda_theme_sablecot::kit(true), app.demo, false, 1 / cx.scale);
}

int worst_channel(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

// Waits until the state of `generation` has been painted at least twice (the change, then its
// springs at rest) and the window has gone quiet, then grabs until two grabs agree.
std::optional<Image> grab_at_rest(::Display* display, ::Window window, int generation) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto quiet_for = [] { return (now_ns() - painted_at_ns.load()) / 1'000'000; };
  const auto rested = [&] {
    if (painted_generation.load() != generation) return false;
    return (paints.load() >= 2 && quiet_for() > 500) || quiet_for() > 8000;
  };
  while (std::chrono::steady_clock::now() < until && !rested())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::optional<Image> last = agent_test::grab_window(display, window);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto again = agent_test::grab_window(display, window);
    if (again && last && worst_channel(*again, *last) == 0) return again;
    last = std::move(again);
  }
  return last;
}

void expect_golden(const std::string& name, const Image& drawn) {
  agent_test::expect_screen(drawn, TEST_DATA_DIR "/stage/" + name);
}

// The program's faces, then DejaVu for the symbols they lack, found through a private
// fontconfig setup rather than the machine's.
struct Faces {
  platform::fonts::FontconfigFinder finder{platform::fonts::FontconfigFinder::Settings{
      "Inter", std::vector<std::string>{FONT_INTER_REGULAR, FONT_DEJAVU_SANS, FONT_DEJAVU_SANS_MONO}}};
  platform::fonts::FontFinder* previous = rivi_rodu::fonts::system_fonts::core_text::use_finder(&finder);
  ~Faces() { rivi_rodu::fonts::system_fonts::core_text::use_finder(previous); }
};

class StageWindow : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "1024x768x24"; }
};

TEST_F(StageWindow, TheStageAtRestInTheStartStateAndAfterThreePresses) {
  Faces faces;
  auto& services = veda::window::host::services();
  const auto saved = services;
  // An after-paint hook only: the frame is painted and drawn as ever.
  services.painter = [](veda::runtime::RuntimeCore&, veda::runtime::driver::AppDriver&) {
    const int built = built_generation.load();
    if (painted_generation.exchange(built) != built) paints.store(0);
    paints.fetch_add(1);
    painted_at_ns.store(now_ns());
    return false;
  };
  // What the tour's presses 0, 1 and 2 leave: workspace 2 shown, workspace 1 again, then the
  // first workspace floated.
  const std::vector<std::pair<std::string, std::function<void(demo::Demo&)>>> states{
      {"stage_start.png", [](demo::Demo&) {}},
      {"stage_press0.png", [](demo::Demo& d) { d.active = 1; d.stage = 1; }},
      {"stage_press1.png", [](demo::Demo& d) { d.active = 0; d.stage = 2; }},
      {"stage_press2.png", [](demo::Demo& d) { d.workspaces[0].mode = demo::Mode::Floated; d.stage = 3; }},
  };
  std::vector<std::optional<Image>> drawn(states.size());
  std::thread reader;

  veda::app::AppSpec<StageApp> spec;
  spec.name = "Practice desktop";
  spec.size = {928, 580};
  spec.state = [] { return StageApp{}; };
  spec.view = view;
  veda::app::App<StageApp> app(std::move(spec));
  const auto handle = app.handle();
  app.on_ready = [&](const veda::window::handle::WindowHandle& window_handle) {
    if (reader.joinable()) return;
    auto window = window_handle.window();
    ASSERT_TRUE(window);
    const auto surface = window->surface_handle();
    ASSERT_FALSE(surface.offscreen());
    const auto xid = static_cast<::Window>(surface.x_window);
    const auto id = static_cast<Uint32>(window->id().value);
    // The loop keeps drawing while this thread changes the state and reads the server.
    reader = std::thread([&, xid, id] {
      ::Display* display = XOpenDisplay(nullptr);
      if (display != nullptr) {
        for (std::size_t i = 0; i < states.size(); ++i) {
          if (i > 0)
            handle.update([change = states[i].second, i](StageApp& a, veda::el::Tx&) {
              change(a.demo);
              a.generation = static_cast<int>(i);
            });
          drawn[i] = grab_at_rest(display, xid, static_cast<int>(i));
        }
        XCloseDisplay(display);
      }
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = id;
      SDL_PushEvent(&close);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (reader.joinable()) reader.join();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  for (std::size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(states[i].first);
    ASSERT_TRUE(drawn[i]);
    EXPECT_EQ(drawn[i]->width, 928u);
    EXPECT_EQ(drawn[i]->height, 580u);
    expect_golden(states[i].first, *drawn[i]);
  }
}

}  // namespace
