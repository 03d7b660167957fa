// An overlay panel as a person meets it on X11: shown through its handle from another thread,
// drawn on Vulkan into its own X window at the docked rectangle, and hovered from the server
// through its input regions, the pixels read back each time.
#include "x11_prelude.hpp"  // before X11's macros: see there
#include "window_events.hpp"
#include <gpu_test/xvfb.hpp>

#include <veda/host/app/app.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/testkit/painter.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/testkit/test_app_spec.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/host.hpp>

#include <platform/ui/x11_panel.hpp>

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>
#include <fmt/format.h>
#include <gpu/records.hpp>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <gpu_test/compositor.hpp>
#include <gpu_test/x11.hpp>  // X11 macros: after every other header

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Spot {
  bool hovered = false;
};

// A 100 × 50 box 25 points in from the panel's top-left corner, blue, red while hovered; the
// rest of the panel is transparent.
veda::el::El spot_view(Spot& s, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.style.set_padding_all(flexgrid::Dim::length(25));
  veda::el::El box;
  box.style.set_width(flexgrid::Dim::length(100));
  box.style.set_height(flexgrid::Dim::length(50));
  box.visual.background = s.hovered ? zevo_zovi::Color{1, 0, 0, 1} : zevo_zovi::Color{0, 0, 1, 1};
  box = std::move(box).key("spot").on_hover_change<Spot>([](Spot& a, bool in, veda::el::Tx&) { a.hovered = in; });
  root.push_child(std::move(box));
  return root;
}

using window_cases::push_close;

// Two 50 × 50 boxes side by side, 25 points in: the left one blue, red once `red`; the right
// one green always.
struct Pair {
  bool red = false;
};

veda::el::El pair_view(Pair& s, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.style.set_padding_all(flexgrid::Dim::length(25));
  for (const bool changes : {true, false}) {
    veda::el::El box;
    box.style.set_width(flexgrid::Dim::length(50));
    box.style.set_height(flexgrid::Dim::length(50));
    box.visual.background = !changes ? zevo_zovi::Color{0, 1, 0, 1}
                            : s.red  ? zevo_zovi::Color{1, 0, 0, 1}
                                     : zevo_zovi::Color{0, 0, 1, 1};
    root.push_child(std::move(box));
  }
  return root;
}

using Rgb = std::array<int, 3>;

