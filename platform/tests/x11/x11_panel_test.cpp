// An overlay panel on a real X server (an Xvfb of the test's own): shown over a focused window
// it takes no focus, its pixels sit at the docked rectangle, and with an empty input region a
// click at its centre reaches the window beneath.
#include <gpu_test/xvfb.hpp>

#include <platform/input.hpp>
#include <platform/ui/x11.hpp>
#include <platform/ui/x11_panel.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gpu_test/compositor.hpp>

#include <base/clock.hpp>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The shell window the windowing layer would have made: only its X window matters here.
class Shell final : public platform::ui::Window {
 public:
  Shell(::Display* d, ::Window w) : d_(d), w_(w) {}
  platform::ui::WindowId id() const override { return {w_}; }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return {200, 100}; }
  double scale_factor() const override { return 1; }
  platform::screens::AppKitRect frame() const override { return {0, 0, 200, 100}; }
  void set_frame(const platform::screens::AppKitRect&) override {}
  void set_visible(bool) override {}
  bool is_visible() const override { return false; }
  void focus() override {}
  bool has_focus() const override { return false; }
  bool is_minimized() const override { return false; }
  void set_minimized(bool) override {}
  void set_title(const std::string&) override {}
  std::string title() const override { return "HUD"; }
  void request_redraw() override {}
  std::uint32_t occlusion() const override { return 0; }
  std::optional<platform::ui::Monitor> current_monitor() const override { return std::nullopt; }
  platform::ui::SurfaceHandle surface_handle() const override { return {d_, w_}; }
  std::uint64_t window_number() const override { return w_; }

 private:
  ::Display* d_;
  ::Window w_;
};

class X11Panel : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "640x480x24"; }

  // A transparent W × H panel ordered front at (left, top) on this server, which runs no
  // compositing manager, with the frame sink that puts its frames.
  struct ShapedPanel {
    std::shared_ptr<platform::ui::Window> window;
    platform::ui::SurfaceHandle handle;
    std::shared_ptr<platform::ui::FrameSink> sink;
    std::unique_ptr<platform::ui::panel::PanelServer> server;
    std::shared_ptr<platform::ui::panel::NativePanel> panel;
  };
  static void show_shaped_panel(platform::ui::EventLoop& loop, const char* title, std::uint32_t width,
                                std::uint32_t height, int left, int top, ShapedPanel& out) {
    platform::ui::WindowAttributes a;
    a.title = title;
    a.inner_size = {width, height};
    a.visible = false;
    a.decorations = false;
    a.transparent = true;
    a.resizable = false;
    a.alpha_visual = true;
    auto made = loop.create_window(a);
    ASSERT_TRUE(made) << made.error();
    out.window = *made;
    out.handle = out.window->surface_handle();
    ASSERT_FALSE(out.handle.alpha) << "no compositing manager: no 32-bit visual";
    out.sink = out.window->shared_frame_sink();
    ASSERT_TRUE(out.sink);
    out.server = platform::ui::x11::panel_server(out.handle.x_display);
    ASSERT_TRUE(out.server);
    auto panel = out.server->make_panel(*out.window, platform::ui::panel::PanelSettings{});
    ASSERT_TRUE(panel) << panel.error();
    out.panel = *panel;
    out.panel->set_frame({double(left), 480.0 - top - height, double(width), double(height)});
    out.panel->order_front_regardless();
  }
};

unsigned long pixel_at(::Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p & 0xffffff;
}

void write_shot(::Display* d, const std::string& name) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 640, 480, AllPlanes, ZPixmap);
  ASSERT_TRUE(image);
  test_golden::Image out{640, 480, 4, std::vector<std::uint8_t>(640 * 480 * 4)};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * 640 + x) * 4];
      o[0] = (p >> 16) & 0xff;
      o[1] = (p >> 8) & 0xff;
      o[2] = p & 0xff;
      o[3] = 255;
    }
  XDestroyImage(image);
  std::filesystem::create_directories(X11_PANEL_SHOTS);
  EXPECT_TRUE(test_golden::write_png(std::string(X11_PANEL_SHOTS) + "/" + name, out));
}

