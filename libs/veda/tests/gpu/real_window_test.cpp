// A framework window as a person meets it: the fixture's app through App::try_run on SDL2 and
// X11 under an Xvfb of the test's own, its pixels read back from the server and compared
// with a golden image; a close request ends the run.
#include "x11_prelude.hpp"  // before X11's macros: see there
#include "window_events.hpp"
#include <gpu_test/command.hpp>
#include <gpu_test/xvfb.hpp>

#include <veda/host/app/app.hpp>
#include <veda/host/clipboard/client.hpp>
#include <veda/host/clipboard/native.hpp>
#include <veda/host/clipboard/secret.hpp>
#include <veda/el/drop.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/playground/playground.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/el/quit.hpp>
#include <veda/testkit/painter.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/testkit/test_app_spec.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>
#include <dudo_veru/text_edit.hpp>
#include <platform/pasteboard.hpp>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gpu_test/xdnd_target.hpp>
#include <gpu_test/x11.hpp>  // X11 macros: after every other header

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using WindowImage = test_golden::Image;

std::optional<WindowImage> grab(const platform::ui::Window& window) {
  const auto h = window.surface_handle();
  if (h.offscreen()) return std::nullopt;
  return gpu_test::grab_window(static_cast<::Display*>(h.x_display), h.x_window);
}

int worst_channel(const WindowImage& a, const WindowImage& b) {
  if (a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return worst;
}

// A present reaches the server on the driver's own time: grabs until the image matches the
// golden or five seconds pass, and gives the last grab.
template <class Grab>
std::optional<WindowImage> grab_settled(Grab&& grab_once, const std::optional<WindowImage>& expected) {
  std::optional<WindowImage> drawn;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    drawn = grab_once();
    if (drawn && expected && worst_channel(*drawn, *expected) <= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return drawn;
}

using window_cases::push_close;

// Compares with the golden, or writes it when asked to (VEDA_UPDATE_GOLDEN) or when none exists.
void expect_window_golden(const std::string& golden, const WindowImage& drawn, bool have_expected) {
  const bool update = std::getenv("VEDA_UPDATE_GOLDEN") != nullptr;
  if (update || !have_expected) {
    ASSERT_TRUE(test_golden::write_png(golden, drawn)) << golden;
    if (!update) FAIL() << "no golden yet; wrote " << golden;
    return;
  }
  EXPECT_TRUE(test_golden::image_matches(drawn, golden, test_golden::RASTER_TOLERANCE));
}

class RealWindow : public gpu_test::XvfbWindow {
 protected:
  // Room for the window's least size, 420 × 400.
  const char* screen() const override { return "640x480x24"; }
};

TEST_F(RealWindow, TheFixturesAppShowsItsBoxesAndACloseRequestEndsTheRun) {
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    veda::testkit::Painted painted;
    veda::testkit::paint(core.tree, core.scale, painted);
    core.instances = painted.instances;
    return false;
  };
  const std::string golden = GPU_TEST_DATA_DIR "/test_app_boxes.png";
  const auto expected = test_golden::read_png(golden, 4);
  std::optional<WindowImage> drawn;
  int ready_calls = 0;

  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    ++ready_calls;
    auto window = handle.window();
    ASSERT_TRUE(window);
    drawn = grab_settled([&] { return grab(*window); }, expected);
    push_close(static_cast<Uint32>(window->id().value));
  };
  const auto started = std::chrono::steady_clock::now();
  auto ran = std::move(app).args({}).try_run();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(ready_calls, 1);
  ASSERT_TRUE(drawn);
  expect_window_golden(golden, *drawn, expected.has_value());
}

// The X server reports no present times for the software driver's presents: a traced window
// says so once and writes its frame lines without them, and no present summary.
TEST_F(RealWindow, ATracedWindowSaysItsSurfaceReportsNoPresentTimes) {
  const std::string path = std::string(GPU_TEST_OUT_DIR) + "/real-window-trace-" + std::to_string(::getpid()) + ".jsonl";
  veda::app::AppSpec<veda::testkit::TestApp> spec;
  spec.name = "Traced";
  spec.size = {240, 160};
  spec.state = [] { return veda::testkit::TestApp{}; };
  spec.view = veda::testkit::TestApp::view;
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    push_close(static_cast<Uint32>(window->id().value));
  };
  testing::internal::CaptureStderr();
  auto ran = std::move(app).args({"--native", "--trace", path}).try_run();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  ASSERT_GE(lines.size(), 2u) << err;
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("\"present_ms\""), std::string::npos) << lines[i];
  const std::string message = "veda: trace: this surface reports no present times\n";
  const auto first = err.find(message);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(message, first + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("present: "), std::string::npos) << err;
}

