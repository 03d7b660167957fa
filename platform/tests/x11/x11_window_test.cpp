// A window of the SDL2/X11 loop on a real X server (an Xvfb of the test's own): full screen
// goes through the window manager's _NET_WM_STATE, and each transition is announced.
#include <gpu_test/xvfb.hpp>

#include <platform/ui/drag.hpp>
#include <platform/ui/x11.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class X11Window : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "640x480x24"; }
};

TEST_F(X11Window, FullScreenAsksTheWindowManagerAndEachTransitionIsAnnounced) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  auto& loop = **opened;
  platform::ui::WindowAttributes a;
  a.title = "full screen";
  a.inner_size = {200, 120};
  auto made = loop.create_window(a);
  ASSERT_TRUE(made) << made.error();
  auto window = *made;
  std::vector<bool> notices;
  const auto token = window->observe_full_screen([&](bool entered) { notices.push_back(entered); });
  EXPECT_NE(token, 0u);
  EXPECT_FALSE(window->is_full_screen());

  // A window manager of our own hears the requests.
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ::Window root = DefaultRootWindow(d);
  const ::Window xw = window->surface_handle().x_window;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  const auto request = [&]() -> std::optional<long> {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(d) > 0) {
        XEvent e{};
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.window == xw && e.xclient.message_type == state &&
            static_cast<Atom>(e.xclient.data.l[1]) == full)
          return e.xclient.data.l[0];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  };

  ASSERT_TRUE(window->set_full_screen(true));
  EXPECT_TRUE(window->is_full_screen());
  const auto add = request();
  ASSERT_TRUE(window->set_full_screen(false));
  EXPECT_FALSE(window->is_full_screen());
  const auto remove = request();
  // The same state again changes nothing and announces nothing.
  ASSERT_TRUE(window->set_full_screen(false));
  window->unobserve_full_screen(token);
  ASSERT_TRUE(window->set_full_screen(true));

  EXPECT_EQ(add, 1L) << "_NET_WM_STATE_ADD";
  EXPECT_EQ(remove, 0L) << "_NET_WM_STATE_REMOVE";
  EXPECT_EQ(notices, (std::vector<bool>{true, false})) << "an observer removed hears nothing more";
  XCloseDisplay(d);
  window.reset();
}

// Without a compositing manager an undecorated window's rounded corners take an X form: its
// bounding shape is the rounded rectangle of its size, so the desktop shows at the corners.
TEST_F(X11Window, RoundedCornersWithoutACompositingManagerShapeTheWindow) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  platform::ui::WindowAttributes a;
  a.title = "rounded";
  a.inner_size = {200, 120};
  a.decorations = false;
  a.transparent = true;
  a.alpha_visual = true;
  auto made = (*opened)->create_window(a);
  ASSERT_TRUE(made) << made.error();
  auto window = *made;
  ASSERT_FALSE(window->surface_handle().alpha) << "no manager: no 32-bit visual";
  window->set_corner_shape(12, true);
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window->surface_handle().x_window, ShapeBounding, &count, &ordering);
  const auto shaped = [&](int x, int y) {
    for (int i = 0; i < count; ++i)
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height)
        return true;
    return false;
  };
  struct Case {
    const char* name;
    int x, y;
    bool in;
  };
  const Case cases[] = {
      {"top-left corner", 0, 0, false},     {"top-right corner", 199, 0, false}, {"bottom-left corner", 0, 119, false},
      {"bottom-right corner", 199, 119, false}, {"inside the top-left arc", 4, 4, true},  {"the top edge's middle", 100, 0, true},
      {"the left edge's middle", 0, 60, true},  {"the centre", 100, 60, true},          {"just off the arc", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shaped(c.x, c.y), c.in);
  }
  if (rects) XFree(rects);
  XCloseDisplay(d);
  window.reset();
}