TEST_F(X11Panel, ANonActivatingClickThroughPanelOverAFocusedWindow) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const int s = DefaultScreen(d);
  const ::Window root = RootWindow(d, s);
  // The focused window beneath: the whole screen, grey.
  const ::Window below = XCreateSimpleWindow(d, root, 0, 0, 640, 480, 0, 0, 0x404040);
  XSelectInput(d, below, ButtonPressMask | ExposureMask);
  XMapRaised(d, below);
  XSync(d, False);
  XSetInputFocus(d, below, RevertToParent, CurrentTime);
  XSync(d, False);

  const ::Window content = XCreateSimpleWindow(d, root, 0, 0, 200, 100, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  platform::ui::panel::PanelSettings settings;
  settings.ignores_mouse = true;
  auto made = server->make_panel(shell, settings);
  ASSERT_TRUE(made) << made.error();
  auto panel = *made;
  // Docked centred, its bottom 12 pt above the screen's bottom: (640 - 200) / 2 = 220.
  panel->set_frame({220, 12, 200, 100});
  panel->order_front_regardless();
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, below) << "showing the panel leaves the focus where it was";
  XWindowAttributes a{};
  XGetWindowAttributes(d, content, &a);
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(pixel_at(d, 320, 480 - 12 - 50), 0x2060e0u) << "the panel's pixels at the docked rectangle";
  EXPECT_EQ(pixel_at(d, 320, 100), 0x404040u);
  write_shot(d, "x11_panel_docked.png");

  // A click at the panel's centre goes to the window beneath.
  XTestFakeMotionEvent(d, s, 320, 480 - 12 - 50, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  XEvent e{};
  bool reached = false;
  for (int i = 0; i < 50 && !reached; ++i) {
    while (XCheckTypedWindowEvent(d, below, ButtonPress, &e)) reached = true;
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reached) << "an empty input region lets the click through";
  const auto pointer = server->mouse_location();
  EXPECT_EQ(pointer[0], 320);
  EXPECT_EQ(pointer[1], 12 + 50) << "bottom-left origin";

  panel->order_out();
  XSync(d, False);
  EXPECT_EQ(pixel_at(d, 320, 480 - 12 - 50), 0x404040u) << "ordered out";
  XCloseDisplay(d);
}

// Screens given to the panels stand for the X root's parts: a panel reports the one holding its
// centre, and a panel off them all reports none. The root has one pixel per point.
TEST_F(X11Panel, GivenScreensNameThePanelsScreenByItsCentre) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const auto screen = [](std::uint32_t number, double x, double width, double height) {
    platform::screens::Screen s;
    s.frame = s.visible_frame = {x, 0, width, height};
    s.display_number = number;
    s.backing_scale = 2;
    return s;
  };
  platform::ui::x11::use_screens([&] { return std::vector{screen(1, 0, 300, 200), screen(2, 300, 340, 480)}; });
  const ::Window content = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 50, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  const auto listed = server->screens();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].frame, (platform::screens::AppKitRect{300, 0, 340, 480}));
  EXPECT_EQ(listed[1].backing_scale, 1);
  auto panel = *server->make_panel(shell, {});
  const struct {
    platform::screens::AppKitRect frame;
    std::optional<std::uint32_t> screen;
  } cases[] = {
      {{100, 12, 100, 50}, 1},
      {{260, 12, 100, 50}, 2},  // its centre at x 310
      {{230, 12, 100, 50}, 1},  // its centre at x 280
      {{100, 300, 100, 50}, std::nullopt},  // above the first screen's top
  };
  for (const auto& c : cases) {
    panel->set_frame(c.frame);
    EXPECT_EQ(panel->screen_number(), c.screen) << c.frame.x << ", " << c.frame.y;
  }
  XWindowAttributes a{};
  panel->set_frame({400, 12, 100, 50});
  XSync(d, False);
  XGetWindowAttributes(d, content, &a);
  EXPECT_EQ(a.x, 400);
  EXPECT_EQ(a.y, 480 - 12 - 50) << "bottom-left origin at the root's bottom";
  platform::ui::x11::use_screens(nullptr);
  ASSERT_EQ(server->screens().size(), 1u);
  EXPECT_EQ(server->screens()[0].frame, (platform::screens::AppKitRect{0, 0, 640, 480}));
  XCloseDisplay(d);
}

double opacity_of(::Display* d, ::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, XA_CARDINAL, &type, &format,
                     &count, &after, &data);
  // Xlib hands format-32 items back as longs, sign-extended.
  const unsigned long raw = data && count == 1 ? *reinterpret_cast<unsigned long*>(data) & 0xffffffffu : 0;
  const double v = data && count == 1 ? static_cast<double>(raw) / 0xffffffffu : -1;
  if (data) XFree(data);
  return v;
}