// Counts the loop's turns; it does not keep the loop alive.
class TurnCounter final : public veda::window::AnyHost {
 public:
  explicit TurnCounter(std::atomic<std::uint64_t>& turns) : turns_(turns) {}
  void new_events(veda::window::event_loop::Loop&, const veda::window::event_loop::StartCause&) override {
    turns_.fetch_add(1, std::memory_order_relaxed);
  }
  std::optional<base::Instant> wake_deadline() const override { return std::nullopt; }
  void resumed(veda::window::event_loop::Loop&) override {}
  void user_event(veda::window::event_loop::Loop&, veda::window::WakeEvent) override {}
  bool owns(const veda::window::event_loop::WindowId&) const override { return false; }
  void window_event(veda::window::event_loop::Loop&, const veda::window::event_loop::WindowId&,
                    const veda::window::event_loop::WindowEvent&) override {}
  bool about_to_wait(veda::window::event_loop::Loop&) override { return false; }
  void turn_ends(veda::window::event_loop::Loop&, base::Instant) override {}
  bool finished() const override { return false; }
  void terminate() override {}
  void quit_hook() override {}
  void vanish() override {}
  void cancel_menus() override {}
  bool keeps_loop() const override { return false; }
  std::optional<std::string> key() const override { return "turns"; }
  veda::platform::reopen::Candidate reopen_candidate() const override { return {}; }
  bool reopen_hook(veda::window::event_loop::Loop&, bool) override { return false; }
  void apply_pending(veda::window::event_loop::Loop&) override {}
  void reopen(veda::window::event_loop::Loop&) override {}

 private:
  std::atomic<std::uint64_t>& turns_;
};

class TurnCounterSpec final : public veda::window::spec::AnyWindowSpec {
 public:
  explicit TurnCounterSpec(std::atomic<std::uint64_t>& turns) : turns_(turns) {}
  std::string key() const override { return "turns"; }
  std::vector<std::shared_ptr<AnyWindowSpec>> take_windows() override { return {}; }
  veda::tooling::args::Args resolve_args(veda::tooling::args::Args args) override { return args; }
  bool secondary() const override { return true; }
  std::unique_ptr<veda::window::AnyHost> start(veda::tooling::args::Args, veda::window::Start&) override {
    return std::make_unique<TurnCounter>(turns_);
  }

 private:
  std::atomic<std::uint64_t>& turns_;
};

TEST_F(RealWindow, ASettledWindowRunsNoTurnFor300Milliseconds) {
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    veda::testkit::Painted painted;
    veda::testkit::paint(core.tree, core.scale, painted);
    core.instances = painted.instances;
    return false;
  };
  std::atomic<std::uint64_t> turns{0};
  std::uint64_t before = 0, after = 0;
  std::thread watcher;
  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto id = static_cast<Uint32>(window->id().value);
    watcher = std::thread([&turns, &before, &after, id] {
      // Mapping and the first present bring their own events; let them pass.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      before = turns.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      after = turns.load();
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = id;
      SDL_PushEvent(&close);
    });
  };
  auto window = veda::window::spec::main_spec(std::move(app).args({}));
  std::shared_ptr<veda::window::spec::AnyWindowSpec> counter = std::make_shared<TurnCounterSpec>(turns);
  auto ran = veda::window::event_loop::run_configured(
      [&](const std::vector<veda::window::spec::Display>&) {
        std::vector<std::shared_ptr<veda::window::spec::AnyWindowSpec>> specs;
        if (window) specs.push_back(std::exchange(window, nullptr));
        if (counter) specs.push_back(std::exchange(counter, nullptr));
        return specs;
      },
      veda::tooling::args::Args{}, false);
  if (watcher.joinable()) watcher.join();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GT(before, 0u);
  EXPECT_EQ(after, before);
}

// The centre of a keyed element in the window's pixels (Xvfb's scale is 1).
std::optional<std::array<int, 2>> centre_of(std::string_view key) {
  auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
  if (!host) return std::nullopt;
  for (const auto& n : host->app().rt().tree.nodes)
    if (n.key && *n.key == key)
      return std::array<int, 2>{static_cast<int>((n.rect[0] + n.rect[2]) / 2), static_cast<int>((n.rect[1] + n.rect[3]) / 2)};
  return std::nullopt;
}