Rgb at(const test_golden::Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

// Grabs the window until `done` holds for a grab or ten seconds pass; the last grab.
std::optional<test_golden::Image> grab_until(::Display* d, ::Window w,
                                             const std::function<bool(const test_golden::Image&)>& done) {
  std::optional<test_golden::Image> last;
  const auto until = Clock::now() + std::chrono::seconds(10);
  do {
    if (auto shot = gpu_test::grab_window(d, w)) {
      last = std::move(shot);
      if (done(*last)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  return last;
}

class RealOverlay : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "640x480x24"; }
  void SetUp() override {
    gpu_test::XvfbWindow::SetUp();
    saved_ = veda::window::host::services();
    veda::window::host::services().painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
      veda::testkit::Painted painted;
      veda::testkit::paint(core.tree, core.scale, painted);
      core.instances = painted.instances;
      return false;
    };
    auto spec = veda::testkit::test_app_spec();
    app_.emplace(std::move(spec));
  }
  void TearDown() override {
    veda::window::host::services() = saved_;
    platform::ui::x11::use_screens(nullptr);
    gpu_test::XvfbWindow::TearDown();
  }

  // A 200 × 100 overlay docked centred 12 points above the bottom of its display.
  template <class T>
  static veda::overlay::OverlayConfig<T> docked_config(std::string title,
                                                       decltype(veda::overlay::OverlayConfig<T>::view) view,
                                                       veda::overlay::DisplayTarget display) {
    veda::overlay::OverlayConfig<T> config;
    config.title = std::move(title);
    config.view = std::move(view);
    config.layout.requested_size = config.layout.size = {200, 100};
    config.layout.margin = 12;
    config.layout.align = 1;
    config.layout.edge = 1;
    config.options.display = std::move(display);
    return config;
  }
  static veda::overlay::DisplayTarget primary() {
    return veda::overlay::DisplayTarget{veda::overlay::DisplayTarget::Primary{}};
  }

  // The spot overlay, docked, its box taking the pointer.
  veda::overlay::OverlayHandle<Spot> add_spot(veda::overlay::DisplayTarget display) {
    auto config = docked_config<Spot>("Spot", spot_view, std::move(display));
    config.options.input = veda::overlay::options::Input::Regions;
    return veda::overlay::add(*app_, std::move(config));
  }

  // Runs the app while `person` acts from its own thread and connection, from the main window's
  // first frame on; the run ends when it returns.
  void run(const std::function<void(::Display*)>& person) {
    std::atomic<Uint32> main_window{0};
    app_->on_ready = [&](const veda::window::handle::WindowHandle& handle) {
      if (auto window = handle.window()) main_window = static_cast<Uint32>(window->id().value);
    };
    std::thread thread([&] {
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (main_window == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::Display* d = XOpenDisplay(nullptr)) {
        person(d);
        XCloseDisplay(d);
      }
      push_close(main_window);
    });
    auto ran = std::move(*app_).args({}).try_run();
    thread.join();
    ASSERT_TRUE(ran) << ran.error();
  }

  // The overlay's X window once it has one, shown through its handle.
  template <class T>
  static std::optional<::Window> show(const veda::overlay::OverlayHandle<T>& overlay) {
    overlay.core().fade_in(std::chrono::milliseconds(0));
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!overlay.core().window_number() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const auto number = overlay.core().window_number()) return static_cast<::Window>(*number);
    return std::nullopt;
  }
  // Waits, within 10 s, until a hidden overlay's window is no longer viewable.
  static void wait_hidden(::Display* d, ::Window w) {
    XWindowAttributes a{};
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  static bool blue_spot(const test_golden::Image& i) { return at(i, 75, 50) == Rgb{0, 0, 255}; }
  // The box of an overlay docked as `add_spot` docks it, in a grab of the 640 x 480 root.
  static bool blue_at_spot(const test_golden::Image& i) { return at(i, 220 + 75, 368 + 50) == Rgb{0, 0, 255}; }

  std::optional<veda::app::App<veda::testkit::TestApp>> app_;
  veda::window::host::Services saved_;
};

// On a CPU adapter the frames reach the window by copy through memory the server shares: the
// first showing puts the whole window, a repaint of the box that box alone, and the window then
// holds exactly what a whole frame would.
TEST_F(RealOverlay, ItDrawsAtItsDockedRectangleAndHoverOverItsRegionRedrawsIt) {
  const auto overlay = add_spot(primary());
  std::optional<test_golden::Image> shown, hovered, left;
  bool docked = false;
  std::uint64_t shown_pixels = 0, hovered_pixels = 0, left_pixels = 0;
  std::string summary;  // "<driver> on <name> (<adapter type>), …"
  const auto& core = overlay.core();
  const auto cpu = fmt::format("({}),", static_cast<int>(gpu::DeviceType::Cpu));  // in the summary
  run([&](::Display* d) {
    XTestFakeMotionEvent(d, -1, 5, 5, CurrentTime);
    XSync(d, False);
    const auto w = show(overlay);
    if (!w) return;
    shown = grab_until(d, *w, blue_spot);
    summary = core.surface_summary().value_or("");
    // All put so far: a frame that repainted nothing may have come since, putting nothing. A
    // put is counted once it returns, which can be after the server showed its pixels.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (summary.find(cpu) != std::string::npos && core.copied_pixels.load() == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shown_pixels = core.copied_pixels.load();
    XWindowAttributes a{};
    XGetWindowAttributes(d, *w, &a);
    // Centred on the 640 × 480 screen, its bottom 12 points above the screen's bottom.
    docked = a.x == 220 && a.y == 480 - 12 - 100 && a.width == 200 && a.height == 100;
    // The showing's exposure may come late on a loaded machine and put the whole window
    // again after the leave: the hover and leave are repeated until a leave is put alone.
    for (int round = 0; round < 5; ++round) {
      XTestFakeMotionEvent(d, -1, 220 + 75, 368 + 50, CurrentTime);
      XSync(d, False);
      hovered = grab_until(d, *w, [](const test_golden::Image& i) { return at(i, 75, 50) == Rgb{255, 0, 0}; });
      hovered_pixels = core.last_copied_pixels.load();
      XTestFakeMotionEvent(d, -1, 5, 5, CurrentTime);
      XSync(d, False);
      left = grab_until(d, *w, blue_spot);
      left_pixels = core.last_copied_pixels.load();
      if (!hovered || !left || left_pixels < 200u * 100u) break;
    }
  });
  ASSERT_TRUE(shown) << "the overlay's window never showed";
  std::filesystem::create_directories(GPU_TEST_OUT_DIR);
  EXPECT_TRUE(test_golden::write_png(GPU_TEST_OUT_DIR "/real_overlay_shown.png", *shown));
  EXPECT_TRUE(docked);
  EXPECT_EQ(at(*shown, 75, 50), (Rgb{0, 0, 255})) << "the box is drawn";
  EXPECT_EQ(at(*shown, 5, 5), (Rgb{0, 0, 0})) << "the rest is cleared to transparent";
  EXPECT_EQ(at(*shown, 24, 50), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(*shown, 125, 50), (Rgb{0, 0, 0})) << "a region's right edge is outside";
  ASSERT_TRUE(hovered);
  EXPECT_TRUE(test_golden::write_png(GPU_TEST_OUT_DIR "/real_overlay_hovered.png", *hovered));
  EXPECT_EQ(at(*hovered, 75, 50), (Rgb{255, 0, 0})) << "the pointer over the region reaches the overlay";
  ASSERT_TRUE(left);
  EXPECT_EQ(at(*left, 75, 50), (Rgb{0, 0, 255})) << "and its leaving too";
  if (summary.find(cpu) != std::string::npos) {
    // An exposure on a loaded machine may have put the whole window again.
    EXPECT_TRUE(shown_pixels > 0 && shown_pixels % (200u * 100u) == 0)
        << "the first showing puts the whole window, not a part: " << shown_pixels;
    // The hover's frame may follow the showing's exposure, which puts the whole again.
    EXPECT_LE(hovered_pixels, 200u * 100u);
    EXPECT_GE(left_pixels, 100u * 50u) << "the leave puts the box and its edges' reach alone";
    EXPECT_LT(left_pixels, 110u * 60u);
  }
  // The parts put over the last frame leave the window as a whole frame draws it.
  const auto whole = [](Rgb box) {
    test_golden::Image out{200, 100, 4, std::vector<std::uint8_t>(200 * 100 * 4, 0)};
    for (std::uint32_t y = 0; y < 100; ++y)
      for (std::uint32_t x = 0; x < 200; ++x) {
        std::uint8_t* p = &out.pixels[(std::size_t{y} * 200 + x) * 4];
        const bool in = x >= 25 && x < 125 && y >= 25 && y < 75;
        p[0] = in ? static_cast<std::uint8_t>(box[0]) : 0, p[1] = in ? static_cast<std::uint8_t>(box[1]) : 0;
        p[2] = in ? static_cast<std::uint8_t>(box[2]) : 0, p[3] = 255;
      }
    return out;
  };
  EXPECT_EQ(hovered->pixels, whole({255, 0, 0}).pixels);
  EXPECT_EQ(left->pixels, whole({0, 0, 255}).pixels);
}

// Two displays side by side in the root, one overlay each: each docks on its own display and
// neither covers the other, so both read back drawn.
TEST_F(RealOverlay, OverlaysOfTwoDisplaysDockOnTheirOwnScreens) {
  const auto screen = [](std::uint32_t number, double x) {
    platform::screens::Screen s;
    s.frame = s.visible_frame = {x, 0, 320, 480};
    s.display_number = number;
    return s;
  };
  platform::ui::x11::use_screens([=] { return std::vector{screen(1, 0), screen(2, 320)}; });
  using Target = veda::overlay::DisplayTarget;
  const auto first = add_spot(Target{Target::Display{1}});
  const auto second = add_spot(Target{Target::Display{2}});
  std::array<std::optional<test_golden::Image>, 2> shots;
  std::array<int, 2> lefts{-1, -1};
  run([&](::Display* d) {
    const std::array<const veda::overlay::OverlayHandle<Spot>*, 2> both{&first, &second};
    for (std::size_t i = 0; i < both.size(); ++i) {
      const auto w = show(*both[i]);
      if (!w) return;
      shots[i] = grab_until(d, *w, blue_spot);
      XWindowAttributes a{};
      XGetWindowAttributes(d, *w, &a);
      lefts[i] = a.x;
    }
  });
  EXPECT_EQ(lefts[0], (320 - 200) / 2);
  EXPECT_EQ(lefts[1], 320 + (320 - 200) / 2);
  for (const auto& shot : shots) {
    ASSERT_TRUE(shot);
    EXPECT_EQ(at(*shot, 75, 50), (Rgb{0, 0, 255}));
  }
}

// Under a compositing manager the overlay's window has the 32-bit visual and its frames reach
// it read back from the GPU: the root, as the manager composes it, shows the desktop through
// the overlay's clear parts and the box drawn over it.
// The bounding shape of a window, as another client reads it.
std::vector<xcb_rectangle_t> window_shape(::Display* d, ::Window w) {
  std::vector<xcb_rectangle_t> out;
  xcb_connection_t* c = xcb_connect(DisplayString(d), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  if (auto* reply = xcb_shape_get_rectangles_reply(
          c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(w), XCB_SHAPE_SK_BOUNDING), nullptr)) {
    const auto* r = xcb_shape_get_rectangles_rectangles(reply);
    out.assign(r, r + xcb_shape_get_rectangles_rectangles_length(reply));
    std::free(reply);
  }
  xcb_disconnect(c);
  return out;
}

// Without a compositing manager the panel keeps the 24-bit visual, where nothing blends its
// clear parts: its window takes the shape of what it draws, the box, and beside the box the
// desktop shows instead of a black panel.
TEST_F(RealOverlay, WithoutACompositingManagerItsWindowTakesTheShapeOfWhatItDraws) {
  constexpr Rgb GREEN{0x20, 0xc0, 0x40};
  const auto overlay = add_spot(primary());
  std::vector<xcb_rectangle_t> shape;
  std::optional<test_golden::Image> root;
  int depth = 0;
  run([&](::Display* d) {
    const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0x20c040);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    XChangeWindowAttributes(d, below, CWOverrideRedirect, &over);
    XMapRaised(d, below);
    XSync(d, False);
    const auto w = show(overlay);
    if (!w) return;
    XWindowAttributes a{};
    XGetWindowAttributes(d, *w, &a);
    depth = a.depth;
    root = grab_until(d, DefaultRootWindow(d), [&](const test_golden::Image& i) {
      return at(i, 220 + 75, 368 + 50) == Rgb{0, 0, 255} && !window_shape(d, *w).empty();
    });
    shape = window_shape(d, *w);
  });
  EXPECT_EQ(depth, 24);
  EXPECT_FALSE(overlay.shared()->core->blends()) << "nothing blends a shaped window: a fade would only darken it";
  ASSERT_TRUE(root) << "the overlay never showed";
  std::filesystem::create_directories(GPU_TEST_OUT_DIR);
  EXPECT_TRUE(test_golden::write_png(GPU_TEST_OUT_DIR "/real_overlay_shaped.png", *root));
  ASSERT_FALSE(shape.empty()) << "the window has a shape";
  // The box: 100 x 50 at (25, 25) of the 200 x 100 panel.
  std::uint32_t area = 0;
  for (const auto& r : shape) {
    EXPECT_GE(r.x, 25);
    EXPECT_GE(r.y, 25);
    EXPECT_LE(r.x + r.width, 125);
    EXPECT_LE(r.y + r.height, 75);
    area += std::uint32_t{r.width} * r.height;
  }
  EXPECT_EQ(area, 100u * 50u) << "the shape is the whole box";
  EXPECT_EQ(at(*root, 220 + 75, 368 + 50), (Rgb{0, 0, 255})) << "the box is drawn";
  EXPECT_EQ(at(*root, 220 + 5, 368 + 5), GREEN) << "a clear corner shows the desktop";
  EXPECT_EQ(at(*root, 220 + 150, 368 + 50), GREEN) << "beside the box too";
}