// Under a compositing manager a fade steps the window's opacity on each pump and completes at
// its end; a fade replaced mid-way completes at the next pump without its end value. Without
// one nothing draws the opacity: the fade asks for no turn until its end and sets only its end
// value.
TEST_F(X11Panel, FadesStepTheOpacityOverTheirLengthAndCompleteAtTheirEnd) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ::Window content = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 50, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  auto panel = *server->make_panel(shell, {});
  // This client plays the compositor: it owns the screen's compositing selection.
  const Atom compositor = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  const ::Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, compositor, owner, CurrentTime);
  ASSERT_EQ(XGetSelectionOwner(d, compositor), owner);
  panel->set_alpha(0);
  EXPECT_FALSE(server->pump_deadline()) << "nothing runs";
  int done = 0;
  const base::Instant before = base::real_clock().now();
  panel->animate_alpha(1, 0.2, [&] { ++done; });
  const base::Instant after = base::real_clock().now();
  const auto due = server->pump_deadline();
  ASSERT_TRUE(due);
  EXPECT_LE(*due, after + std::chrono::milliseconds(17)) << "the next step within a frame";
  EXPECT_EQ(done, 0) << "not at once";

  server->pump(after + std::chrono::milliseconds(100));
  const double slack = static_cast<double>(after.saturating_since(before).count()) / 0.2e9;
  EXPECT_NEAR(panel->alpha(), 0.5, 0.01 + slack);
  EXPECT_NEAR(opacity_of(d, content), panel->alpha(), 1e-6);
  EXPECT_EQ(done, 0);
  server->pump(after + std::chrono::milliseconds(200));
  EXPECT_EQ(panel->alpha(), 1);
  EXPECT_NEAR(opacity_of(d, content), 1, 1e-6);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(server->pump_deadline());

  std::vector<std::string> seen;
  panel->animate_alpha(0, 1, [&] { seen.push_back("out"); });
  panel->animate_alpha(1, 1, [&] { seen.push_back("in"); });
  const auto replaced_due = server->pump_deadline();
  const base::Instant now = base::real_clock().now();
  EXPECT_LE(*replaced_due, now) << "the replaced fade completes at once";
  server->pump(now);
  EXPECT_EQ(seen, std::vector<std::string>{"out"});
  server->pump(now + std::chrono::seconds(2));
  EXPECT_EQ(seen, (std::vector<std::string>{"out", "in"}));
  EXPECT_EQ(panel->alpha(), 1);

  XSetSelectionOwner(d, compositor, None, CurrentTime);
  XSync(d, False);
  int faded = 0;
  const base::Instant start = base::real_clock().now();
  panel->animate_alpha(0, 0.2, [&] { ++faded; });
  const auto end_due = server->pump_deadline();
  ASSERT_TRUE(end_due);
  EXPECT_GE(*end_due, start + std::chrono::milliseconds(200)) << "no turn before the fade's end";
  server->pump(start + std::chrono::milliseconds(100));
  EXPECT_NEAR(opacity_of(d, content), 1, 1e-6) << "a step nobody draws";
  EXPECT_EQ(faded, 0);
  server->pump(*end_due);
  EXPECT_EQ(faded, 1);
  EXPECT_EQ(panel->alpha(), 0);
  EXPECT_NEAR(opacity_of(d, content), 0, 1e-6) << "the end value is set";
  EXPECT_FALSE(server->pump_deadline());
  XCloseDisplay(d);
}

// Pointer events from the server reach the monitors at the next pump: over a panel that takes
// the mouse they are this application's (local, in window points from its bottom-left),
// elsewhere another's (global, in screen points).
TEST_F(X11Panel, RawPointerEventsReachTheMonitorsAtThePump) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ::Window content = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  platform::ui::panel::PanelSettings settings;
  settings.ignores_mouse = false;
  auto panel = *server->make_panel(shell, settings);
  panel->set_frame({220, 12, 200, 100});
  panel->order_front_regardless();
  std::vector<platform::ui::panel::MonitorEvent> global, local;
  ASSERT_TRUE(server->add_global_monitor(platform::ui::panel::MONITOR_MASK,
                                         [&](const platform::ui::panel::MonitorEvent& e) { global.push_back(e); }));
  const auto local_token = server->add_local_monitor(
      platform::ui::panel::MONITOR_MASK, [&](const platform::ui::panel::MonitorEvent& e) { local.push_back(e); });
  ASSERT_TRUE(local_token);
  XSync(d, False);
  const auto pumped_until = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server->pump(base::real_clock().now());
    }
    return done();
  };
  using Event = platform::ui::panel::MonitorEvent;
  const auto has = [](const std::vector<Event>& list, const Event& want) {
    return std::find(list.begin(), list.end(), want) != list.end();
  };
  // Each step waits for its event: the server is read for the pointer's place when the event
  // is read, as raw events carry none.
  const auto step = [&](const std::function<void()>& act, const std::vector<Event>& list, const Event& want) {
    act();
    XSync(d, False);
    return pumped_until([&] { return has(list, want); });
  };
  const int s = DefaultScreen(d);
  // Beside the panel: another application's move, press, drag and release.
  EXPECT_TRUE(step([&] { XTestFakeMotionEvent(d, s, 100, 400, CurrentTime); }, global, Event{5, 0, {100, 80}}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, global, Event{1, 0, {100, 80}}));
  EXPECT_TRUE(step([&] { XTestFakeMotionEvent(d, s, 110, 400, CurrentTime); }, global, Event{6, 0, {110, 80}}))
      << "a move with the left button held drags";
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, global, Event{2, 0, {110, 80}}));
  EXPECT_TRUE(local.empty());

  // On the panel, 30 points in from its left and 20 up from its bottom.
  global.clear();
  const auto w = panel->window_number();
  EXPECT_TRUE(step([&] { XTestFakeMotionEvent(d, s, 250, 480 - 12 - 20, CurrentTime); }, local, Event{5, w, {30, 20}}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, local, Event{1, w, {30, 20}}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, local, Event{2, w, {30, 20}}));
  EXPECT_TRUE(global.empty());

  // A press carries the modifiers held at it: Control, and Alt as Option with it.
  const auto hold = [&](KeySym sym, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
  };
  using platform::cg::FLAG_MASK_ALTERNATE, platform::cg::FLAG_MASK_CONTROL;
  hold(XK_Control_L, true);
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, local,
                   Event{1, w, {30, 20}, FLAG_MASK_CONTROL}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, local,
                   Event{2, w, {30, 20}, FLAG_MASK_CONTROL}));
  hold(XK_Alt_L, true);
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, local,
                   Event{1, w, {30, 20}, FLAG_MASK_CONTROL | FLAG_MASK_ALTERNATE}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, local,
                   Event{2, w, {30, 20}, FLAG_MASK_CONTROL | FLAG_MASK_ALTERNATE}));
  hold(XK_Alt_L, false);
  hold(XK_Control_L, false);
  local.clear();
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, local, Event{1, w, {30, 20}}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, local, Event{2, w, {30, 20}}));

  // A panel that lets clicks through hands them to another application.
  panel->set_ignores_mouse(true);
  local.clear();
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, True, CurrentTime); }, global, Event{1, 0, {250, 32}}));
  EXPECT_TRUE(step([&] { XTestFakeButtonEvent(d, 1, False, CurrentTime); }, global, Event{2, 0, {250, 32}}));
  EXPECT_TRUE(local.empty());
  server->remove_monitor(*local_token);
  XCloseDisplay(d);
}