TEST_F(RealWindow, AClickKeysAndAResizeFromTheServerReachTheRuntime) {
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    return veda::testkit::paint_core(core, true);
  };
  std::vector<std::string> log;
  std::uint8_t modality = 0;
  std::optional<std::array<float, 2>> pointer;
  std::optional<std::array<int, 2>> field_at;
  std::thread driver;
  auto spec = veda::testkit::test_app_spec();
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  std::array<std::uint32_t, 2> surface{};
  std::array<float, 2> viewport{};
  app.on_close = [&](veda::testkit::TestApp& s, veda::el::Tx&) {
    log = s.log;
    auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    if (host && host->win()) surface = {host->win()->config.width, host->win()->config.height};
    if (host) viewport = {host->app().rt().viewport[0], host->app().rt().viewport[1]};
    if (host) pointer = host->app().rt().pointer.pointer;
    if (host) modality = host->app().rt().keyboard.modality;
  };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto button = centre_of("button"), field = centre_of("field");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    const auto close = [id] {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = id;
      SDL_PushEvent(&e);
    };
    field_at = field;
    if (!button || !field) {
      ADD_FAILURE() << "the test app has no button or field";
      close();
      return;
    }
    driver = std::thread([x_window, close, button = *button, field = *field] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        const auto click = [&](std::array<int, 2> at) {
          XTestFakeMotionEvent(d, -1, rx + at[0], ry + at[1], CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        click(button);
        click(field);
        // Without a window manager nothing hands out the keyboard: take it as one would.
        XSetInputFocus(d, x_window, RevertToParent, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (KeySym sym : {XK_h, XK_i}) {
          const KeyCode code = XKeysymToKeycode(d, sym);
          XTestFakeKeyEvent(d, code, True, CurrentTime);
          XTestFakeKeyEvent(d, code, False, CurrentTime);
        }
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XResizeWindow(d, x_window, 480, 420);
        XSync(d, False);
        XCloseDisplay(d);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      close();
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(log, (std::vector<std::string>{"press ok"})) << "the click on the button ran its handler";
  EXPECT_EQ(modality, 2) << "typed keys reached the key routing";
  ASSERT_TRUE(field_at && pointer);
  EXPECT_EQ(*pointer, (std::array<float, 2>{float((*field_at)[0]), float((*field_at)[1])})) << "the last click's place";
  EXPECT_EQ(surface, (std::array<std::uint32_t, 2>{480, 420})) << "a resize reconfigures the surface";
  EXPECT_EQ(viewport, (std::array<float, 2>{480, 420})) << "and the runtime lays out at the new size";
}


// A press on a window-drag area asks the window manager to move the window. The test stands in
// for the manager: it takes the root window's redirected requests, as only a manager may.
struct Draggable {};

TEST_F(RealWindow, APressOnAWindowDragAreaAsksTheWindowManagerToMoveTheWindow) {
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    return veda::testkit::paint_core(core, true);
  };
  veda::app::AppSpec<Draggable> spec;
  spec.name = "Draggable";
  spec.size = {240, 160};
  spec.state = [] { return Draggable{}; };
  spec.view = [](Draggable&, veda::runtime::cx::CxCore&) {
    veda::el::El header;
    header.style.set_width(flexgrid::Dim::percent(1));
    header.style.set_height(flexgrid::Dim::length(40));
    header.visual.background = {0.8f, 0.8f, 0.85f, 1};
    header.flags |= veda::el::flag::WINDOW_DRAG;
    return veda::el::El().child(std::move(header).key("header"));
  };
  veda::app::App<Draggable> app(std::move(spec));
  std::optional<std::array<long, 4>> request;  // root x, root y, direction, button
  std::array<int, 2> pressed{};
  std::thread driver;
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&request, &pressed, x_window, id] {
      if (::Display* d = XOpenDisplay(nullptr)) {
        const ::Window root = DefaultRootWindow(d);
        XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
        // A manager names itself through a check window, as EWMH has it.
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const ::Window checker = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(d, checker, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&checker), 1);
        XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&checker), 1);
        const Atom move_resize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, root, 0, 0, &rx, &ry, &child);
        pressed = {rx + 120, ry + 20};
        XTestFakeMotionEvent(d, -1, pressed[0], pressed[1], CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!request && std::chrono::steady_clock::now() < until) {
          while (!request && XPending(d) > 0) {
            XEvent e{};
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == move_resize && e.xclient.window == x_window)
              request = {e.xclient.data.l[0], e.xclient.data.l[1], e.xclient.data.l[2], e.xclient.data.l[3]};
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
      }
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(request) << "no move request reached the window manager";
  EXPECT_EQ((*request)[0], pressed[0]);
  EXPECT_EQ((*request)[1], pressed[1]);
  EXPECT_EQ((*request)[2], 8) << "a move, not a resize";
  EXPECT_EQ((*request)[3], 1) << "with the primary button";
}


// A person's road through a text field: click it, type with shift held for a capital, select
// all, copy, move to the end and paste, then click away; the keys come from the X server.
struct Typing {
  dudo_veru::TextEdit edit;
};

veda::el::El typing_view(Typing& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.style.set_padding_all(flexgrid::Dim::length(16));
  veda::el::El field;
  field.style.set_width(flexgrid::Dim::length(260));
  field.style.set_height(flexgrid::Dim::length(32));
  field.style.set_padding_all(flexgrid::Dim::length(6));
  field.visual.background = {1, 1, 1, 1};
  field.visual.radius = 4;
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(app.edit);
  spec->caret_color = {0.1f, 0.35f, 0.95f, 1};
  spec->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
      [](veda::States s) { return &s.as<Typing>().edit; });
  field.cold.deref_mut().input = std::move(spec);
  auto shown = veda::el::text_spec::fresh();
  shown.make_mut().text = std::string(app.edit.text.view());
  shown.make_mut().color = {0.1f, 0.1f, 0.12f, 1};
  shown.make_mut().style.size = 16;
  field.text = std::move(shown);
  field.role = 5;  // "textbox"
  root.push_child(std::move(field).focusable(true).key("field"));
  return root;
}