// A panel kept between showings keeps its last frame and its frame copy while hidden, and its
// state may change meanwhile: the next showing draws only the change over that frame, yet its
// window, which lost its image when it was hidden, gets all of it. Each showing then holds
// exactly what a whole frame draws, the box that never changed included; a showing with nothing
// changed too, and the same whether a showing repaints its scene whole or not (`keep_scene`).
class RealOverlayShownAgain : public RealOverlay, public testing::WithParamInterface<bool> {};

TEST_P(RealOverlayShownAgain, APanelShownAgainAfterAChangeWhileHiddenShowsItsWholeNewFrame) {
  const bool states[] = {false, true, true, false};
  {
    const bool keep_scene = GetParam();
    auto config = docked_config<Pair>("Pair", pair_view, primary());
    config.release_delay = veda::overlay::DEFAULT_RELEASE_DELAY;
    config.park_when_hidden = true;  // as the HUD's panels
    config.keep_scene = keep_scene;
    const auto overlay = veda::overlay::add(*app_, std::move(config));
    const auto whole = [](Rgb left) {
      test_golden::Image out{200, 100, 4, std::vector<std::uint8_t>(200 * 100 * 4, 0)};
      for (std::uint32_t y = 25; y < 75; ++y)
        for (std::uint32_t x = 25; x < 125; ++x) {
          std::uint8_t* p = &out.pixels[(std::size_t{y} * 200 + x) * 4];
          const Rgb c = x < 75 ? left : Rgb{0, 255, 0};
          p[0] = static_cast<std::uint8_t>(c[0]), p[1] = static_cast<std::uint8_t>(c[1]);
          p[2] = static_cast<std::uint8_t>(c[2]);
        }
      for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
      return out;
    };
    std::vector<std::optional<test_golden::Image>> shots;
    std::vector<std::optional<::Window>> windows;
    std::vector<std::uint64_t> surfaces;
    run([&](::Display* d) {
      for (const bool red : states) {
        overlay.update([red](Pair& s, veda::el::Tx&) { s.red = red; });
        const auto w = show(overlay);
        windows.push_back(w);
        if (!w) return;
        const Rgb left = red ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
        const auto expected = whole(left);
        shots.push_back(grab_until(d, *w, [&](const test_golden::Image& i) { return i.pixels == expected.pixels; }));
        surfaces.push_back(overlay.core().surfaces_made.load());
        overlay.core().hide();
        wait_hidden(d, *w);
      }
    });
    ASSERT_EQ(shots.size(), std::size(states)) << "the panel did not show every time";
    EXPECT_EQ(windows[1], windows[0]) << "the window is kept between showings";
    EXPECT_EQ(surfaces, (std::vector<std::uint64_t>(std::size(states), 1)))
        << "the surface and its frame copy are kept between showings";
    std::filesystem::create_directories(GPU_TEST_OUT_DIR);
    for (std::size_t i = 0; i < shots.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(shots[i]);
      const auto png = fmt::format("{}/real_overlay_shown_again_{}{}.png", GPU_TEST_OUT_DIR,
                                   keep_scene ? "kept_scene_" : "", i);
      EXPECT_TRUE(test_golden::write_png(png, *shots[i]));
      EXPECT_EQ(shots[i]->pixels, whole(states[i] ? Rgb{255, 0, 0} : Rgb{0, 0, 255}).pixels);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scene, RealOverlayShownAgain, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? std::string("KeptBetweenShowings") : std::string("RepaintedAtEachShowing");
});

// A panel made before a compositing manager started has the 24-bit visual; once the manager
// owns the screen's selection, its next showing makes the window again with the 32-bit one,
// whose clear parts the manager blends.
TEST_F(RealOverlay, APanelMadeBeforeACompositingManagerIsMadeAgainWithAlphaOnceOneRuns) {
  if (!gpu_test::Compositor::installed()) GTEST_SKIP() << "xcompmgr is not installed (tools/setup-deps)";
  constexpr Rgb GREEN{0x20, 0xc0, 0x40};
  auto config = docked_config<Spot>("Spot", spot_view, primary());
  config.options.input = veda::overlay::options::Input::Regions;
  config.release_delay = veda::overlay::DEFAULT_RELEASE_DELAY;
  config.park_when_hidden = true;  // as the HUD's panels: the window is kept between showings
  const auto overlay = veda::overlay::add(*app_, std::move(config));
  std::array<int, 2> depths{0, 0};
  std::optional<test_golden::Image> composed;
  std::optional<gpu_test::Compositor> manager;
  run([&](::Display* d) {
    const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0x20c040);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    XChangeWindowAttributes(d, below, CWOverrideRedirect, &over);
    XMapRaised(d, below);
    XSync(d, False);
    const auto first = show(overlay);
    if (!first) return;
    XWindowAttributes a{};
    XGetWindowAttributes(d, *first, &a);
    depths[0] = a.depth;
    (void)grab_until(d, DefaultRootWindow(d), blue_at_spot);
    overlay.core().hide();
    wait_hidden(d, *first);
    manager.emplace();
    if (!manager->running()) return;
    overlay.core().fade_in(std::chrono::milliseconds(0));
    std::optional<::Window> second;
    const auto again = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < again) {
      if (const auto n = overlay.core().window_number(); n && *n != *first) {
        second = static_cast<::Window>(*n);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!second) return;
    XGetWindowAttributes(d, *second, &a);
    depths[1] = a.depth;
    composed = grab_until(d, DefaultRootWindow(d), [&](const test_golden::Image& i) {
      return blue_at_spot(i) && at(i, 220 + 5, 368 + 5) == GREEN;
    });
  });
  ASSERT_TRUE(manager && manager->running()) << "xcompmgr never took the screen";
  EXPECT_EQ(depths[0], 24) << "made while no manager ran";
  EXPECT_EQ(depths[1], 32) << "made again under the manager";
  ASSERT_TRUE(composed) << "the overlay never showed again";
  EXPECT_EQ(at(*composed, 220 + 75, 368 + 50), (Rgb{0, 0, 255}));
  EXPECT_EQ(at(*composed, 220 + 5, 368 + 5), GREEN) << "a clear corner shows the desktop";
}