// A panel asks for a visual with alpha. Only while a compositing manager runs does it get the
// screen's 32-bit one and a sink for its frames; the manager then blends what is put there over
// the desktop: clear pixels show the window beneath, half-covered ones mix with it.
TEST_F(X11Panel, AnAlphaVisualOnlyUnderACompositingManagerBlendsItsFramesOverTheDesktop) {
  if (!gpu_test::Compositor::installed()) GTEST_SKIP() << "xcompmgr is not installed (tools/setup-deps)";
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  constexpr unsigned long DESKTOP = 0x20c040;
  const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, DESKTOP);
  XMapRaised(d, below);
  XSync(d, False);

  // 120 × 80, premultiplied BGRA: clear, with an opaque blue square and a half-covering red one.
  constexpr std::uint32_t W = 120, H = 80;
  std::vector<std::uint8_t> frame(W * H * 4, 0);
  for (std::uint32_t y = 20; y < 60; ++y)
    for (std::uint32_t x = 20; x < 100; ++x) {
      std::uint8_t* p = &frame[(y * W + x) * 4];
      if (x < 60) p[0] = 255, p[3] = 255;
      else p[2] = 128, p[3] = 128;
    }
  // At the root's (260, 200).
  constexpr int LEFT = 260, TOP = 200;

  struct Case {
    const char* name;
    bool manager;
    int depth;
  };
  const Case cases[] = {{"no compositing manager: as before", false, 24}, {"under xcompmgr", true, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<gpu_test::Compositor> manager;
    if (c.manager) {
      manager.emplace();
      ASSERT_TRUE(manager->running()) << "xcompmgr never took the screen";
    }
    platform::ui::WindowAttributes a;
    a.title = "alpha panel";
    a.inner_size = {W, H};
    a.visible = false;
    a.decorations = false;
    a.transparent = true;
    a.resizable = false;
    a.alpha_visual = true;
    auto made = (*opened)->create_window(a);
    ASSERT_TRUE(made) << made.error();
    auto window = *made;
    const auto handle = window->surface_handle();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, handle.x_window, &attributes));
    EXPECT_EQ(attributes.depth, c.depth);
    EXPECT_EQ(handle.alpha, c.manager);
    auto sink = window->frame_sink();
    EXPECT_EQ(sink != nullptr, c.manager);
    if (!sink) continue;

    auto server = platform::ui::x11::panel_server(handle.x_display);
    ASSERT_TRUE(server);
    auto panel = server->make_panel(*window, platform::ui::panel::PanelSettings{});
    ASSERT_TRUE(panel) << panel.error();
    (*panel)->set_frame({LEFT, 480.0 - TOP - H, W, H});
    (*panel)->order_front_regardless();
    // An unmapped window keeps no pixels, and the manager paints at its own pace: put the frame
    // until the manager shows it.
    const bool shown = gpu_test::wait_for([&] {
      EXPECT_TRUE(sink->put(frame.data(), W, H, W * 4));
      return pixel_at(d, LEFT + 40, TOP + 40) == 0x0000ffu;
    });
    write_shot(d, "x11_panel_alpha.png");
    ASSERT_TRUE(shown) << "the frame never showed";
    EXPECT_EQ(pixel_at(d, LEFT + 2, TOP + 2), DESKTOP) << "a clear pixel shows the desktop";
    EXPECT_EQ(pixel_at(d, LEFT + W - 3, TOP + H - 3), DESKTOP);
    // Half red over the desktop: 128 + 32 × 127/255, 192 × 127/255, 64 × 127/255.
    const unsigned long mixed = pixel_at(d, LEFT + 80, TOP + 40);
    EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xff), 144, 2) << std::hex << mixed;
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 0xff), 96, 2) << std::hex << mixed;
    EXPECT_NEAR(static_cast<int>(mixed & 0xff), 32, 2) << std::hex << mixed;
    // A stride shorter than a row is refused, and so is a size X cannot carry (read no further).
    EXPECT_FALSE(sink->put(frame.data(), W, H, W * 4 - 4));
    EXPECT_FALSE(sink->put(frame.data(), 70000, 1, 70000 * 4));
    panel->reset();
  }
  XCloseDisplay(d);
}