// Presses and releases keys through XTest: the modifiers first, then the key.
void tap(::Display* d, KeySym sym, std::initializer_list<KeySym> held = {}) {
  for (KeySym m : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  for (KeySym m : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST_F(RealWindow, TypedTextIsSelectedCopiedAndPastedInAField) {
  platform::pasteboard::reset_for_tests();
  const std::string golden = GPU_TEST_DATA_DIR "/typed_field.png";
  const auto expected = test_golden::read_png(golden, 4);
  std::optional<WindowImage> drawn;
  std::string text;
  std::thread driver;
  veda::app::AppSpec<Typing> spec;
  spec.name = "Typing";
  spec.size = {420, 400};
  spec.state = [] { return Typing{}; };
  spec.view = typing_view;
  veda::app::App<Typing> app(std::move(spec));
  app.on_close = [&](Typing& s, veda::el::Tx&) { text = std::string(s.edit.text.view()); };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto field = centre_of("field");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id, field] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d && field) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        const auto click = [&](std::array<int, 2> at) {
          XTestFakeMotionEvent(d, -1, rx + at[0], ry + at[1], CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        click(*field);
        // Without a window manager nothing hands out the keyboard: take it as one would.
        XSetInputFocus(d, x_window, RevertToParent, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        tap(d, XK_h, {XK_Shift_L});
        for (KeySym sym : {XK_i, XK_space, XK_t, XK_h, XK_e, XK_r, XK_e}) tap(d, sym);
        // The copy reaches the pasteboard through the clipboard worker: on a busy machine it
        // can take longer than a fixed pause, so wait for it (select-all and copy repeat safely).
        const auto copied = [] {
          const auto board = platform::pasteboard::read();
          const auto* plain = board.empty() ? nullptr : board[0].find(platform::pasteboard::Form::String);
          return plain && plain->data.view() == "Hi there";
        };
        const auto copy_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
          tap(d, XK_a, {XK_Control_L});
          tap(d, XK_c, {XK_Control_L});
          for (int i = 0; i < 20 && !copied(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (!copied() && std::chrono::steady_clock::now() < copy_until);
        tap(d, XK_End);
        tap(d, XK_v, {XK_Control_L});
        // The paste comes back from the worker a turn or more later.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // A click on the empty space below takes the focus away, and the caret with it.
        click({(*field)[0], (*field)[1] + 120});
        drawn = grab_settled([&] { return gpu_test::grab_window(d, x_window); }, expected);
      }
      if (d) XCloseDisplay(d);
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(text, "Hi thereHi there") << "typed with a capital, then copied whole and pasted at the end";
  const auto board = platform::pasteboard::read();
  ASSERT_EQ(board.size(), 1u);
  const auto* plain = board[0].find(platform::pasteboard::Form::String);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data.view(), "Hi there") << "the copy reached the pasteboard";
  ASSERT_TRUE(drawn);
  expect_window_golden(golden, *drawn, expected.has_value());
}

using gpu_test::output_of;

// On the display's clipboard a field meets other programs: text xclip copied pastes into it,
// xclip and xsel read what it copied, and the copy stays once its window is closed.
TEST_F(RealWindow, AFieldsCopiesAndPastesReachOtherProgramsOnTheDisplay) {
  platform::pasteboard::reset_for_tests();
  ASSERT_FALSE(platform::pasteboard::use_x11());
  std::string text, seen_by_xclip, html_by_xclip;
  // The field's text at each view, for the driver to wait on.
  std::mutex shown_mutex;
  std::string shown;
  const auto field_shows = [&](std::string_view want) {
    for (int i = 0; i < 300; ++i) {
      {
        const std::lock_guard lock(shown_mutex);
        if (shown == want) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  std::thread driver;
  veda::app::AppSpec<Typing> spec;
  spec.name = "Typing";
  spec.size = {420, 400};
  // A rich field, so that its copy carries HTML beside the plain text.
  spec.state = [] {
    Typing t;
    t.edit.rich = true;
    return t;
  };
  spec.view = [&](Typing& app, veda::runtime::cx::CxCore& cx) {
    {
      const std::lock_guard lock(shown_mutex);
      shown = std::string(app.edit.text.view());
    }
    return typing_view(app, cx);
  };
  veda::app::App<Typing> app(std::move(spec));
  app.on_close = [&](Typing& s, veda::el::Tx&) { text = std::string(s.edit.text.view()); };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto field = centre_of("field");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id, field] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d && field) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        // Clicked and typed until the field shows the text: a busy machine may lose a click
        // or keys sent before the focus took hold (select-all makes each try replace the last).
        for (int attempt = 0; attempt < 5; ++attempt) {
          XTestFakeMotionEvent(d, -1, rx + (*field)[0], ry + (*field)[1], CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          XSetInputFocus(d, x_window, RevertToParent, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          tap(d, XK_a, {XK_Control_L});
          tap(d, XK_o);
          tap(d, XK_k);
          if (field_shows("ok")) break;
        }
        // Another program copies; the paste after the field's text waits for the owner change.
        const auto before = platform::pasteboard::change_count();
        std::system("printf ' from xclip' | xclip -i -selection clipboard");
        for (int i = 0; i < 500 && platform::pasteboard::change_count() == before; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int attempt = 0; attempt < 3; ++attempt) {
          tap(d, XK_End);
          tap(d, XK_v, {XK_Control_L});
          if (field_shows("ok from xclip")) break;
        }
        // The copy reaches the display through the clipboard worker: repeat until xclip sees it.
        for (int attempt = 0; attempt < 5 && seen_by_xclip != "ok from xclip"; ++attempt) {
          tap(d, XK_a, {XK_Control_L});
          tap(d, XK_c, {XK_Control_L});
          for (int i = 0; i < 40; ++i) {
            seen_by_xclip = output_of("xclip -o -selection clipboard 2>/dev/null");
            if (seen_by_xclip == "ok from xclip") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
        html_by_xclip = output_of("xclip -o -selection clipboard -t text/html 2>/dev/null");
      }
      if (d) XCloseDisplay(d);
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(text, "ok from xclip") << "xclip's text pasted after the typed one";
  EXPECT_EQ(seen_by_xclip, "ok from xclip") << "xclip read the field's copy";
  EXPECT_NE(html_by_xclip.find("ok from xclip"), std::string::npos) << "xclip read its HTML: " << html_by_xclip;
  EXPECT_EQ(output_of("xsel --clipboard --output"), "ok from xclip") << "the copy outlived its window";
  platform::pasteboard::use_in_process();
}

// A concealed copy on the display's clipboard: other programs see the password-manager hint,
// and the worker takes the text away again when its hold ends.
TEST_F(RealWindow, AConcealedCopyCarriesTheHintAndLeavesTheDisplayAtItsDeadline) {
  namespace clip = veda::clipboard;
  ASSERT_FALSE(platform::pasteboard::use_x11());
  const auto slot = std::make_shared<clip::secret::Slot>();
  clip::ClipboardWrite write;
  write.content = clip::ClipboardContent::make("s3cret");
  write.conceal = std::chrono::seconds(1);
  write.unwritten = std::make_shared<clip::secret::Unwritten>(slot);
  clip::native::send(clip::Request{clip::Request::Write{std::move(write), std::nullopt}});
  using Kind = clip::secret::Report::Kind;
  const auto reaches = [&](Kind kind) {
    for (int i = 0; i < 500; ++i) {
      if (const auto r = slot->read().report; r && r->kind == kind) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(reaches(Kind::Held));
  EXPECT_EQ(output_of("xclip -o -selection clipboard -t x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(output_of("xclip -o -selection clipboard"), "s3cret");
  EXPECT_TRUE(reaches(Kind::Cleared)) << "the hold saw its own text still there and removed it";
  EXPECT_EQ(output_of("xclip -o -selection clipboard 2>/dev/null"), "");
  clip::native::shutdown();
  platform::pasteboard::use_in_process();
}

// A drag out of an element lands in another program (an XDND target of the test's own) with
// the item's files and text, and the element hears it copied.
struct Dragging {
  std::vector<veda::drag_out::DragOutcome> ended;
};

TEST_F(RealWindow, ADragOutOfAnElementLandsInAnotherProgramWithItsData) {
  gpu_test::XdndTarget target;
  target.start();
  std::vector<veda::drag_out::DragOutcome> ended;
  std::thread driver;
  veda::app::AppSpec<Dragging> spec;
  spec.name = "Dragging";
  spec.size = {420, 400};
  spec.state = [] { return Dragging{}; };
  spec.view = [](Dragging&, veda::runtime::cx::CxCore&) {
    veda::el::El source;
    source.style.set_width(flexgrid::Dim::length(80));
    source.style.set_height(flexgrid::Dim::length(60));
    source.visual.background = {0.2f, 0.4f, 0.9f, 1};
    namespace hs = veda::el::handlers;
    auto& h = source.handlers.deref_mut();
    h.drag_out_source = hs::share<std::optional<veda::drag_out::DragItem>(veda::States)>([](veda::States) {
      veda::drag_out::DragItem item;
      item.files = {"/tmp/dragged out.txt"};
      item.text = "dragged out";
      item.operations = 1;
      return std::optional<veda::drag_out::DragItem>(std::move(item));
    });
    h.on_drag_end = hs::share<void(veda::States, veda::drag_out::DragOutcome, veda::el::Tx&)>(
        [](veda::States st, veda::drag_out::DragOutcome o, veda::el::Tx&) { st.as<Dragging>().ended.push_back(o); });
    return veda::el::El().child(std::move(source).key("source"));
  };
  veda::app::App<Dragging> app(std::move(spec));
  app.on_close = [&](Dragging& s, veda::el::Tx&) { ended = s.ended; };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        const auto move = [&](int x, int y) {
          XTestFakeMotionEvent(d, -1, rx + x, ry + y, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        // The target above the window, wherever the window was placed.
        XRaiseWindow(d, target.window);
        XSync(d, False);
        move(30, 30);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        // Past the drag distance; the drag has begun once its source owns the XDND selection.
        const Atom selection = XInternAtom(d, "XdndSelection", False);
        for (int i = 0; i < 300 && XGetSelectionOwner(d, selection) == None; ++i) move(36 + i % 2 * 4, 34);
        // On into the target's middle, (400, 200) of the root.
        for (int step = 1; step <= 16; ++step)
          move(40 + (400 - rx - 40) * step / 16, 34 + (200 - ry - 34) * step / 16);
        for (int i = 0; i < 300 && !target.entered; ++i) move(400 - rx - i % 2, 200 - ry);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        for (int i = 0; i < 500 && !target.finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The end reaches the element a turn later.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XCloseDisplay(d);
      }
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(target.finished) << "the target took the drop";
  {
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(target.uris, "file:///tmp/dragged%20out.txt\r\n");
    EXPECT_EQ(target.text, "dragged out");
  }
  EXPECT_EQ(ended, (std::vector<veda::drag_out::DragOutcome>{veda::drag_out::DragOutcome::Copied}));
}

// Another program's drags of a picture and of text reach an element's drop handler as files.
struct Dropping {
  std::vector<std::string> contents;  // of each file dropped, in order
};

TEST_F(RealWindow, APictureAndTextDroppedFromAnotherProgramReachTheElementAsFiles) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "a picture";
  std::atomic<int> drops{0};
  std::vector<std::string> contents;
  std::thread driver;
  std::vector<bool> finished;
  veda::app::AppSpec<Dropping> spec;
  spec.name = "Dropping";
  spec.size = {420, 400};
  spec.state = [] { return Dropping{}; };
  spec.view = [&drops](Dropping&, veda::runtime::cx::CxCore&) {
    veda::el::El target;
    target.style.set_width(flexgrid::Dim::length(200));
    target.style.set_height(flexgrid::Dim::length(200));
    target.visual.background = {0.2f, 0.6f, 0.3f, 1};
    auto& d = target.handlers.deref_mut().drop;
    d = zevo_zovi::Boxed<veda::el::drop::DropSpec>::make();
    d->on_drop = veda::el::Fn<void(veda::States, const veda::el::drop::Paths&, veda::el::Tx&)>::make(
        [&drops](veda::States st, const veda::el::drop::Paths& paths, veda::el::Tx&) {
          for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            st.as<Dropping>().contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          }
          ++drops;
        });
    return veda::el::El().child(std::move(target).key("target"));
  };
  veda::app::App<Dropping> app(std::move(spec));
  app.on_close = [&](Dropping& s, veda::el::Tx&) { contents = s.contents; };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id] {
      ::Display* d = XOpenDisplay(nullptr);
      int rx = 0, ry = 0;
      if (d) {
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        XCloseDisplay(d);
      }
      const std::vector<std::vector<std::pair<std::string, std::string>>> drags = {
          {{"image/png", png}}, {{"UTF8_STRING", "dropped words"}}};
      for (const auto& offers : drags) {
        gpu_test::XdndSource source{offers};
        source.x = rx + 50;
        source.y = ry + 60;
        const int before = drops.load();
        source.run(x_window);
        finished.push_back(source.success);
        for (int i = 0; i < 3000 && drops.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(finished, (std::vector<bool>{true, true})) << "each drop ended as taken";
  EXPECT_EQ(contents, (std::vector<std::string>{png, "dropped words"}));
}

// Resting the pointer on an element with help brings up its tooltip in a running window.
struct Helped {};

veda::el::El helped_view(Helped&, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.style.set_padding_all(flexgrid::Dim::length(40));
  veda::el::El button;
  button.style.set_width(flexgrid::Dim::length(120));
  button.style.set_height(flexgrid::Dim::length(36));
  button.visual.background = {0.2f, 0.4f, 0.9f, 1};
  button.visual.radius = 6;
  button.set_help("Copy\x1f" "Ctrl\x1f" "C");
  root.push_child(std::move(button).key("copy"));
  return root;
}

TEST_F(RealWindow, RestingOnAnElementWithHelpShowsItsTooltip) {
  const std::string golden = GPU_TEST_DATA_DIR "/tooltip_window.png";
  const auto expected = test_golden::read_png(golden, 4);
  std::optional<WindowImage> drawn;
  std::uint8_t help_phase = 0;
  std::thread driver;
  veda::app::AppSpec<Helped> spec;
  spec.name = "Help";
  spec.size = {420, 400};
  spec.state = [] { return Helped{}; };
  spec.view = helped_view;
  veda::app::App<Helped> app(std::move(spec));
  app.on_close = [&](Helped&, veda::el::Tx&) {
    auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    if (host) help_phase = host->app().rt().pointer.help.tag();
  };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto target = centre_of("copy");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id, target] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d && target) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        XTestFakeMotionEvent(d, -1, rx + (*target)[0], ry + (*target)[1], CurrentTime);
        XSync(d, False);
        // The tooltip waits half a second after the pointer comes to rest.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        drawn = grab_settled([&] { return gpu_test::grab_window(d, x_window); }, expected);
      }
      if (d) XCloseDisplay(d);
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(help_phase, 3) << "the tooltip is shown";
  ASSERT_TRUE(drawn);
  expect_window_golden(golden, *drawn, expected.has_value());
}

// A press on a button opens a pop-up menu below it; a click on an item hands its id back.
struct Menus {
  std::vector<std::string> log;
};

veda::el::El menus_view(Menus&, veda::runtime::cx::CxCore&) {
  namespace pm = veda::popup_menu;
  veda::el::El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.style.set_padding_all(flexgrid::Dim::length(40));
  veda::el::El button;
  button.style.set_width(flexgrid::Dim::length(140));
  button.style.set_height(flexgrid::Dim::length(32));
  button.visual.background = {0.2f, 0.4f, 0.9f, 1};
  button.visual.radius = 6;
  button = std::move(button).key("open");
  button.set_on_press_tx<Menus>([](Menus&, veda::el::Tx& tx) {
    pm::Call call;
    call.request.menu.entries = {pm::Entry{pm::PopupItem{"open", "Open", std::nullopt, 255, 0, true, true}},
                                 pm::Entry{pm::PopupItem{"rename", "Rename", std::nullopt, 255, 0, false, false}},
                                 pm::Entry{pm::Entry::Separator{}},
                                 pm::Entry{pm::PopupItem{"delete", "Delete", std::nullopt, 255, 0, true, false}}};
    call.request.anchor_key = "open";
    call.request.callback = veda::el::Fn<void(veda::States, const std::optional<std::string>&, veda::el::Tx&)>::make(
        [](veda::States s, const std::optional<std::string>& pick, veda::el::Tx&) {
          s.as<Menus>().log.push_back("picked " + pick.value_or("none"));
        });
    tx.popup_calls.push_back(zevo_zovi::Boxed<pm::Call>::make(std::move(call)));
  });
  root.push_child(std::move(button));
  return root;
}

// The menu window the process draws, once mapped: its place on the root and its id.
std::optional<std::pair<::Window, std::array<int, 2>>> find_menu(::Display* d) {
  const gpu_test::IgnoreXErrors guard(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::optional<std::pair<::Window, std::array<int, 2>>> found;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(d, children[i], &name) && name && std::string_view(name) == "veda pop-up menu" &&
        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = std::pair{children[i], std::array<int, 2>{a.x, a.y}};
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

TEST_F(RealWindow, APressOpensAPopUpMenuAndAClickOnAnItemPicksIt) {
  const std::string golden = GPU_TEST_DATA_DIR "/popup_menu.png";
  const auto expected = test_golden::read_png(golden, 4);
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    return veda::testkit::paint_core(core, true);
  };
  std::vector<std::string> log;
  std::optional<WindowImage> drawn;
  std::optional<std::array<int, 2>> menu_at, button_root;
  std::thread driver;
  veda::app::AppSpec<Menus> spec;
  spec.name = "Menus";
  spec.size = {420, 400};
  spec.state = [] { return Menus{}; };
  spec.view = menus_view;
  veda::app::App<Menus> app(std::move(spec));
  app.on_close = [&](Menus& s, veda::el::Tx&) { log = s.log; };
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto target = centre_of("open");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id, target] {
      ::Display* d = XOpenDisplay(nullptr);
      if (d && target) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        button_root = std::array<int, 2>{rx, ry};
        XTestFakeMotionEvent(d, -1, rx + (*target)[0], ry + (*target)[1], CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        std::optional<std::pair<::Window, std::array<int, 2>>> menu;
        for (int i = 0; i < 250 && !menu; ++i) {
          menu = find_menu(d);
          if (!menu) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (menu) {
          menu_at = menu->second;
          drawn = grab_settled([&] { return gpu_test::grab_window(d, menu->first); }, expected);
          // "Delete", the fourth row: below two items of 26 pixels and a 9-pixel rule.
          XTestFakeMotionEvent(d, -1, menu->second[0] + 40, menu->second[1] + 6 + 26 + 26 + 9 + 10, CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          for (int i = 0; i < 250 && find_menu(d); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      if (d) XCloseDisplay(d);
      // The answer reaches the app on the next wake; then the window closes.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(log, (std::vector<std::string>{"picked delete"}));
  ASSERT_TRUE(menu_at && button_root);
  // Below the button: the root's padding of 40, then the button's 32.
  EXPECT_EQ((*menu_at)[0], (*button_root)[0] + 40);
  EXPECT_EQ((*menu_at)[1], (*button_root)[1] + 40 + 32);
  ASSERT_TRUE(drawn);
  expect_window_golden(golden, *drawn, expected.has_value());
}

// A state the playground stages: which scene and variant set it up.
struct Demo {
  std::string scene = "none";
  std::string variant = "none";
};

veda::el::El demo_view(Demo& d, veda::runtime::cx::CxCore&) {
  veda::el::El card = veda::el::El().key("demo-card");
  card.style.set_width(flexgrid::Dim::length(220));
  card.style.set_height(flexgrid::Dim::length(90));
  card.visual.background = zevo_zovi::Color{0.2f, 0.45f, 0.9f, 1};
  card = std::move(card).radius(12);
  card.push_child(veda::el::text(d.scene).color(zevo_zovi::Color{1, 1, 1, 1}));
  card.push_child(veda::el::text("variant " + d.variant).color(zevo_zovi::Color{1, 1, 1, 1}));
  return card;
}

class PlaygroundWindow : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "1024x768x24"; }
};

TEST_F(PlaygroundWindow, TheLaunchOptionsOpenTheNamedStoryOnItsVariant) {
  const std::string golden = GPU_TEST_DATA_DIR "/playground_hud_switch.png";
  const auto expected = test_golden::read_png(golden, 4);
  std::optional<WindowImage> drawn;
  bool staged = false, second_chip = false;
  veda::app::AppSpec<Demo> spec;
  spec.name = "Playground demo";
  spec.id = "playground-demo";
  spec.size = {900, 560};
  spec.state = [] { return Demo{}; };
  spec.view = demo_view;
  spec.scenes = {{"Pane/general", [](Demo& d) { d.scene = "general"; }},
                 {"HUD/hud-switch", [](Demo& d) { d.scene = "hud-switch"; }}};
  veda::playground::Playground<Demo> reg;
  reg.enabled = true;
  reg.bar = false;
  reg.widths.load = [] { return std::pair{std::nanf(""), std::nanf("")}; };  // no preferences file
  reg.variants.emplace_back("HUD/hud-switch", "Calm", [](Demo& d) { d.variant = "Calm"; });
  reg.variants.emplace_back("HUD/hud-switch", "Busy", [](Demo& d) { d.variant = "Busy"; });
  veda::app::App<Demo> app(std::move(spec));
  app.playground(std::move(reg));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    drawn = grab_settled([&] { return grab(*window); }, expected);
    auto* host = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    if (host) {
      const auto& tree = host->app().rt().tree;
      staged = tree.key_path("playground-stage-1").has_value();
      second_chip = tree.key_path("playground-variant-1").has_value();
    }
    push_close(static_cast<Uint32>(window->id().value));
  };
  auto ran = std::move(app).args({"--playground", "HUD/hud-switch", "--variant", "1"}).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(staged);
  EXPECT_TRUE(second_chip);
  ASSERT_TRUE(drawn);
  expect_window_golden(golden, *drawn, expected.has_value());
}

TEST(RealWindowSession, WithoutAnXDisplayThereIsNoWindowServerSession) {
  const char* old = std::getenv("DISPLAY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("DISPLAY");
  veda::app::AppSpec<veda::testkit::TestApp> spec;
  spec.state = [] { return veda::testkit::TestApp{}; };
  spec.view = veda::testkit::TestApp::view;
  auto ran = veda::app::App<veda::testkit::TestApp>(std::move(spec)).args({}).try_run();
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "event loop: no window server session (no one is logged in to this Mac)");
}

}  // namespace

// Cursors read back from the server: an image cursor and a named kind over two elements.
#include <veda/el/input/cursor.hpp>

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <fstream>
#include <iterator>
#include <iterator>

namespace {

struct Pointed {
  std::shared_ptr<const std::vector<std::uint8_t>> png;
};

veda::el::El pointed_view(Pointed& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  root.style.set_padding_all(flexgrid::Dim::length(40));
  const auto spot = [](std::string key, veda::input::cursor::Cursor c) {
    veda::el::El e;
    e.style.set_width(flexgrid::Dim::length(120));
    e.style.set_height(flexgrid::Dim::length(60));
    e.visual.background = {0.3f, 0.5f, 0.8f, 1};
    return std::move(e).cursor(std::move(c)).key(std::move(key));
  };
  root.push_child(spot("image", {veda::input::cursor::ImageCursor{app.png, 4, 6, false}}));
  root.push_child(spot("hand", {veda::input::cursor::Named::Pointer}));
  return root;
}

// The cursor the server shows now: size, hot spot and ARGB pixels.
struct Shown {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const Shown&) const = default;
};

std::optional<Shown> shown_cursor(::Display* d) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return std::nullopt;
  Shown s{c->width, c->height, c->xhot, c->yhot,
          std::vector<unsigned long>(c->pixels, c->pixels + std::size_t{c->width} * c->height)};
  XFree(c);
  return s;
}

TEST_F(RealWindow, AnImageCursorAndANamedKindReachTheServer) {
  // A 32 × 32 opaque red cursor image.
  const auto path = std::filesystem::temp_directory_path() / "veda-cursor-readback.png";
  ASSERT_TRUE(test_golden::write_png(path.string(), test_golden::Image{32, 32, 4, [] {
                                       std::vector<std::uint8_t> px;
                                       for (int i = 0; i < 32 * 32; ++i) px.insert(px.end(), {255, 0, 0, 255});
                                       return px;
                                     }()}));
  std::ifstream file(path, std::ios::binary);
  auto png = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                               std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  std::optional<Shown> over_image, over_hand, hand_font;
  bool fixes = false;
  std::thread driver;
  veda::app::AppSpec<Pointed> spec;
  spec.name = "Cursors";
  spec.size = {420, 400};
  spec.state = [png] { return Pointed{png}; };
  spec.view = pointed_view;
  veda::app::App<Pointed> app(std::move(spec));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    ASSERT_TRUE(window);
    const auto image_at = centre_of("image"), hand_at = centre_of("hand");
    const auto x_window = window->surface_handle().x_window;
    const auto id = static_cast<Uint32>(window->id().value);
    driver = std::thread([&, x_window, id, image_at, hand_at] {
      ::Display* d = XOpenDisplay(nullptr);
      int event_base = 0, error_base = 0;
      fixes = d && XFixesQueryExtension(d, &event_base, &error_base);
      if (fixes && image_at && hand_at) {
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, x_window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        const auto rest_on = [&](int x, int y) {
          XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          return shown_cursor(d);
        };
        over_image = rest_on(rx + (*image_at)[0], ry + (*image_at)[1]);
        over_hand = rest_on(rx + (*hand_at)[0], ry + (*hand_at)[1]);
        // The same kind from the server's cursor font, on a window of our own beside it.
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.cursor = XCreateFontCursor(d, XC_hand2);
        const ::Window probe = XCreateWindow(d, DefaultRootWindow(d), 600, 440, 30, 30, 0, CopyFromParent, InputOutput,
                                             CopyFromParent, CWOverrideRedirect | CWCursor, &a);
        XMapRaised(d, probe);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hand_font = rest_on(615, 455);
        XDestroyWindow(d, probe);
        XFreeCursor(d, a.cursor);
      }
      if (d) XCloseDisplay(d);
      push_close(id);
    });
  };
  auto ran = std::move(app).args({}).try_run();
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(fixes) << "the X server has no XFIXES";
  ASSERT_TRUE(over_image && over_hand && hand_font);
  // The image at its own pixels; the hot spot in points, doubled to pixels.
  EXPECT_EQ(over_image->width, 32);
  EXPECT_EQ(over_image->height, 32);
  EXPECT_EQ(over_image->hot_x, 8);
  EXPECT_EQ(over_image->hot_y, 12);
  EXPECT_EQ(over_image->pixels.at(0) & 0xffffffffUL, 0xffff0000UL);
  EXPECT_EQ(*over_hand, *hand_font);
  EXPECT_NE(*over_hand, *over_image);
}

}  // namespace