TEST_F(RealOverlay, UnderACompositingManagerItsClearPartsShowTheDesktop) {
  if (!gpu_test::Compositor::installed()) GTEST_SKIP() << "xcompmgr is not installed (tools/setup-deps)";
  gpu_test::Compositor manager;
  ASSERT_TRUE(manager.running()) << "xcompmgr never took the screen";
  constexpr Rgb GREEN{0x20, 0xc0, 0x40};
  const auto overlay = add_spot(primary());
  std::optional<test_golden::Image> composed;
  int depth = 0;
  run([&](::Display* d) {
    // The desktop: a window of a known colour over the whole screen, the app's window too; the
    // overlay shows raised above it.
    const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0x20c040);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    XChangeWindowAttributes(d, below, CWOverrideRedirect, &over);
    XMapRaised(d, below);
    XSync(d, False);
    const auto w = show(overlay);
    if (!w) return;
    XWindowAttributes a{};
    XGetWindowAttributes(d, *w, &a);
    depth = a.depth;
    // The overlay's 200 × 100 at the root's (220, 368).
    const auto crop = [](const test_golden::Image& root) {
      test_golden::Image out{200, 100, 4, std::vector<std::uint8_t>(200 * 100 * 4)};
      for (std::uint32_t y = 0; y < 100; ++y)
        std::copy_n(&root.pixels[((368 + y) * std::size_t{root.width} + 220) * 4], 200 * 4, &out.pixels[y * 200 * 4]);
      return out;
    };
    const auto root = grab_until(d, DefaultRootWindow(d), [&](const test_golden::Image& i) {
      return at(i, 220 + 75, 368 + 50) == Rgb{0, 0, 255};
    });
    if (root) composed = crop(*root);
  });
  EXPECT_EQ(depth, 32);
  EXPECT_TRUE(overlay.shared()->core->blends()) << "the compositing manager blends it";
  ASSERT_TRUE(composed) << "the overlay never showed";
  std::filesystem::create_directories(GPU_TEST_OUT_DIR);
  EXPECT_TRUE(test_golden::write_png(GPU_TEST_OUT_DIR "/real_overlay_composited.png", *composed));
  EXPECT_EQ(at(*composed, 75, 50), (Rgb{0, 0, 255})) << "the box is drawn";
  EXPECT_EQ(at(*composed, 5, 5), GREEN) << "a clear corner shows the desktop";
  EXPECT_EQ(at(*composed, 194, 94), GREEN);
  EXPECT_EQ(at(*composed, 125, 50), GREEN) << "beside the box too";
  const std::string golden = GPU_TEST_DATA_DIR "/real_overlay_composited.png";
  if (std::getenv("VEDA_UPDATE_GOLDEN") || !std::filesystem::exists(golden)) {
    ASSERT_TRUE(test_golden::write_png(golden, *composed));
    if (!std::getenv("VEDA_UPDATE_GOLDEN")) FAIL() << "no golden yet; wrote " << golden;
  } else {
    EXPECT_TRUE(test_golden::image_matches(*composed, golden, test_golden::RASTER_TOLERANCE));
  }
}

}  // namespace