// Any window gets a sink that hands its frames over through shared memory (the server here is
// local). A part put over a frame changes that part alone: the window then holds what a whole
// put of the new frame gives, whether the part is a band of rows, a box inside or a corner.
TEST_F(X11Panel, ASharedSinkPutsOnlyThePartGivenAndTheWindowEqualsAWholePut) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  constexpr std::uint32_t W = 90, H = 60;
  struct Box {
    std::uint32_t x, y, width, height;
  };
  // A frame of one colour with a box of another.
  const auto frame = [&](std::uint32_t base, std::uint32_t inside, Box box) {
    std::vector<std::uint8_t> out(std::size_t{W} * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const bool in = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
        const std::uint32_t c = in ? inside : base;
        std::uint8_t* p = &out[(std::size_t{y} * W + x) * 4];
        p[0] = c & 0xff, p[1] = (c >> 8) & 0xff, p[2] = (c >> 16) & 0xff, p[3] = 0xff;
      }
    return out;
  };
  platform::ui::WindowAttributes a;
  a.title = "shared sink";
  a.inner_size = {W, H};
  a.visible = false;
  a.decorations = false;
  a.resizable = false;
  auto made = (*opened)->create_window(a);
  ASSERT_TRUE(made) << made.error();
  auto window = *made;
  const auto handle = window->surface_handle();
  auto sink = window->shared_frame_sink();
  ASSERT_TRUE(sink) << "Xvfb on this host shares memory with its clients";
  EXPECT_EQ(window->shared_frame_sink(), sink) << "one sink a window";
  auto server = platform::ui::x11::panel_server(handle.x_display);
  ASSERT_TRUE(server);
  auto panel = server->make_panel(*window, platform::ui::panel::PanelSettings{});
  ASSERT_TRUE(panel) << panel.error();
  (*panel)->set_frame({100, 480.0 - 100 - H, W, H});
  (*panel)->order_front_regardless();
  const auto window_pixels = [&] {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(d, static_cast<::Window>(handle.x_window), 0, 0, W, H, AllPlanes, ZPixmap);
    if (!image) return out;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) out.push_back(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xffffff);
    XDestroyImage(image);
    return out;
  };
  const auto shown = [&](const std::vector<std::uint8_t>& pixels) {
    // A just-mapped window keeps no pixels until the server mapped it: put until it shows them.
    return gpu_test::wait_for([&] {
      EXPECT_TRUE(sink->put(pixels.data(), W, H, W * 4));
      return window_pixels() == std::vector<unsigned long>(std::size_t{W} * H, 0x102030);
    });
  };

  struct Case {
    const char* name;
    Box part;
  };
  const Case cases[] = {{"the top rows", {0, 0, W, 7}},
                        {"a box inside", {31, 25, 20, 11}},
                        {"the bottom right corner", {70, 52, 20, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(shown(frame(0x102030, 0x102030, {}))) << "the first frame never showed";
    // The new frame's part, and around it pixels that must not reach the window.
    const auto next = frame(0xff00ff, 0xc08040, c.part);
    const std::size_t start = (std::size_t{c.part.y} * W + c.part.x) * 4;
    EXPECT_TRUE(sink->put_part(next.data() + start, W, H, W * 4, c.part.x, c.part.y, c.part.width, c.part.height));
    const auto partial = window_pixels();
    const auto whole = frame(0x102030, 0xc08040, c.part);
    EXPECT_TRUE(sink->put(whole.data(), W, H, W * 4));
    EXPECT_EQ(partial, window_pixels()) << "the part put over the last frame equals the whole new frame";
  }
  // A part outside the frame, an empty one, or one of a frame larger than X carries is refused.
  const auto any = frame(0, 0, {});
  EXPECT_FALSE(sink->put_part(any.data(), W, H, W * 4, 0, H - 2, W, 3));
  EXPECT_FALSE(sink->put_part(any.data(), W, H, W * 4, W - 2, 0, 3, H));
  EXPECT_FALSE(sink->put_part(any.data(), W, H, W * 4, 0, 0, 0, 1));
  EXPECT_FALSE(sink->put_part(any.data(), W, 70000, W * 4, 0, 0, W, 1));
  panel->reset();
  XCloseDisplay(d);
}

// Without a compositing manager nothing blends a window's clear pixels: a window without alpha
// takes the shape of what its frames cover, so a capsule drawn in a wide clear panel leaves the
// desktop beside it visible, and the shape follows a part put over the frame.
TEST_F(X11Panel, AWindowWithoutAlphaTakesTheShapeOfWhatItsFramesCover) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  constexpr unsigned long DESKTOP = 0x20c040;
  const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, DESKTOP);
  XMapRaised(d, below);
  XSync(d, False);
  constexpr std::uint32_t W = 200, H = 80;
  struct Capsule {
    int x, y, width, height, radius;
    bool covers(int px, int py) const {
      const double cx = std::clamp(px + 0.5, double(x + radius), double(x + width - radius));
      const double cy = std::clamp(py + 0.5, double(y + radius), double(y + height - radius));
      return std::hypot(px + 0.5 - cx, py + 0.5 - cy) <= radius && px >= x && px < x + width && py >= y &&
             py < y + height;
    }
  };
  // Premultiplied BGRA: clear, a faint shadow round the capsule, the capsule opaque grey.
  const auto frame = [&](const Capsule& c) {
    std::vector<std::uint8_t> out(std::size_t{W} * H * 4, 0);
    for (int y = 0; y < int(H); ++y)
      for (int x = 0; x < int(W); ++x) {
        std::uint8_t* p = &out[(std::size_t(y) * W + x) * 4];
        const Capsule shadow{c.x - 6, c.y - 4, c.width + 12, c.height + 12, c.radius + 6};
        if (c.covers(x, y)) p[0] = p[1] = p[2] = 0x30, p[3] = 0xff;
        else if (shadow.covers(x, y)) p[3] = 0x50;
      }
    return out;
  };
  constexpr int LEFT = 220, TOP = 200;
  ShapedPanel made;
  ASSERT_NO_FATAL_FAILURE(show_shaped_panel(**opened, "shaped panel", W, H, LEFT, TOP, made));
  const auto& handle = made.handle;
  auto& sink = made.sink;
  auto& panel = made.panel;

  xcb_connection_t* c = xcb_connect(DisplayString(d), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto shape = [&] {
    std::vector<xcb_rectangle_t> out;
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(handle.x_window), XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!reply) return out;
    const auto* r = xcb_shape_get_rectangles_rectangles(reply);
    out.assign(r, r + xcb_shape_get_rectangles_rectangles_length(reply));
    std::free(reply);
    return out;
  };
  // Every shaped pixel is one the capsule covers, and every pixel it covers is shaped.
  const auto matches = [&](const Capsule& cap) {
    std::vector<std::uint8_t> shaped(std::size_t{W} * H, 0);
    for (const auto& r : shape())
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
          if (x >= 0 && y >= 0 && x < int(W) && y < int(H)) ++shaped[std::size_t(y) * W + x];
    for (int y = 0; y < int(H); ++y)
      for (int x = 0; x < int(W); ++x)
        if (shaped[std::size_t(y) * W + x] != (cap.covers(x, y) ? 1 : 0)) return false;
    return true;
  };

  const Capsule first{40, 20, 120, 40, 20};
  const auto shown = gpu_test::wait_for([&] {
    EXPECT_TRUE(sink->put(frame(first).data(), W, H, W * 4));
    return pixel_at(d, LEFT + 100, TOP + 40) == 0x303030u;
  });
  ASSERT_TRUE(shown) << "the frame never showed";
  EXPECT_TRUE(matches(first)) << "the shape is the capsule's outline, without its faint shadow";
  EXPECT_EQ(pixel_at(d, LEFT + 5, TOP + 5), DESKTOP) << "a clear pixel of the panel shows the desktop";
  EXPECT_EQ(pixel_at(d, LEFT + 41, TOP + 21), DESKTOP) << "outside the rounded corner";
  EXPECT_EQ(pixel_at(d, LEFT + 36, TOP + 40), DESKTOP) << "under the shadow";
  write_shot(d, "x11_panel_shaped.png");

  // The capsule grows: a part over the last frame reshapes the window.
  const Capsule grown{30, 16, 140, 48, 24};
  const auto next = frame(grown);
  constexpr std::uint32_t PX = 20, PY = 8, PW = 160, PH = 64;
  EXPECT_TRUE(sink->put_part(next.data() + (std::size_t{PY} * W + PX) * 4, W, H, W * 4, PX, PY, PW, PH));
  EXPECT_TRUE(matches(grown)) << "the shape follows the part put";
  EXPECT_EQ(pixel_at(d, LEFT + 34, TOP + 40), 0x303030u);

  // A whole frame sends only what lies in its shape: the capsule moved elsewhere still shows
  // whole, and one wholly clear leaves the window nothing to show.
  const Capsule moved{100, 30, 80, 36, 18};
  EXPECT_TRUE(sink->put(frame(moved).data(), W, H, W * 4));
  EXPECT_TRUE(matches(moved));
  EXPECT_EQ(pixel_at(d, LEFT + 140, TOP + 48), 0x303030u) << "the moved capsule's middle";
  EXPECT_EQ(pixel_at(d, LEFT + 103, TOP + 48), 0x303030u) << "its left end";
  EXPECT_EQ(pixel_at(d, LEFT + 60, TOP + 40), DESKTOP) << "where it was";
  const std::vector<std::uint8_t> clear(std::size_t{W} * H * 4, 0);
  EXPECT_TRUE(sink->put(clear.data(), W, H, W * 4)) << "a clear frame is put, with nothing to send";
  EXPECT_TRUE(shape().empty());
  EXPECT_EQ(pixel_at(d, LEFT + 140, TOP + 48), DESKTOP);
  EXPECT_TRUE(sink->put(frame(first).data(), W, H, W * 4)) << "and the capsule comes back";
  EXPECT_TRUE(matches(first));
  EXPECT_EQ(pixel_at(d, LEFT + 100, TOP + 40), 0x303030u);
  xcb_disconnect(c);
  panel.reset();
  XCloseDisplay(d);
}