// A press carries the modifiers the server had at it: a window without the keyboard (a panel)
// still tells a control-click from a plain one.
TEST_F(X11Window, APressCarriesTheModifiersHeldAtIt) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  auto& loop = **opened;
  platform::ui::WindowAttributes a;
  a.title = "presses";
  a.inner_size = {200, 150};
  a.position = std::pair{0, 0};
  auto made = loop.create_window(a);
  ASSERT_TRUE(made) << made.error();
  struct Presses final : platform::ui::Handler {
    std::vector<std::pair<bool, std::uint32_t>> seen;  // down, modifiers
    void resumed(platform::ui::Loop&) override {}
    void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
    void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
      if (e.kind == platform::ui::WindowEvent::Kind::MouseButton &&
          e.button == platform::ui::WindowEvent::Button::Primary) {
        seen.emplace_back(e.flag, e.modifiers);
        ++presses;
      }
    }
    void user_event(platform::ui::Loop& l, std::any) override { l.exit(); }
    void about_to_wait(platform::ui::Loop&) override {}
    void exiting(platform::ui::Loop&) override {}
    std::atomic<std::size_t> presses{0};  // of the button, either edge
    std::atomic<std::size_t> from{0};     // the presses before those the case counts
  } handler;
  auto proxy = loop.proxy();
  std::thread hand([&] {
    ::Display* d = XOpenDisplay(nullptr);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    XTestFakeMotionEvent(d, -1, 50, 50, CurrentTime);
    XSync(d, False);
    // The window takes presses once it has heard of the pointer and of a first press (the
    // windowing library drops one that comes right after the focus).
    for (int i = 0; i < 20 && handler.presses < 2; ++i) {
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      for (int j = 0; j < 100 && handler.presses < 2; ++j) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handler.from = handler.presses.load();
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    // The presses are queued for the window by now; the loop takes them before this news.
    proxy->send(std::any(true));
  });
  ASSERT_TRUE(loop.run(handler));
  hand.join();
  using platform::ui::MOD_CONTROL;
  ASSERT_GE(handler.seen.size(), handler.from.load());
  const std::vector<std::pair<bool, std::uint32_t>> counted(handler.seen.begin() + static_cast<std::ptrdiff_t>(handler.from),
                                                            handler.seen.end());
  EXPECT_EQ(counted, (std::vector<std::pair<bool, std::uint32_t>>{
                         {true, MOD_CONTROL}, {false, MOD_CONTROL}, {true, 0}, {false, 0}}));
}

// A showing asks for the monitors several times in one turn, and their usable area is a round
// trip each time: within a turn the first answer holds, and the next turn reads it again.
TEST_F(X11Window, AMonitorsUsableAreaHoldsForATurnAndIsReadAgainInTheNext) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  auto& loop = **opened;
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const auto set_area = [&](long x, long y, long w, long h) {
    const long area[] = {x, y, w, h};
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(d, False);
  };
  const auto usable_height = [&] { return loop.monitors().at(0).screen.visible_frame.height; };
  set_area(0, 0, 640, 440);
  struct Steps final : platform::ui::Handler {
    std::function<void()> change;
    std::function<double()> height;
    std::shared_ptr<platform::ui::Proxy> proxy;
    int step = 0;
    bool asked = false;
    double before = 0, within = 0, next = 0;
    void resumed(platform::ui::Loop&) override {}
    void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
    void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
    void user_event(platform::ui::Loop& l, std::any) override {
      if (step == 0) {
        before = height();
        change();
        within = height();
        step = 1;
      } else {
        next = height();
        l.exit();
      }
    }
    void about_to_wait(platform::ui::Loop&) override {
      if (step == 1 && !std::exchange(asked, true)) proxy->send(std::any(2));
    }
    void exiting(platform::ui::Loop&) override {}
  } steps;
  steps.change = [&] { set_area(0, 0, 640, 400); };
  steps.height = usable_height;
  steps.proxy = loop.proxy();
  steps.proxy->send(std::any(1));
  ASSERT_TRUE(loop.run(steps));
  EXPECT_EQ(steps.before, 440);
  EXPECT_EQ(steps.within, 440) << "read again inside the turn";
  EXPECT_EQ(steps.next, 400) << "the next turn kept the last one's answer";
  // Outside a turn nothing is kept.
  set_area(0, 0, 640, 380);
  EXPECT_EQ(usable_height(), 380);
  set_area(0, 0, 640, 360);
  EXPECT_EQ(usable_height(), 360);
  XCloseDisplay(d);
}

// A drag with nothing to carry and no source is refused, and the X server routes no menu
// commands to a view: callers report such a drag cancelled and keep their own key handling.
TEST_F(X11Window, DragsOutContentViewCommandsAndTheTextInputProtocolAreRefused) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  platform::ui::WindowAttributes a;
  a.title = "refusals";
  a.inner_size = {120, 80};
  auto made = (*opened)->create_window(a);
  ASSERT_TRUE(made) << made.error();
  auto window = *made;
  const auto started = window->begin_dragging({}, nullptr);
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  EXPECT_FALSE(window->hook_content_view([](const std::string&) {}));
  // No input method composes through the view here: the text-input protocol is refused and
  // nothing is ever marked.
  auto* ime = window->ime();
  ASSERT_NE(ime, nullptr);
  EXPECT_FALSE(ime->set_text_input_client(nullptr));
  EXPECT_EQ(ime->text_input_client(), nullptr);
  EXPECT_FALSE(ime->has_marked_text());
}

}  // namespace