// A growing capsule reshapes the window, and the server tells it of the part the new shape
// exposes; the same put paints that part, so the sink reports no image lost. An exposure of
// the window by anyone else does lose it, once.
TEST_F(X11Panel, ASinkTellsItsOwnReshapesExposuresFromALostImage) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  constexpr std::uint32_t W = 200, H = 80;
  // Premultiplied BGRA: an opaque box, clear elsewhere.
  const auto frame = [&](int x0, int y0, int x1, int y1) {
    std::vector<std::uint8_t> out(std::size_t{W} * H * 4, 0);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* p = &out[(std::size_t(y) * W + x) * 4];
        p[0] = p[1] = p[2] = 0x30, p[3] = 0xff;
      }
    return out;
  };
  constexpr int LEFT = 220, TOP = 200;
  ShapedPanel made;
  ASSERT_NO_FATAL_FAILURE(show_shaped_panel(**opened, "exposed panel", W, H, LEFT, TOP, made));
  const auto& handle = made.handle;
  auto& sink = made.sink;
  auto& panel = made.panel;
  const auto small = frame(80, 30, 120, 50);
  ASSERT_TRUE(gpu_test::wait_for([&] {
    EXPECT_TRUE(sink->put(small.data(), W, H, W * 4));
    return pixel_at(d, LEFT + 100, TOP + 40) == 0x303030u;
  })) << "the frame never showed";
  (void)sink->image_lost();  // the map's

  // A watcher of our own counts the exposures the server sends.
  xcb_connection_t* c = xcb_connect(DisplayString(d), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto xw = static_cast<xcb_window_t>(handle.x_window);
  const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
  xcb_change_window_attributes(c, xw, XCB_CW_EVENT_MASK, &mask);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const auto exposures = [&] {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    int n = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_EXPOSE) ++n;
      std::free(e);
    }
    return n;
  };

  const auto grown = frame(40, 10, 160, 70);
  constexpr std::uint32_t PX = 40, PY = 10, PW = 120, PH = 60;
  ASSERT_TRUE(sink->put_part(grown.data() + (std::size_t{PY} * W + PX) * 4, W, H, W * 4, PX, PY, PW, PH));
  EXPECT_GT(exposures(), 0) << "the grown shape exposed the window";
  EXPECT_FALSE(sink->image_lost()) << "the put that reshaped it painted what it exposed";

  XClearArea(d, static_cast<::Window>(handle.x_window), 0, 0, 0, 0, True);
  XSync(d, False);
  EXPECT_GT(exposures(), 0);
  EXPECT_TRUE(sink->image_lost()) << "exposed by another client, after the last put";
  EXPECT_FALSE(sink->image_lost()) << "told once";
  xcb_disconnect(c);
  panel.reset();
  XCloseDisplay(d);
}

// A panel the pointer rests on asks the server nothing: its map state, the root's size and
// the pointer come from the events the connection brings, and the notices its own opacity
// steps, moves and exposures bring keep the pointer known. A raw move or press still reaches
// it, and so does a warp.
TEST_F(X11Panel, AHeldPanelWithAStillPointerAsksTheServerNothing) {
  ::Display* d = XOpenDisplay(nullptr);
  ::Display* other = XOpenDisplay(nullptr);  // another client: the pointer's mover
  ASSERT_TRUE(d && other);
  const int s = DefaultScreen(d);
  const ::Window content = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  platform::ui::panel::PanelSettings settings;
  settings.ignores_mouse = false;
  auto panel = *server->make_panel(shell, settings);
  panel->set_frame({220, 12, 200, 100});
  panel->order_front_regardless();
  const auto token = server->add_local_monitor(platform::ui::panel::MONITOR_MASK, [](const auto&) {});
  ASSERT_TRUE(token);
  XSync(d, False);
  // What the windowing loop does each turn: the connection's events handed over, the server
  // pumped.
  const auto turn = [&] {
    while (XEventsQueued(d, QueuedAfterReading) > 0) {
      XEvent e{};
      XNextEvent(d, &e);
      platform::ui::x11::x_event(&e);
    }
    server->pump(base::real_clock().now());
  };
  const auto turned_until = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      turn();
    }
    return done();
  };
  const auto at = [&](double x, double y) {
    const auto p = server->mouse_location();
    return p[0] == x && p[1] == y;
  };
  XTestFakeMotionEvent(other, s, 250, 480 - 12 - 20, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(turned_until([&] { return at(250, 32); })) << "the raw move reached the server";
  turn();

  // Notices about the panel itself (its opacity steps, a move, an exposure): echoes of our own
  // requests, which tell nothing of the pointer.
  const Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  const auto echo = [&](int i) {
    XEvent e{};
    e.xany.display = d;
    e.xany.window = content;
    e.type = std::array{PropertyNotify, Expose, ConfigureNotify}[static_cast<std::size_t>(i) % 3];
    if (e.type == PropertyNotify) e.xproperty.atom = opacity;
    if (e.type == ConfigureNotify) e.xconfigure.window = content, e.xconfigure.width = 200, e.xconfigure.height = 100;
    platform::ui::x11::x_event(&e);
  };
  echo(0);
  const unsigned long before = NextRequest(d);
  for (int i = 0; i < 50; ++i) {
    echo(i);
    turn();
    EXPECT_EQ(panel->occlusion(), platform::ui::OCCLUSION_VISIBLE);
    EXPECT_TRUE(at(250, 32));
    EXPECT_EQ(server->pressed_buttons(), 0u);
    EXPECT_EQ(server->screens()[0].frame, (platform::screens::AppKitRect{0, 0, 640, 480}));
    EXPECT_FALSE(server->pump_deadline()) << "no turn asked for";
  }
  EXPECT_EQ(NextRequest(d), before) << "no request in 50 turns";

  // Leaving the panel: the raw move is the news, still without a request of ours.
  XTestFakeMotionEvent(other, s, 100, 400, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(turned_until([&] { return at(100, 80); }));
  XTestFakeButtonEvent(other, 1, True, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(turned_until([&] { return server->pressed_buttons() == 1u; }));
  XTestFakeButtonEvent(other, 1, False, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(turned_until([&] { return server->pressed_buttons() == 0u; }));
  EXPECT_EQ(NextRequest(d), before);

  // Another client unmaps the panel: the notice says so.
  XUnmapWindow(other, content);
  XSync(other, False);
  EXPECT_TRUE(turned_until([&] { return panel->occlusion() == 0u; }));

  // A warp by another client: its raw move, or else the next event, brings the new place.
  XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 10, 10);
  XSync(other, False);
  XEvent news{};
  news.xproperty.type = PropertyNotify;
  news.xproperty.display = d;
  news.xproperty.window = DefaultRootWindow(d);
  platform::ui::x11::x_event(&news);
  EXPECT_TRUE(turned_until([&] { return at(10, 470); }));

  // A new reader, once the monitors went and came back, starts from the pointer's own place.
  server->remove_monitor(*token);
  ASSERT_TRUE(server->add_local_monitor(platform::ui::panel::MONITOR_MASK, [](const auto&) {}));
  EXPECT_TRUE(at(10, 470));
  turn();
  EXPECT_TRUE(at(10, 470));

  // The root's size follows its configure notices.
  XEvent resized{};
  resized.xconfigure.type = ConfigureNotify;
  resized.xconfigure.display = d;
  resized.xconfigure.event = resized.xconfigure.window = DefaultRootWindow(d);
  resized.xconfigure.width = 800;
  resized.xconfigure.height = 600;
  platform::ui::x11::x_event(&resized);
  EXPECT_EQ(server->screens()[0].frame, (platform::screens::AppKitRect{0, 0, 800, 600}));
  XCloseDisplay(other);
  XCloseDisplay(d);
}

// Map notices keep the panel's state, except those the server sent before our own last map or
// unmap: those are old news.
TEST_F(X11Panel, MapNoticesOlderThanTheLastOrderAreIgnored) {
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ::Window content = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 50, 0, 0, 0x2060e0);
  Shell shell(d, content);
  auto server = platform::ui::x11::panel_server(d);
  ASSERT_TRUE(server);
  auto panel = *server->make_panel(shell, {});
  struct Case {
    const char* name;
    bool ordered_front;  // our last order
    int notice;          // MapNotify or UnmapNotify
    long age;            // the notice's serial against our order's request number
    bool visible;
  };
  const Case cases[] = {
      {"an old unmap after our map", true, UnmapNotify, -1, true},
      {"an unmap after our map", true, UnmapNotify, 1, false},
      {"the unmap of our own request", false, UnmapNotify, 0, false},
      {"an old map after our unmap", false, MapNotify, -1, false},
      {"a map after our unmap", false, MapNotify, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned long order = NextRequest(d);
    if (c.ordered_front) panel->order_front_regardless();
    else panel->order_out();
    XEvent e{};
    e.type = c.notice;
    e.xany.display = d;
    e.xany.serial = static_cast<unsigned long>(static_cast<long>(order) + c.age);
    if (c.notice == MapNotify) e.xmap.event = e.xmap.window = content;
    else e.xunmap.event = e.xunmap.window = content;
    platform::ui::x11::x_event(&e);
    EXPECT_EQ(panel->occlusion() != 0, c.visible);
  }
  XCloseDisplay(d);
}

}  // namespace
