// The engine's window services on a real X server: an Xvfb of the test's own (display :180
// or the next free one), without a window manager and under openbox, with real clients
// (xlogo) and the project's test client. Every wait is for a condition, bounded.
#include "support/sim_desktop.hpp"

#include <gpu_test/child.hpp>
#include "support/x_display.hpp"

#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/event_monitor.hpp>
#include <velloran/macos/snapshot.hpp>

#include <base/clock.hpp>
#include <platform/main_queue.hpp>
#include <platform/sim/desktop.hpp>
#include <platform/x11/desktop.hpp>

#include <fmt/format.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace macos = velloran::macos;
namespace pax = platform::ax;
using velloran::geometry::Rect;
using namespace std::chrono_literals;

// Waits for a condition, polling; false when it never held within the bound.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child spawn(const std::vector<std::string>& argv, bool capture = false) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (capture && pipe(fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child child;
  if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  child.out = fds[0];
  return child;
}

struct SwitchSides;

class X11Desktop : public ::testing::TestWithParam<bool> {
 protected:
  bool with_manager() const { return GetParam(); }

  void SetUp() override {
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    for (int n = 180; n < 260 && display_.empty(); ++n) {
      if (!test_support::free_display(n)) continue;
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const std::string fd = std::to_string(fds[1]);
      Child x = spawn({"Xvfb", ":" + std::to_string(n), "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten",
                       "tcp", "-noreset"});
      close(fds[1]);
      std::string number;
      char ch;
      while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
      close(fds[0]);
      if (number.empty()) {
        if (x.pid > 0) waitpid(x.pid, nullptr, 0);
        continue;  // taken meanwhile: the next one
      }
      server_ = x.pid;
      display_ = ":" + number;
    }
    ASSERT_FALSE(display_.empty()) << "no Xvfb could start";
    setenv("DISPLAY", display_.c_str(), 1);
    probe_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(probe_, nullptr);
    if (with_manager()) {
      children_.push_back(spawn({"openbox", "--sm-disable"}).pid);
      ASSERT_TRUE(eventually([&] { return manager_running(); })) << "openbox did not start";
      ASSERT_TRUE(manager_manages()) << "openbox manages no window";
    }
    auto opened = platform::x11::Desktop::open(display_);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    desktop_ = std::move(*opened);
    services_.emplace(desktop_->services(input_));
  }

  void TearDown() override {
    services_.reset();
    desktop_.reset();
    if (probe_) XCloseDisplay(probe_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      kill(*it, SIGCONT);
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    gpu_test::end_child(server_);
    if (saved_display_)
      setenv("DISPLAY", saved_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  bool manager_running() {
    Atom check = XInternAtom(probe_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(probe_, DefaultRootWindow(probe_), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                 &after, &data) == Success &&
              n == 1;
    if (data) XFree(data);
    return ok;
  }

  // A manager is ready once it has framed a window mapped after its start.
  bool manager_manages() {
    Window probe = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(probe_, probe);
    XFlush(probe_);
    const Atom nudge = XInternAtom(probe_, "VELLORAN_TEST_NUDGE", False);
    const bool framed = eventually([&] {
      // A manager that read the map request during its start-up may sleep on it until the
      // next event: a property change on the root is one.
      long value = 0;
      XChangeProperty(probe_, DefaultRootWindow(probe_), nudge, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
      XFlush(probe_);
      Window root, parent;
      Window* kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(probe_, probe, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      return parent != root;
    }, 60s);
    XDestroyWindow(probe_, probe);
    XSync(probe_, False);
    return framed;
  }

  // Starts the test client; its window id once it is mapped.
  std::pair<pid_t, std::uint32_t> client(std::vector<std::string> args) { return client_at(X11_TEST_CLIENT, args); }
  // The same, started from `program` (a link to the test client under another name).
  std::pair<pid_t, std::uint32_t> client_at(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    Child c = spawn(args, true);
    if (c.pid <= 0) return {-1, 0};
    children_.push_back(c.pid);
    std::string line;
    char ch;
    pollfd ready{c.out, POLLIN, 0};
    while (poll(&ready, 1, 30'000) == 1 && read(c.out, &ch, 1) == 1 && ch != '\n') line += ch;
    close(c.out);
    return {c.pid, static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16))};
  }

  pid_t program(std::vector<std::string> argv) {
    Child c = spawn(argv);
    children_.push_back(c.pid);
    return c.pid;
  }
  // Runs a program to its end: its wait status. Reaped here and never kept for TearDown, whose
  // signal would otherwise go to whatever process the system gave the id to since. One that
  // does not end in the bound is a failure of its own, not a hung case.
  int run(const std::vector<std::string>& argv) {
    const Child c = spawn(argv);
    int status = -1;
    if (c.pid <= 0) return status;
    if (!eventually([&] { return waitpid(c.pid, &status, WNOHANG) == c.pid; }, 60s)) {
      ADD_FAILURE() << argv.front() << " did not end within 60 s";
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
    }
    return status;
  }
  // Whether xrandr with these arguments ran and succeeded.
  bool xrandr(std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    const int status = run(args);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The monitor's first news taken, then moves of the window by another client until one is
  // told: its thread subscribes the application on its own time, and until then a move
  // raises nothing. After this, changes are news.
  ::testing::AssertionResult told_of_moves(macos::events::WindowEventMonitor& monitor, std::uint32_t w) {
    if (!eventually([&] { return monitor.take_dirty(); })) return ::testing::AssertionFailure() << "no first news";
    if (!eventually([&] { return !monitor.take_dirty(); }, 2s))
      return ::testing::AssertionFailure() << "the news never stopped";
    int x = 20;
    if (!eventually([&] {
          run({"xdotool", "windowmove", std::to_string(w), std::to_string(x += 10), "10"});
          return eventually([&] { return monitor.take_dirty(); }, 300ms);
        }))
      return ::testing::AssertionFailure() << "no move was told";
    return ::testing::AssertionSuccess();
  }

  std::optional<velloran::observation::NativeObservation> snapshot() {
    auto s = macos::snapshot_in_output(*services_, Rect{0, 0, 1280, 800});
    if (!s) return std::nullopt;
    return std::move(s->first);
  }

  const velloran::observation::Observed* observed(const velloran::observation::NativeObservation& o, pid_t pid) {
    for (const auto& app : o.apps)
      if (const auto* seen = std::get_if<velloran::observation::Observed>(&app); seen && seen->app.pid == pid)
        return seen;
    return nullptr;
  }

  // Waits until the snapshot shows `count` windows of the process.
  const velloran::observation::ObservedWindow* wait_window(pid_t pid, std::size_t index = 0) {
    const velloran::observation::ObservedWindow* found = nullptr;
    eventually([&] {
      last_ = snapshot();
      if (!last_) return false;
      const auto* app = observed(*last_, pid);
      found = app && app->windows.size() > index ? &app->windows[index] : nullptr;
      return found != nullptr;
    });
    return found;
  }

  // Where the client's area is on the root, as Xlib says.
  std::pair<int, int> client_origin(std::uint32_t window) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(probe_, window, DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
    return {x, y};
  }
  std::pair<int, int> client_size(std::uint32_t window) {
    XWindowAttributes a{};
    XGetWindowAttributes(probe_, window, &a);
    return {a.width, a.height};
  }
  // The manager's frame around the client: left, right, top, bottom.
  std::array<long, 4> extents(std::uint32_t window) {
    std::array<long, 4> out{0, 0, 0, 0};
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(probe_, window, XInternAtom(probe_, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        n == 4)
      for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = reinterpret_cast<long*>(data)[i];
    if (data) XFree(data);
    return out;
  }

  // Whether WM_STATE says the window is iconic.
  bool iconic(std::uint32_t window) {
    const Atom state = XInternAtom(probe_, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool out = XGetWindowProperty(probe_, window, state, 0, 2, False, state, &type, &format, &n, &after, &data) ==
                   Success &&
               n >= 1 && format == 32 && reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return out;
  }

  // The root's children, bottom to top.
  std::vector<::Window> stacking_order() {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<::Window> out;
    if (XQueryTree(probe_, DefaultRootWindow(probe_), &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }

  // Whether the manager's frame around the window is mapped.
  bool frame_mapped(std::uint32_t window) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(probe_, window, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    XWindowAttributes a;
    return parent != root && XGetWindowAttributes(probe_, parent, &a) && a.map_state != IsUnmapped;
  }

  pax::Element window_element(pid_t pid, std::uint32_t window) {
    pax::Accessibility& ax = services_->ax;
    auto windows = ax.copy_attribute_value(ax.create_application(pid), "AXWindows");
    if (!windows || !windows->is<pax::Array>()) return nullptr;
    for (const auto& v : *windows->get_if<pax::Array>()) {
      const auto* e = v.get_if<pax::Element>();
      std::uint32_t n = 0;
      if (e && ax.find_get_window_function()(*e, &n) == pax::SUCCESS && n == window) return *e;
    }
    return nullptr;
  }

  // Two sides of real windows (see SwitchSides) under a runtime on `services`.
  SwitchSides switch_sides(int per_side, platform::Services& services,
                                  velloran::app::test_support::TempFolder& folder);

  std::string display_;
  std::optional<std::string> saved_display_;
  pid_t server_ = -1;
  std::vector<pid_t> children_;
  Display* probe_ = nullptr;
  base::Clock& clock_ = base::real_clock();
  platform::sim::Desktop input_{clock_};
  std::unique_ptr<platform::x11::Desktop> desktop_;
  std::optional<platform::Services> services_;
  std::optional<velloran::observation::NativeObservation> last_;
};

TEST_P(X11Desktop, SnapshotListsRealClientsWithTheirAttributes) {
  auto [notes_pid, notes] = client({"--title", "Notes \xe2\x80\x94 draft", "--class", "notes,Notes", "--geometry",
                                    "400x300+50+60"});
  auto [fixed_pid, fixed] = client({"--title", "Fixed", "--min", "300x200", "--max", "300x200", "--geometry",
                                    "300x200+600+100"});
  auto [dialog_pid, dialog] = client({"--title", "Save?", "--type", "dialog", "--transient-for",
                                      std::to_string(notes), "--geometry", "200x100+700+500"});
  const pid_t logo = program({"xlogo", "-geometry", "200x200+100+450"});
  ASSERT_NE(notes, 0u);
  ASSERT_NE(fixed, 0u);
  ASSERT_NE(dialog, 0u);

  const auto* w = wait_window(notes_pid);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->title);
  EXPECT_EQ(*w->title, "Notes \xe2\x80\x94 draft");
  EXPECT_EQ(w->window.window_id, notes);
  EXPECT_TRUE(w->resizable);
  const auto [ex_l, ex_r, ex_t, ex_b] = extents(notes);
  EXPECT_EQ(w->frame.width, 400 + ex_l + ex_r);
  EXPECT_EQ(w->frame.height, 300 + ex_t + ex_b);
  const auto* app = observed(*last_, notes_pid);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->bundle_id, "Notes");

  // A fixed size is observed, but not resizable: it floats.
  const auto* f = wait_window(fixed_pid);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->resizable);
  // A dialog is not a standard window: never managed.
  EXPECT_TRUE(eventually([&] {
    auto s = snapshot();
    const auto* d = s ? observed(*s, dialog_pid) : nullptr;
    return d != nullptr && d->windows.empty();
  }));
  // A client from outside the project, found through the server's view of its connection.
  EXPECT_NE(wait_window(logo), nullptr);

  pax::Accessibility& ax = services_->ax;
  pax::Element e = window_element(dialog_pid, dialog);
  ASSERT_NE(e, nullptr);
  auto subrole = ax.copy_attribute_value(e, "AXSubrole");
  ASSERT_TRUE(subrole.has_value());
  EXPECT_EQ(*subrole->get_if<std::string>(), "AXDialog");
  EXPECT_EQ(services_->apps.running_application_with_pid(notes_pid)->localized_name, "Notes");
}

TEST_P(X11Desktop, ThreeWindowLayoutLandsWithinAPixel) {
  std::vector<std::pair<pid_t, std::uint32_t>> windows;
  for (int i = 0; i < 3; ++i)
    windows.push_back(client({"--title", "tile " + std::to_string(i), "--geometry",
                              "300x200+" + std::to_string(100 + 50 * i) + "+" + std::to_string(100 + 40 * i)}));
  for (auto [pid, w] : windows) ASSERT_NE(wait_window(pid), nullptr);

  // A dwindle split of the screen: the left half, then the right half cut in two.
  const Rect targets[] = {{0, 0, 640, 800}, {640, 0, 640, 400}, {640, 400, 640, 400}};
  std::vector<velloran::reconcile::Placement> placements;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* seen = wait_window(windows[i].first);
    ASSERT_NE(seen, nullptr);
    placements.push_back(velloran::reconcile::Placement{seen->window, static_cast<std::uint64_t>(i + 1), targets[i]});
  }
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  settings.tolerance = 2;
  auto results = macos::apply::apply_managed(*services_, placements, settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].outcome, macos::apply::ApplyOutcome::Applied);
    const std::uint32_t w = windows[i].second;
    const auto [l, r, t, b] = extents(w);
    const auto [x, y] = client_origin(w);
    const auto [cw, ch] = client_size(w);
    EXPECT_NEAR(x - l, targets[i].x, 1);
    EXPECT_NEAR(y - t, targets[i].y, 1);
    EXPECT_NEAR(cw + l + r, targets[i].width, 1);
    EXPECT_NEAR(ch + t + b, targets[i].height, 1);
  }
}

// Under a manager a layout over several programs' windows sends every placement before it
// waits for any answer. A window whose size steps keep it short of its tile stands on the
// step below, and a second layout asks nothing more of it.
TEST_P(X11Desktop, ALayoutSendsEveryPlacementBeforeWaitingAndLeavesAStepBoundWindowBe) {
  if (!with_manager()) GTEST_SKIP() << "without a manager a client takes any size";
  constexpr int N = 4, STEP_W = 7, STEP_H = 13;
  std::vector<std::pair<pid_t, std::uint32_t>> windows;
  for (int i = 0; i < N; ++i)
    windows.push_back(client({"--title", "step " + std::to_string(i), "--geometry",
                              "200x150+" + std::to_string(60 * i) + "+80", "--step", "7x13"}));
  std::vector<velloran::reconcile::Placement> placements;
  for (int i = 0; i < N; ++i) {
    const auto* seen = wait_window(windows[i].first);
    ASSERT_NE(seen, nullptr);
    placements.push_back({seen->window, static_cast<std::uint64_t>(i + 1), Rect{320 * i, 0, 320, 800}});
  }
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  settings.tolerance = 2;
  platform::x11::reset_configures_per_wait();
  auto results = macos::apply::apply_managed(*services_, placements, settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), std::size_t{N});
  EXPECT_GE(platform::x11::most_configures_per_wait(), std::uint64_t{N}) << "placements sent before an answer was read";
  for (int i = 0; i < N; ++i) {
    SCOPED_TRACE(i);
    const auto& target = placements[i].frame;
    EXPECT_TRUE(results[i].outcome == macos::apply::ApplyOutcome::Applied ||
                results[i].outcome == macos::apply::ApplyOutcome::Constrained);
    const std::uint32_t w = windows[i].second;
    const auto [l, r, t, b] = extents(w);
    const auto [x, y] = client_origin(w);
    const auto [cw, ch] = client_size(w);
    EXPECT_NEAR(x - l, target.x, 1);
    EXPECT_NEAR(y - t, target.y, 1);
    EXPECT_EQ(cw % STEP_W, 0) << cw;
    EXPECT_EQ(ch % STEP_H, 0) << ch;
    EXPECT_LE(cw + l + r, target.width);
    EXPECT_GT(cw + l + r + STEP_W, target.width);
    EXPECT_LE(ch + t + b, target.height);
    EXPECT_GT(ch + t + b + STEP_H, target.height);
  }
  platform::x11::reset_configures_per_wait();
  auto again = macos::apply::apply_managed(*services_, placements, settings, std::nullopt, [] { return false; });
  ASSERT_EQ(again.size(), std::size_t{N});
  for (int i = 0; i < N; ++i) EXPECT_EQ(again[i].actual, results[i].actual) << i;
  EXPECT_EQ(platform::x11::most_configures_per_wait(), 0u) << "a window already on its last step was asked again";
}

TEST_P(X11Desktop, AFixedSizeWindowShowsInTheReadback) {
  auto [pid, w] = client({"--title", "Fixed", "--min", "300x200", "--max", "300x200", "--geometry", "300x200+10+10"});
  const auto* seen = wait_window(pid);
  ASSERT_NE(seen, nullptr);
  const velloran::reconcile::Placement p{seen->window, 1, Rect{0, 0, 640, 800}};
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  auto results = macos::apply::apply_managed(*services_, std::span(&p, 1), settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, macos::apply::ApplyOutcome::Constrained);
  ASSERT_TRUE(results[0].actual);
  EXPECT_EQ(results[0].actual->x, 0);
  EXPECT_LT(results[0].actual->width, 640);
}

TEST_P(X11Desktop, WindowChangesReachTheMonitorAsNotifications) {
  auto [pid, w] = client({"--title", "watched", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  macos::events::WindowEventMonitor monitor(*services_, clock_);
  ASSERT_TRUE(told_of_moves(monitor, w));
  const std::string id = std::to_string(w);
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  std::vector<Step> steps = {
      {"created", [&] { client({"--title", "second", "--geometry", "200x200+400+10"}); }},
      {"moved by hand", [&] { run({"xdotool", "windowmove", id, "500", "300"}); }},
      {"retitled", [&] { run({"xdotool", "set_window", "--name", "renamed", id}); }},
      {"closed", [&] { run({"xdotool", "windowclose", id}); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Nothing left over from the step before.
    eventually([&] { return !monitor.take_dirty(); }, 700ms);
    step.act();
    // The whole bound: a loaded machine can take seconds to map a new client under a manager.
    EXPECT_TRUE(eventually([&] { return monitor.take_dirty(); }));
  }
}

// A manager started while a client is watched puts it in a frame: from then on only the
// client's own notices (the manager's word of each move among them) name it, and they still
// reach the monitor.
TEST_P(X11Desktop, AClientFramedByAManagerStartedLaterStillHasItsMovesTold) {
  if (with_manager()) GTEST_SKIP() << "the manager ran before the client";
  auto [pid, w] = client({"--title", "watched", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  macos::events::WindowEventMonitor monitor(*services_, clock_);
  ASSERT_TRUE(told_of_moves(monitor, w));
  const std::string id = std::to_string(w);
  children_.push_back(spawn({"openbox", "--sm-disable"}).pid);
  ASSERT_TRUE(eventually([&] { return manager_running(); })) << "openbox did not start";
  ASSERT_TRUE(eventually([&] {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    const bool read = XQueryTree(probe_, w, &root, &parent, &kids, &n) != 0;
    if (kids) XFree(kids);
    return read && parent != root;
  })) << "openbox did not frame the client";
  eventually([&] { return !monitor.take_dirty(); }, 700ms);
  run({"xdotool", "windowmove", id, "500", "300"});
  EXPECT_TRUE(eventually([&] { return monitor.take_dirty(); })) << "the framed client's move was not told";
}

// The server's notice of a frame this process wrote is no news to the engine, which put the
// window there: on a bare server it raises no retile. Anyone else's change still does, also
// one back to a frame this process once wrote.
TEST_P(X11Desktop, OurOwnWritesRaiseNoRetileWhileAnotherClientsChangesDo) {
  auto [pid, w] = client({"--title", "echo", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  // Over it, so that focusing it raises it.
  auto [other_pid, other] = client({"--title", "over", "--geometry", "300x200+100+100"});
  ASSERT_NE(wait_window(other_pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  const pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  macos::events::WindowEventMonitor monitor(*services_, clock_);
  ASSERT_TRUE(told_of_moves(monitor, w));
  const std::string id = std::to_string(w);
  auto ours = [&](const char* attribute, pax::Value value) {
    ASSERT_EQ(ax.set_attribute_value(e, attribute, std::move(value)), pax::SUCCESS);
  };
  // A title change: once it is heard, so is every notice the server sent before it. On a
  // loaded machine the first may be heard late, so a fresh title is set until one is.
  int marks = 0;
  auto heard_everything_before = [&] {
    monitor.flags().pending.store(false);
    return eventually([&] {
      const std::string title = fmt::format("echo {}", ++marks);
      XChangeProperty(probe_, w, XInternAtom(probe_, "_NET_WM_NAME", False), XInternAtom(probe_, "UTF8_STRING", False),
                      8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.c_str()),
                      static_cast<int>(title.size()));
      XSync(probe_, False);
      return eventually([&] { return monitor.flags().pending.load(); }, 500ms);
    });
  };
  // Each of our writes asks for a value it has not asked before (`n` counts the tries), so that a
  // try again has a notice of its own to look through.
  struct Case {
    const char* what;
    std::function<void(int n)> act;
    bool retile;
  };
  const Case cases[] = {
      {"our move", [&](int n) { ours("AXPosition", pax::Value(pax::Point{200.0 + 7 * n, 150})); }, false},
      {"our size", [&](int n) { ours("AXSize", pax::Value(pax::Size{400.0 + 7 * n, 300})); }, false},
      {"our move again", [&](int n) { ours("AXPosition", pax::Value(pax::Point{260.0 + 7 * n, 150})); }, false},
      {"our focus, which raises it",
       [&](int n) {
         if (n > 0) {  // under the other window again first: a raise of the top window is no change
           XRaiseWindow(probe_, other);
           XSync(probe_, False);
           ASSERT_TRUE(heard_everything_before());
           monitor.flags().dirty.store(false);
           monitor.flags().pending.store(false);
         }
         ours("AXMain", pax::Value(true));
       },
       false},
      {"another client's raise", [&](int) { XRaiseWindow(probe_, other); }, true},
      {"our move once the window under it went over it",
       [&](int n) {
         // The other window's raise changes what lies under ours, told only to the other.
         XRaiseWindow(probe_, w);
         XSync(probe_, False);
         ASSERT_TRUE(heard_everything_before());
         XRaiseWindow(probe_, other);
         XSync(probe_, False);
         ASSERT_TRUE(heard_everything_before());
         monitor.flags().dirty.store(false);
         monitor.flags().pending.store(false);
         ours("AXPosition", pax::Value(pax::Point{230.0 + 7 * n, 150}));
       },
       false},
      {"another client's move back to where we once put it", [&](int) { XMoveWindow(probe_, w, 200, 150); }, true},
      {"another client's resize", [&](int) { XResizeWindow(probe_, w, 500, 350); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A notice of someone else's (a late one of the setup's moves, or of a client of the
    // loaded machine's own making) can still land between the two markers: a case of ours
    // is tried again with a fresh value. Without the filter every try raises a retile.
    constexpr int TRIES = 3;
    for (int n = 0; n < TRIES; ++n) {
      // The step before is heard before the flags are cleared.
      ASSERT_TRUE(heard_everything_before());
      monitor.flags().dirty.store(false);
      monitor.flags().pending.store(false);
      c.act(n);
      XSync(probe_, False);
      if (c.retile) {
        EXPECT_TRUE(eventually([&] { return monitor.flags().dirty.load(); }));
        break;
      }
      if (with_manager()) break;  // a manager's notices are its own: they are told as ever
      ASSERT_TRUE(heard_everything_before());
      if (!monitor.flags().dirty.load()) break;
      EXPECT_LT(n + 1, TRIES) << "the notice of our own write raised a retile, in each of " << TRIES << " tries";
    }
  }
}

TEST_P(X11Desktop, AStoppedClientNeverBlocksReadsOrWrites) {
  auto [pid, w] = client({"--title", "stopped", "--geometry", "300x200+10+10"});
  const auto* seen = wait_window(pid);
  ASSERT_NE(seen, nullptr);
  const auto window = seen->window;
  kill(pid, SIGSTOP);
  // The server answers for a client that reads nothing.
  EXPECT_NE(wait_window(pid), nullptr);
  const velloran::reconcile::Placement p{window, 1, Rect{0, 0, 640, 400}};
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  auto results = macos::apply::apply_managed(*services_, std::span(&p, 1), settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].outcome, macos::apply::ApplyOutcome::Unavailable);
  kill(pid, SIGCONT);
}

// A focus is asked for again and again in a row (main window, key window, raise, front
// application). A repeat with nothing heard since is not waited on, yet it still goes out: a
// focus another client took is taken back.
TEST_P(X11Desktop, AFocusAskedAgainIsSentButNotWaitedOn) {
  auto [pid, w] = client({"--title", "focused", "--geometry", "300x200+10+10"});
  auto [other_pid, other] = client({"--title", "other", "--geometry", "300x200+400+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  ASSERT_NE(wait_window(other_pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  const pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  auto focus_is = [&](Window target) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(probe_, &focus, &revert);
    return focus == target;
  };
  auto focus_on = [&](Window target) { return eventually([&] { return focus_is(target); }); };
  ASSERT_EQ(ax.set_attribute_value(e, "AXMain", pax::Value(true)), pax::SUCCESS);
  ASSERT_TRUE(focus_on(w));
  const std::uint64_t before = platform::x11::blocking_waits();
  EXPECT_EQ(ax.set_attribute_value(e, "AXFocused", pax::Value(true)), pax::SUCCESS);
  EXPECT_EQ(ax.perform_action(e, "AXRaise"), pax::SUCCESS);
  EXPECT_TRUE(services_->apps.activate(pid));
  // A manager answers our asks with changes of its own, heard in between or not, and keeps the
  // focus where it put it.
  if (with_manager()) return;
  EXPECT_EQ(platform::x11::blocking_waits() - before, 0u) << "a repeated focus was waited on";

  // Our repeats may reach the server after the probe's first try: it tries until it holds.
  ASSERT_TRUE(eventually([&] {
    XSetInputFocus(probe_, other, RevertToPointerRoot, CurrentTime);
    XSync(probe_, False);
    return focus_is(other);
  }));
  EXPECT_EQ(ax.set_attribute_value(e, "AXFocused", pax::Value(true)), pax::SUCCESS);
  EXPECT_TRUE(focus_on(w)) << "the focus another client took was not taken back";

  // A window gone since its focus is told as gone.
  XDestroyWindow(probe_, w);
  XSync(probe_, False);
  EXPECT_TRUE(eventually([&] { return ax.set_attribute_value(e, "AXFocused", pax::Value(true)) == pax::INVALID_ELEMENT; }));
}

// A focus confirmation waits for the front application to change as the server tells of it:
// once the wait returns, the asked application is in front with no further wait, under a
// manager that activates it in its own time too. One that never comes forward ends the wait
// at its bound.
TEST_P(X11Desktop, TheFrontApplicationIsAwaitedUntilItComesForward) {
  auto [pid, w] = client({"--title", "asked", "--geometry", "300x200+10+10"});
  auto [other_pid, other] = client({"--title", "other", "--geometry", "300x200+400+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  ASSERT_NE(wait_window(other_pid), nullptr);
  auto& apps = services_->apps;
  const auto front_is = [&](pid_t p) {
    const auto front = apps.frontmost_application();
    return front && front->pid == p;
  };
  for (const pid_t asked : {other_pid, pid, other_pid}) {
    SCOPED_TRACE(asked);
    ASSERT_TRUE(apps.activate(asked));
    EXPECT_TRUE(apps.await_front(asked, std::chrono::milliseconds(10'000)));
    EXPECT_TRUE(front_is(asked)) << "the wait ended before the application came forward";
  }
  EXPECT_TRUE(apps.await_front(pid, std::chrono::milliseconds(50))) << "a bounded wait stands in for the clock's";
  EXPECT_TRUE(front_is(other_pid)) << "nothing asked for the other application";
}

TEST_P(X11Desktop, GoneWindowsAndLyingClientsAreAnsweredSoundly) {
  auto [pid, w] = client({"--title", "short-lived", "--geometry", "300x200+10+10"});
  auto [liar_pid, liar] = client({"--lying", "--title-bytes", "100000", "--icon", "4000x4000", "--geometry",
                                  "300x200+400+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  XDestroyWindow(probe_, w);
  XSync(probe_, False);
  EXPECT_EQ(ax.copy_attribute_value(e, "AXTitle").error(), pax::INVALID_ELEMENT);
  EXPECT_EQ(ax.set_attribute_value(e, "AXPosition", pax::Value(pax::Point{5, 5})), pax::INVALID_ELEMENT);
  EXPECT_EQ(ax.perform_action(e, "AXRaise"), pax::INVALID_ELEMENT);
  auto batch = ax.copy_multiple_attribute_values(e, std::vector<std::string>{"AXRole", "AXSize"}, 0);
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error(), pax::INVALID_ELEMENT);
  // Read or placed together with a window still there, the gone one is answered alone.
  auto [kept_pid, kept_window] = client({"--title", "stays", "--geometry", "300x200+10+300"});
  ASSERT_NE(wait_window(kept_pid), nullptr);
  pax::Element kept = window_element(kept_pid, kept_window);
  ASSERT_NE(kept, nullptr);
  const std::vector<pax::Element> both{e, kept};
  const auto read = ax.copy_attribute_values_of(both, std::vector<std::string>{"AXPosition", "AXSize"}, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_FALSE(read[0].has_value());
  EXPECT_TRUE(read[1].has_value());
  const std::vector<pax::Accessibility::FrameWrite> writes{{e, {20, 20}, {320, 240}}, {kept, {40, 320}, {320, 240}}};
  const auto placed = ax.set_frames(writes);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].moved, pax::INVALID_ELEMENT);
  EXPECT_EQ(placed[1], (pax::Accessibility::FrameAnswer{pax::SUCCESS, pax::SUCCESS}));
  EXPECT_TRUE(eventually([&] {
    const auto at = ax.copy_attribute_value(kept, "AXPosition");
    const auto* p = at ? at->get_if<pax::Point>() : nullptr;
    return p && p->x == 40 && p->y == 320;
  })) << "the window still there was not placed";

  // Wrong types, formats and lengths read as missing; the huge title is capped.
  const auto* seen = wait_window(liar_pid);
  ASSERT_NE(seen, nullptr);
  ASSERT_TRUE(seen->title);
  EXPECT_LE(seen->title->size(), 4096u);
  EXPECT_GT(seen->title->size(), 4000u);
  pax::Element lying = window_element(liar_pid, liar);
  ASSERT_NE(lying, nullptr);
  EXPECT_EQ(*ax.copy_attribute_value(lying, "AXSubrole")->get_if<std::string>(), "AXStandardWindow");
  EXPECT_EQ(*ax.copy_attribute_value(lying, "AXMinimized")->get_if<bool>(), false);
  EXPECT_EQ(ax.is_attribute_settable(lying, "AXSize").value_or(false), true);
}

// One client with many windows, two of them titled with 10 MiB each: every window is read, the
// huge titles capped. Without a manager the first reading that sees the client sees them all;
// a manager takes them in one by one, and the readings reach all of them.
TEST_P(X11Desktop, AClientsManyWindowsAreReadTogetherWithHugeTitlesCapped) {
  constexpr std::size_t COUNT = 37;
  auto [pid, first] = client({"--windows", std::to_string(COUNT), "--big-titles", "2", "--geometry", "200x150+20+20"});
  ASSERT_NE(first, 0u);
  const velloran::observation::Observed* app = nullptr;
  ASSERT_TRUE(eventually([&] {
    last_ = snapshot();
    app = last_ ? observed(*last_, pid) : nullptr;
    return app != nullptr && (!with_manager() || app->windows.size() == COUNT);
  }));
  ASSERT_EQ(app->windows.size(), COUNT) << "every window of the client";
  std::size_t capped = 0;
  for (const auto& w : app->windows) {
    ASSERT_TRUE(w.title);
    EXPECT_LE(w.title->size(), 4096u);
    capped += w.title->size() > 4000u;
  }
  EXPECT_EQ(capped, 2u);
}

// Properties that lie about the window's family, state or owner: the window is still an
// ordinary one of its real process, the lie read as no value.
TEST_P(X11Desktop, LyingFamilyStateAndOwnerLeaveTheWindowOrdinary) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"transient for itself", {"--transient-for", "self"}},
      {"transient for the root", {"--transient-for", "root"}},
      {"transient for no window", {"--transient-for", "0x7fff0001"}},
      {"two windows each transient for the other", {"--windows", "2", "--transient-cycle"}},
      {"a state atom the server never made", {"--state-atoms", "0x7ffffff0"}},
      {"the pid of the reading process", {"--pid", std::to_string(getpid())}},
      {"pid 1", {"--pid", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--geometry", "300x200+60+60"});
    auto [pid, w] = client(args);
    ASSERT_NE(w, 0u);
    const auto* seen = wait_window(pid);
    ASSERT_NE(seen, nullptr) << "the window is read under the process that made it";
    const auto* app = observed(*last_, pid);
    for (const auto& each : app->windows) {
      pax::Element e = window_element(pid, each.window.window_id);
      ASSERT_NE(e, nullptr);
      const auto subrole = services_->ax.copy_attribute_value(e, "AXSubrole");
      ASSERT_TRUE(subrole && subrole->get_if<std::string>());
      EXPECT_EQ(*subrole->get_if<std::string>(), "AXStandardWindow");
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::erase(children_, pid);
    ASSERT_TRUE(eventually([&] {
      auto s = snapshot();
      return s && observed(*s, pid) == nullptr;
    }));
  }
}

TEST_P(X11Desktop, MonitorsAreTheDisplays) {
  auto one = macos::displays::outputs(services_->screens);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->outputs.size(), 1u);
  ASSERT_TRUE(xrandr({"--setmonitor", "left", "640/170x800/220+0+0", "none"}));
  ASSERT_TRUE(xrandr({"--setmonitor", "right", "640/170x800/220+640+0", "none"}));
  std::optional<macos::displays::DisplayOutputs> two;
  ASSERT_TRUE(eventually([&] {
    auto o = macos::displays::outputs(services_->screens);
    if (o && o->outputs.size() >= 2) two = std::move(*o);
    return two.has_value();
  }));
  std::vector<std::string> names;
  for (const auto& o : two->outputs) names.push_back(o.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "right"), names.end());
  const auto& main = two->outputs[two->main];
  EXPECT_TRUE(main.is_main);
  EXPECT_EQ(main.visible_frame.x, 0);
  ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
  EXPECT_TRUE(eventually([&] {
    auto o = macos::displays::outputs(services_->screens);
    return o && std::none_of(o->outputs.begin(), o->outputs.end(), [](const auto& d) { return d.name == "right"; });
  }));
}

// A monitor set or removed by hand sends no RandR notice, only the screen set again: those who
// watch the screens hear of it all the same.
TEST_P(X11Desktop, AMonitorSetOrRemovedByHandIsToldToTheScreensWatchers) {
  std::atomic<int> heard{0};
  ASSERT_TRUE(services_->screens.watch_changes([&] { ++heard; }));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"set", {"--setmonitor", "right", "640/170x800/220+640+0", "none"}},
      {"removed", {"--delmonitor", "right"}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = heard.load();
    ASSERT_TRUE(xrandr(c.args));
    // The first is made again at each look, a point narrower or wider (the same monitor set
    // again changes nothing): the reader may not yet have listened.
    bool narrower = false;
    EXPECT_TRUE(eventually([&] {
      platform::main_queue::drain();
      if (heard.load() > before) return true;
      if (first) {
        narrower = !narrower;
        (void)xrandr({"--setmonitor", "right", narrower ? "639/170x800/220+640+0" : "640/170x800/220+640+0", "none"});
      }
      return false;
    })) << "the watchers heard nothing";
    first = false;
  }
}

// Every worker command carries the displays: they are read from the server once, and again
// only after RandR tells of a change, which the very next read then shows.
TEST_P(X11Desktop, TheDisplaysAreReadAgainOnlyAfterAChange) {
  auto names_of = [&] {
    std::vector<std::string> names;
    if (auto o = macos::displays::outputs(services_->screens))
      for (const auto& d : o->outputs) names.push_back(d.name);
    return names;
  };
  const auto first = names_of();
  ASSERT_EQ(first.size(), 1u);
  const std::uint64_t before = platform::x11::blocking_waits();
  EXPECT_EQ(names_of(), first);
  EXPECT_EQ(platform::x11::blocking_waits() - before, 0u) << "unchanged displays were read again";
  {
    // A menu or tooltip (override-redirect, never a client) coming and going leaves them as they were.
    XSetWindowAttributes floating{};
    floating.override_redirect = True;
    const Window popup = XCreateWindow(probe_, DefaultRootWindow(probe_), 100, 100, 200, 50, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &floating);
    const std::uint64_t was = platform::x11::blocking_waits();
    for (int round = 0; round < 2; ++round) {
      XMapWindow(probe_, popup);
      XSync(probe_, False);
      EXPECT_EQ(names_of(), first);
      XUnmapWindow(probe_, popup);
      XSync(probe_, False);
      EXPECT_EQ(names_of(), first);
    }
    XDestroyWindow(probe_, popup);
    XSync(probe_, False);
    EXPECT_EQ(names_of(), first);
    EXPECT_EQ(platform::x11::blocking_waits() - was, 0u) << "a popup's coming and going read the displays again";
  }
  if (with_manager()) {
    // The manager's work area is kept too, until the root says it changed.
    auto top = [&] {
      auto o = macos::displays::outputs(services_->screens);
      return o ? std::optional(o->outputs.front().visible_frame) : std::nullopt;
    };
    const auto was = top();
    ASSERT_TRUE(was.has_value());
    std::vector<long> area;
    for (int desktop = 0; desktop < 4; ++desktop) area.insert(area.end(), {0, 40, 1280, 760});
    XChangeProperty(probe_, DefaultRootWindow(probe_), XInternAtom(probe_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area.data()), static_cast<int>(area.size()));
    XSync(probe_, False);
    EXPECT_TRUE(eventually([&] {
      auto now = top();
      return now && now->height == 760;
    })) << "a kept work area outlived the change";
  }
  ASSERT_TRUE(xrandr({"--setmonitor", "left", "640/170x800/220+0+0", "none"}));
  ASSERT_TRUE(xrandr({"--setmonitor", "right", "640/170x800/220+640+0", "none"}));
  auto two = names_of();
  EXPECT_NE(std::find(two.begin(), two.end(), "right"), two.end()) << "a kept answer outlived the change";
  ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
  auto one = names_of();
  EXPECT_EQ(std::find(one.begin(), one.end(), "right"), one.end()) << "a kept answer outlived the change";
}

// A dock's reservation narrows what the display leaves for windows as it comes, changes and
// goes, however the displays' answer is kept between reads.
TEST_P(X11Desktop, ADocksReservationIsSeenAsItComesChangesAndGoes) {
  auto height = [&]() -> std::optional<double> {
    auto o = macos::displays::outputs(services_->screens);
    if (!o) return std::nullopt;
    return o->outputs.front().visible_frame.height;
  };
  ASSERT_EQ(height(), 800);
  const Window root = DefaultRootWindow(probe_);
  const Window dock = XCreateSimpleWindow(probe_, root, 0, 0, 1280, 40, 0, 0, 0);
  const Atom type = XInternAtom(probe_, "_NET_WM_WINDOW_TYPE", False);
  Atom dock_type = XInternAtom(probe_, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(probe_, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock_type), 1);
  const Atom strut = XInternAtom(probe_, "_NET_WM_STRUT_PARTIAL", False);
  auto reserve_top = [&](long top) {
    long v[12] = {0, 0, top, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
    XChangeProperty(probe_, dock, strut, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 12);
    XSync(probe_, False);
  };
  reserve_top(40);
  XMapWindow(probe_, dock);
  XSync(probe_, False);
  auto becomes = [&](double h) { return eventually([&] { return height() == h; }); };
  EXPECT_TRUE(becomes(760)) << "a dock that came was missed";
  reserve_top(60);
  EXPECT_TRUE(becomes(740)) << "a changed reservation was missed";
  XUnmapWindow(probe_, dock);
  XSync(probe_, False);
  EXPECT_TRUE(becomes(800)) << "a dock that went away still reserves";
  XMapWindow(probe_, dock);
  XSync(probe_, False);
  EXPECT_TRUE(becomes(740));
  XDeleteProperty(probe_, dock, strut);
  XSync(probe_, False);
  EXPECT_TRUE(becomes(800)) << "a reservation taken back still counts";
  XDestroyWindow(probe_, dock);
  XSync(probe_, False);
}

// The runtime over two monitors: each shows a workspace of its own with the windows on it.
// When one goes away, the display left shows one of the two workspaces, its window tiled
// there, and the other workspace's window parks at that display's corner.
TEST_P(X11Desktop, RemovingAMonitorBringsItsWindowsOntoTheOneLeft) {
  // The left monitor takes the screen's output, so the screen's own monitor goes.
  ASSERT_TRUE(xrandr({"--setmonitor", "left", "640/170x800/220+0+0", "screen"}));
  ASSERT_TRUE(xrandr({"--setmonitor", "right", "640/170x800/220+640+0", "none"}));
  auto outputs_of = [&](std::size_t count) {
    std::optional<macos::displays::DisplayOutputs> found;
    eventually([&] {
      auto o = macos::displays::outputs(services_->screens);
      if (o && o->outputs.size() == count) found = std::move(*o);
      return found.has_value();
    });
    return found;
  };
  auto two = outputs_of(2);
  ASSERT_TRUE(two);
  const Rect left{0, 0, 640, 800};
  const Rect right{640, 0, 640, 800};

  auto [left_pid, left_window] = client({"--title", "on the left", "--geometry", "300x200+50+50"});
  auto [right_pid, right_window] = client({"--title", "on the right", "--geometry", "300x200+800+50"});
  const auto* seen = wait_window(left_pid);
  ASSERT_NE(seen, nullptr);
  const auto left_id = seen->window;
  seen = wait_window(right_pid);
  ASSERT_NE(seen, nullptr);
  const auto right_id = seen->window;

  namespace app = velloran::app;
  app::test_support::reset_process_state();
  app::test_support::TempFolder folder("x11-displays");
  auto rt = app::runtime::WorkspaceRuntime::with_backend_config_state(
      *services_, clock_, std::make_unique<app::backend::MacWorkspaceBackend>(*services_, clock_, folder.env()),
      app::runtime::ManagedDisplays::Both, {}, velloran::config::Config{}, std::nullopt);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto cycle = [&](const macos::displays::DisplayOutputs& outputs) {
    auto cycled = rt->cycle(outputs, cancel);
    EXPECT_TRUE(cycled) << cycled.error();
  };
  // The client's frame as the server has it, with the manager's frame around it.
  auto frame = [&](std::uint32_t w) {
    const auto [l, r, t, b] = extents(w);
    const auto [x, y] = client_origin(w);
    const auto [cw, ch] = client_size(w);
    return Rect{static_cast<std::int32_t>(x - l), static_cast<std::int32_t>(y - t),
                static_cast<std::int32_t>(cw + l + r), static_cast<std::int32_t>(ch + t + b)};
  };
  auto shown_on = [&](const macos::displays::DisplayOutputs& outputs, const Rect& display) {
    for (const auto& v : rt->visible_workspaces(outputs))
      if (v.visible_frame == display) return std::optional(v.workspace);
    return std::optional<velloran::workspace::WorkspaceId>{};
  };

  // Each window tiles on the workspace its display shows, inside that display.
  ASSERT_TRUE(eventually([&] {
    cycle(*two);
    const auto on_left = shown_on(*two, left);
    const auto on_right = shown_on(*two, right);
    return on_left && on_right && *on_left != *on_right && rt->workspaces.workspace_of(left_id) == on_left &&
           rt->workspaces.workspace_of(right_id) == on_right && left.contains_center(frame(left_window)) &&
           right.contains_center(frame(right_window));
  })) << "each monitor's windows on its own workspace";
  const auto left_workspace = *shown_on(*two, left);
  const auto right_workspace = *shown_on(*two, right);
  EXPECT_FALSE(rt->parked.contains_key(left_id));
  EXPECT_FALSE(rt->parked.contains_key(right_id));

  ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
  auto one = outputs_of(1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->outputs[0].visible_frame, left);
  // The display left shows the newest front that reaches it, the departed display's among
  // them; the other workspace is hidden and its window parks at the display's corner.
  // Neither window leaves its workspace.
  struct Side {
    const char* name;
    velloran::model::PhysicalWindowId id;
    std::uint32_t window;
    velloran::workspace::WorkspaceId workspace;
  };
  const Side sides[] = {{"left", left_id, left_window, left_workspace},
                        {"right", right_id, right_window, right_workspace}};
  auto settled = [&](const Side& side, bool shown) {
    const Rect f = frame(side.window);
    if (shown) return !rt->parked.contains_key(side.id) && f.approximately_equals(left, 1) && !iconic(side.window);
    const Rect corner = velloran::geometry::parked_frame_clear_of(left, std::span(&left, 1), std::span(&left, 1), f);
    // A manager keeps part of every window on screen: there the window is hidden instead,
    // and the engine reads it at the corner.
    if (with_manager()) {
      auto read = macos::apply::frame(*services_, side.id);
      return rt->parked.contains_key(side.id) && iconic(side.window) && read && read->approximately_equals(corner, 1);
    }
    return rt->parked.contains_key(side.id) && f.approximately_equals(corner, 1) &&
           !velloran::geometry::shows_on(f, std::span(&left, 1));
  };
  std::optional<velloran::workspace::WorkspaceId> shown;
  EXPECT_TRUE(eventually([&] {
    cycle(*one);
    shown = shown_on(*one, left);
    return shown && std::all_of(std::begin(sides), std::end(sides),
                                [&](const Side& side) { return settled(side, side.workspace == *shown); });
  })) << "the windows did not follow the display change";
  ASSERT_TRUE(shown);
  EXPECT_TRUE(*shown == left_workspace || *shown == right_workspace);
  for (const auto& side : sides) {
    SCOPED_TRACE(side.name);
    EXPECT_EQ(rt->workspaces.workspace_of_any(side.id), side.workspace);
    const Rect f = frame(side.window);
    EXPECT_TRUE(settled(side, side.workspace == *shown)) << f.x << "," << f.y << " " << f.width << "x" << f.height;
  }
  rt.reset();
  app::test_support::reset_process_state();
}

// The window list as the engine reads it, counted.
class CountedWindowServer final : public platform::cg::WindowServer {
 public:
  explicit CountedWindowServer(platform::cg::WindowServer& real) : real_(real) {}
  std::optional<std::vector<platform::cg::WindowInfo>> copy_window_info(std::uint32_t options,
                                                                        std::uint32_t relative_to) override {
    ++lists;
    return real_.copy_window_info(options, relative_to);
  }
  std::optional<platform::cg::ProcessStartTime> process_start_time(std::int32_t pid) override {
    return real_.process_start_time(pid);
  }
  int lists = 0;

 private:
  platform::cg::WindowServer& real_;
};

// Real windows of classes SwitchOne and SwitchTwo, `per_side` each, and a runtime whose rule
// routes SwitchTwo to workspace 2, cycled until workspace 2's windows are parked.
struct SwitchSides {
  std::vector<std::pair<pid_t, std::uint32_t>> clients[2];
  std::vector<velloran::model::PhysicalWindowId> ids[2];
  std::unique_ptr<velloran::app::runtime::WorkspaceRuntime> rt;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::optional<macos::displays::DisplayOutputs> outputs;

  // Whether the windows of the side shown are out and those of the other parked.
  bool placed(int shown) const {
    for (int side = 0; side < 2; ++side)
      for (const auto& id : ids[side])
        if (rt->parked.contains_key(id) != (side != shown)) return false;
    return true;
  }
};

SwitchSides X11Desktop::switch_sides(int per_side, platform::Services& services,
                                     velloran::app::test_support::TempFolder& folder) {
  namespace app = velloran::app;
  SwitchSides sides;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < per_side; ++i)
      sides.clients[side].push_back(client({"--class", side == 0 ? "SwitchOne" : "SwitchTwo", "--geometry",
                                            fmt::format("200x150+{}+{}", 40 + 60 * i, 40 + 200 * side)}));
  for (int side = 0; side < 2; ++side)
    for (const auto& [pid, window] : sides.clients[side]) {
      const auto* seen = wait_window(pid);
      if (seen == nullptr) {
        ADD_FAILURE() << "a client's window was never listed";
        return sides;
      }
      sides.ids[side].push_back(seen->window);
    }
  app::test_support::reset_process_state();
  auto config = velloran::config::Config::parse(
      "version = 1\n[[rules]]\nbundle_id = \"SwitchTwo\"\naction = \"route\"\nworkspace = 2\n");
  if (!config) {
    ADD_FAILURE() << config.error();
    return sides;
  }
  auto outputs = macos::displays::outputs(services_->screens);
  if (!outputs) {
    ADD_FAILURE() << "no displays";
    return sides;
  }
  sides.outputs = std::move(*outputs);
  sides.rt = app::runtime::WorkspaceRuntime::with_backend_config_state(
      services, clock_, std::make_unique<app::backend::MacWorkspaceBackend>(services, clock_, folder.env()),
      app::runtime::ManagedDisplays::Both, {}, std::move(*config), std::nullopt);
  if (!eventually([&] {
        auto cycled = sides.rt->cycle(*sides.outputs, sides.cancel);
        return cycled && sides.placed(0);
      })) {
    ADD_FAILURE() << "the routed windows were never parked";
    sides.rt.reset();
  }
  return sides;
}

// A switch over real windows: every incoming window is back where it was and every outgoing
// one is parked, and however many windows it moves, the switch reads the whole window list a
// few times: its restores are confirmed by one read, its parks prepared from another.
TEST_P(X11Desktop, ASwitchReadsTheWindowListAFewTimesWhateverItsWindows) {
  constexpr int PER_SIDE = 4;
  CountedWindowServer counted(services_->window_server);
  platform::Services services{services_->ax, counted, services_->apps, services_->screens, services_->input};
  namespace app = velloran::app;
  app::test_support::TempFolder folder("x11-switch");
  SwitchSides sides = switch_sides(PER_SIDE, services, folder);
  ASSERT_TRUE(sides.rt);
  const auto one = velloran::workspace::WorkspaceId::from_index(0);
  const auto two = velloran::workspace::WorkspaceId::from_index(1);

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const int shown = round % 2 == 0 ? 1 : 0;
    counted.lists = 0;
    auto switched = sides.rt->switch_with(shown == 1 ? two : one, *sides.outputs, sides.cancel, false, 2);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_TRUE(sides.placed(shown));
    for (const auto& id : sides.ids[shown]) {
      auto frame = macos::apply::frame(*services_, id);
      ASSERT_TRUE(frame);
      EXPECT_TRUE(velloran::geometry::shows_on(*frame, std::span(&sides.outputs->outputs[0].visible_frame, 1)));
    }
    // Read per window, the list would be read at least twice for each of the eight.
    EXPECT_LE(counted.lists, 8) << "reads of the whole window list in one switch";
  }
  sides.rt.reset();
  app::test_support::reset_process_state();
}

// On a bare server a switch sends all its restores, and then all its parks, before it waits
// for any answer; each window's own answer still decides its fate: a window whose client died
// while it was parked is forgotten, and the others arrive.
// Under a manager the parks are its hides and the restores its shows: each side's are all sent
// before any is answered, and the hides all asked for before any is waited for.
TEST_P(X11Desktop, ASwitchSendsEachSidesMovesBeforeWaitingForAnAnswer) {
  constexpr int PER_SIDE = 4;
  namespace app = velloran::app;
  app::test_support::TempFolder folder("x11-switch-batch");
  SwitchSides sides = switch_sides(PER_SIDE, *services_, folder);
  ASSERT_TRUE(sides.rt);
  const auto one = velloran::workspace::WorkspaceId::from_index(0);
  const auto two = velloran::workspace::WorkspaceId::from_index(1);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int shown = round % 2 == 0 ? 1 : 0;
    // A show waits for a hide still animating, alone: the side shown has ended its hides.
    if (with_manager())
      ASSERT_TRUE(eventually([&] {
        return std::ranges::none_of(sides.clients[shown], [&](const auto& c) { return frame_mapped(c.second); });
      }));
    platform::x11::reset_configures_per_wait();
    platform::x11::reset_hides_in_flight();
    platform::x11::reset_hides_per_wait();
    auto switched = sides.rt->switch_with(shown == 1 ? two : one, *sides.outputs, sides.cancel, false, 2);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_TRUE(sides.placed(shown));
    if (with_manager()) {
      EXPECT_GE(platform::x11::most_hides_in_flight(), std::uint64_t{PER_SIDE}) << "hides asked for before one was awaited";
      EXPECT_GE(platform::x11::most_hides_per_wait(), std::uint64_t{PER_SIDE}) << "hides sent before the first answer was read";
      EXPECT_GE(platform::x11::most_shows_per_wait(), std::uint64_t{PER_SIDE}) << "shows sent before the first answer was read";
      EXPECT_TRUE(eventually([&] {
        return std::ranges::all_of(sides.clients[1 - shown], [&](const auto& c) { return iconic(c.second); }) &&
               std::ranges::none_of(sides.clients[shown], [&](const auto& c) { return iconic(c.second); });
      })) << "the side parked is hidden and the one shown is not";
    } else
      EXPECT_GE(platform::x11::most_configures_per_wait(), std::uint64_t{PER_SIDE})
          << "moves sent before the first answer was read";
  }
  if (with_manager()) {
    sides.rt.reset();
    app::test_support::reset_process_state();
    return;
  }

  // Workspace 2 is parked again: one of its clients goes, window and all.
  const auto [dead_pid, dead_window] = sides.clients[1][1];
  const auto dead = sides.ids[1][1];
  ASSERT_EQ(kill(dead_pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {
    const auto stack = stacking_order();
    return std::ranges::find(stack, ::Window{dead_window}) == stack.end();
  })) << "the killed client's window stayed";
  platform::x11::reset_configures_per_wait();
  auto switched = sides.rt->switch_with(two, *sides.outputs, sides.cancel, false, 2);
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_FALSE(sides.rt->workspaces.workspace_of_any(dead)) << "the window of the dead client is still kept";
  EXPECT_FALSE(sides.rt->parked.contains_key(dead));
  std::erase(sides.ids[1], dead);
  EXPECT_TRUE(sides.placed(1));
  EXPECT_GE(platform::x11::most_configures_per_wait(), std::uint64_t{PER_SIDE - 1});
  sides.rt.reset();
  app::test_support::reset_process_state();
}

// A size write sends what the last read of the window's frame gives: once the frame around
// the client changed, the write still lands on the size asked for.
TEST_P(X11Desktop, ASizeLandsAfterTheFrameAroundTheClientChanged) {
  if (with_manager()) GTEST_SKIP() << "the manager owns the border";
  auto [pid, w] = client({"--title", "bordered", "--geometry", "300x200+100+100"});
  ASSERT_NE(wait_window(pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  auto size_is = [&](double width, double height) {
    auto v = ax.copy_attribute_value(e, "AXSize");
    const auto* s = v ? v->get_if<pax::Size>() : nullptr;
    return s && s->width == width && s->height == height;
  };
  ASSERT_EQ(ax.set_attribute_value(e, "AXSize", pax::Value(pax::Size{400, 300})), pax::SUCCESS);
  ASSERT_TRUE(eventually([&] { return size_is(400, 300); }));
  XSetWindowBorderWidth(probe_, w, 5);
  XSync(probe_, False);
  ASSERT_EQ(ax.set_attribute_value(e, "AXSize", pax::Value(pax::Size{500, 350})), pax::SUCCESS);
  EXPECT_TRUE(eventually([&] { return size_is(500, 350); })) << "the write used the border it saw before";
}

// A manager of the test's own that takes a window's first move or size at once and every
// later one only after a pause: the frame stands half-way (the size taken, the move not yet)
// long enough to be read twice.
class SlowManager {
 public:
  SlowManager(const std::string& display, std::chrono::milliseconds pause) : pause_(pause) {
    x_ = XOpenDisplay(display.c_str());
    if (!x_) return;
    const Window root = DefaultRootWindow(x_);
    XSelectInput(x_, root, SubstructureRedirectMask | SubstructureNotifyMask);
    check_ = XCreateSimpleWindow(x_, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check_})
      XChangeProperty(x_, w, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_), 1);
    XSync(x_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (x_) XCloseDisplay(x_);
  }
  bool running() const { return x_ != nullptr; }

 private:
  struct Request {
    Window window;
    long flags, x, y, width, height;
  };

  void apply(const Request& r) {
    XWindowChanges c{};
    unsigned mask = 0;
    if (r.flags & (1 << 8)) c.x = static_cast<int>(r.x), mask |= CWX;
    if (r.flags & (1 << 9)) c.y = static_cast<int>(r.y), mask |= CWY;
    if (r.flags & (1 << 10)) c.width = static_cast<int>(r.width), mask |= CWWidth;
    if (r.flags & (1 << 11)) c.height = static_cast<int>(r.height), mask |= CWHeight;
    XConfigureWindow(x_, r.window, mask, &c);
    XFlush(x_);
  }

  void run() {
    const Atom moveresize = XInternAtom(x_, "_NET_MOVERESIZE_WINDOW", False);
    const Atom wm_state = XInternAtom(x_, "WM_STATE", False);
    std::vector<Request> held;
    bool first = true;
    auto due = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd entry{ConnectionNumber(x_), POLLIN, 0};
      if (XPending(x_) == 0) (void)poll(&entry, 1, 2);
      while (XPending(x_) > 0) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == MapRequest) {
          long state[2] = {NormalState, 0};
          XChangeProperty(x_, e.xmaprequest.window, wm_state, wm_state, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(state), 2);
          XMapWindow(x_, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
          XWindowChanges c{e.xconfigurerequest.x, e.xconfigurerequest.y, e.xconfigurerequest.width,
                           e.xconfigurerequest.height, 0, 0, 0};
          XConfigureWindow(x_, e.xconfigurerequest.window,
                           e.xconfigurerequest.value_mask & (CWX | CWY | CWWidth | CWHeight), &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == moveresize) {
          const long* l = e.xclient.data.l;
          const Request r{e.xclient.window, l[0], l[1], l[2], l[3], l[4]};
          if (first) {
            apply(r);
            first = false;
            due = std::chrono::steady_clock::now() + pause_;
          } else {
            held.push_back(r);
          }
        }
      }
      XFlush(x_);
      if (!held.empty() && std::chrono::steady_clock::now() >= due) {
        for (const Request& r : held) apply(r);
        held.clear();
      }
    }
  }

  Display* x_ = nullptr;
  Window check_ = 0;
  std::chrono::milliseconds pause_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A frame that shows part of the writes sent is one still on its way: the readback waits for
// the rest instead of reading the half-way frame as the manager's constraint.
TEST_P(X11Desktop, AFrameHalfWayThroughTheWritesIsNoConstraint) {
  if (with_manager()) GTEST_SKIP() << "the test's own manager takes the writes";
  SlowManager manager(display_, 40ms);
  ASSERT_TRUE(manager.running());
  auto [pid, w] = client({"--title", "slowly placed", "--geometry", "300x200+100+100"});
  const auto* seen = wait_window(pid);
  ASSERT_NE(seen, nullptr);
  const Rect target{0, 0, 640, 800};
  const velloran::reconcile::Placement p{seen->window, 1, target};
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  settings.tolerance = 2;
  auto results = macos::apply::apply_managed(*services_, std::span(&p, 1), settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, macos::apply::ApplyOutcome::Applied);
  ASSERT_TRUE(results[0].actual);
  EXPECT_EQ(*results[0].actual, target);
}

// A window on the root but outside every monitor shows nowhere: it is not on screen.
TEST_P(X11Desktop, OnScreenMeansInsideAMonitor) {
  if (with_manager()) GTEST_SKIP() << "the manager places windows where it likes";
  auto [in_pid, in] = client({"--title", "inside", "--geometry", "300x200+100+100"});
  auto [out_pid, out] = client({"--title", "outside", "--geometry", "300x200+900+100"});
  ASSERT_NE(wait_window(in_pid), nullptr);
  ASSERT_NE(wait_window(out_pid), nullptr);
  const int status = run({"xrandr", "--setmonitor", "left", "640/170x800/220+0+0", "screen"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto has = [](const std::vector<platform::cg::WindowInfo>& list, std::uint32_t w) {
    return std::any_of(list.begin(), list.end(), [&](const auto& i) {
      const auto* n = std::get_if<std::int64_t>(&i.number);
      return n && *n == std::int64_t{w};
    });
  };
  auto listed = [&](std::uint32_t w) {
    auto list = services_->window_server.copy_window_info(platform::cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY);
    return list && has(*list, w);
  };
  ASSERT_TRUE(eventually([&] { return !listed(out); })) << "a window off every monitor is listed on screen";
  EXPECT_TRUE(listed(in));
  auto all = services_->window_server.copy_window_info(0);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(has(*all, out));
}

TEST_P(X11Desktop, ALostServerEndsCallsAtOnceAndSaysSoOnce) {
  auto [pid, w] = client({"--title", "last", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  std::atomic<int> told{0};
  desktop_->on_connection_lost([&] { ++told; });
  // Xlib's own handling of a lost server ends the process: the probe goes first.
  XCloseDisplay(probe_);
  probe_ = nullptr;
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = -1;
  EXPECT_TRUE(eventually([&] {
    (void)services_->window_server.copy_window_info(platform::cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY);
    return desktop_->connection_lost();
  }));
  EXPECT_EQ(told.load(), 1);
  EXPECT_FALSE(services_->ax.is_process_trusted());
  EXPECT_FALSE(macos::snapshot_in_output(*services_, Rect{0, 0, 1280, 800}).has_value());
}

// Each calling thread has a connection of its own; none of its reads waits out a time-out.
TEST_P(X11Desktop, AnotherThreadReadsOnItsOwnConnection) {
  auto [pid, w] = client({"--title", "listed", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  int late = 0;
  int listed = 0;
  std::thread worker([&] {
    for (int i = 0; i < 40; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto list = services_->window_server.copy_window_info(platform::cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY);
      if (std::chrono::steady_clock::now() - start > 2s) ++late;
      if (list && !list->empty()) ++listed;
      (void)macos::snapshot_in_output(*services_, Rect{0, 0, 1280, 800});
    }
  });
  worker.join();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(listed, 40);
}

// Without a manager a raise goes to the top of the stack: a tile raised by the engine still
// stays under this process's shown HUD panel, and goes to the top when none is shown.
TEST_P(X11Desktop, ARaisedWindowStaysUnderThisProcesssShownOverlays) {
  if (with_manager()) GTEST_SKIP() << "a manager keeps its own stacking order";
  auto [pid, w] = client({"--title", "tile", "--geometry", "300x200+10+10"});
  ASSERT_NE(wait_window(pid), nullptr);
  XSetWindowAttributes set{};
  set.override_redirect = True;
  const ::Window panel = XCreateWindow(probe_, DefaultRootWindow(probe_), 0, 600, 400, 100, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &set);
  const ::Window hidden = XCreateWindow(probe_, DefaultRootWindow(probe_), 0, 0, 50, 50, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &set);
  XMapWindow(probe_, panel);
  XLowerWindow(probe_, hidden);
  XSync(probe_, False);
  const auto place = [](const std::vector<::Window>& v, ::Window x) { return std::find(v.begin(), v.end(), x) - v.begin(); };
  pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(services_->ax.perform_action(e, "AXRaise"), pax::SUCCESS);
  auto stack = stacking_order();
  EXPECT_LT(place(stack, w), place(stack, panel));
  // An unmapped overlay holds nothing down.
  EXPECT_GT(place(stack, w), place(stack, hidden));
  XUnmapWindow(probe_, panel);
  XSync(probe_, False);
  ASSERT_EQ(services_->ax.perform_action(e, "AXRaise"), pax::SUCCESS);
  stack = stacking_order();
  EXPECT_EQ(place(stack, w), static_cast<std::ptrdiff_t>(stack.size()) - 1);
  XDestroyWindow(probe_, panel);
  XDestroyWindow(probe_, hidden);
  XSync(probe_, False);
}

// A window of ours that lies on no monitor is brought onto one; a panel is not, also when it
// became override-redirect after it was read as a window (no notice tells of that but its
// next map's).
TEST_P(X11Desktop, APanelThatWasAWindowOnceIsNeverMovedOntoAMonitor) {
  if (with_manager()) GTEST_SKIP() << "a manager's client list never holds an override-redirect window";
  ASSERT_TRUE(services_->screens.watch_changes([] {}));  // the event reader runs
  const int off = DisplayWidth(probe_, DefaultScreen(probe_)) + 100;
  const auto x_of = [&](::Window w) {
    ::Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(probe_, w, DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
    return x;
  };
  const auto make = [&] {
    const ::Window w = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), off, 100, 200, 100, 0, 0, 0);
    XMapWindow(probe_, w);
    XSync(probe_, False);
    return w;
  };
  const ::Window panel = make();
  // Moved at each look: the reader may not yet have listened when it mapped.
  int step = 0;
  EXPECT_TRUE(eventually([&] {
    if (x_of(panel) < off) return true;
    XMoveWindow(probe_, panel, off, 100 + ++step % 2);
    XSync(probe_, False);
    return false;
  })) << "a window of ours stayed off every monitor";
  XUnmapWindow(probe_, panel);
  XSetWindowAttributes set{};
  set.override_redirect = True;
  XChangeWindowAttributes(probe_, panel, CWOverrideRedirect, &set);
  XMoveWindow(probe_, panel, off, 100);
  XMapWindow(probe_, panel);
  XSync(probe_, False);
  // Another window of ours off the monitors: once it is brought on, the panel was looked at too.
  const ::Window window = make();
  EXPECT_TRUE(eventually([&] { return x_of(window) < off; })) << "a window of ours stayed off every monitor";
  EXPECT_EQ(x_of(panel), off) << "the panel was moved as a window";
  XDestroyWindow(probe_, window);
  XDestroyWindow(probe_, panel);
  XSync(probe_, False);
}

// A window its own program raises over this process's shown panel (a HUD) goes back under it,
// bare and under a manager.
TEST_P(X11Desktop, AWindowItsProgramRaisesOverThisProcesssShownPanelGoesBackUnderIt) {
  ASSERT_TRUE(services_->screens.watch_changes([] {}));  // the event reader runs
  auto [pid, w] = client({"--title", "over", "--geometry", "300x200+10+560"});
  ASSERT_NE(wait_window(pid), nullptr);
  XSetWindowAttributes set{};
  set.override_redirect = True;
  const ::Window panel = XCreateWindow(probe_, DefaultRootWindow(probe_), 0, 600, 400, 100, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &set);
  XMapRaised(probe_, panel);
  XSync(probe_, False);
  // A manager's frame stands for its client in the root's order.
  const auto top = [&](::Window x) {
    for (int depth = 0; depth < 4; ++depth) {
      ::Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(probe_, x, &root, &parent, &kids, &n)) break;
      if (kids) XFree(kids);
      if (parent == root || parent == 0) break;
      x = parent;
    }
    return x;
  };
  const auto place = [&](::Window x) {
    const auto v = stacking_order();
    return std::find(v.begin(), v.end(), top(x)) - v.begin();
  };
  XRaiseWindow(probe_, w);
  XSync(probe_, False);
  EXPECT_TRUE(eventually([&] { return place(w) < place(panel); })) << place(w) << " " << place(panel);
  XDestroyWindow(probe_, panel);
  XSync(probe_, False);
}

// The server hands a departed client's window ids to the next client: the window is the
// new client's, not the old one's.
TEST_P(X11Desktop, AWindowIdOfADepartedClientBelongsToTheNextOne) {
  auto [first_pid, first] = client({"--title", "first", "--geometry", "300x200+50+50"});
  ASSERT_NE(wait_window(first_pid), nullptr);
  pax::Element stale = window_element(first_pid, first);
  ASSERT_NE(stale, nullptr);
  kill(first_pid, SIGTERM);
  waitpid(first_pid, nullptr, 0);
  std::erase(children_, first_pid);
  ASSERT_TRUE(eventually([&] {
    auto s = snapshot();
    return s && observed(*s, first_pid) == nullptr;
  }));
  auto [next_pid, next] = client({"--title", "next", "--geometry", "300x200+50+50"});
  if (next != first) GTEST_SKIP() << "the server gave the next client other ids";
  const auto* w = wait_window(next_pid);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->window.window_id, next);
  EXPECT_EQ(services_->window_server.copy_window_info(0).value_or(std::vector<platform::cg::WindowInfo>{}).size(),
            1u);
  // What was meant for the departed window never reaches the next one under its number.
  pax::Accessibility& ax = services_->ax;
  EXPECT_EQ(ax.set_attribute_value(stale, "AXPosition", pax::Value(pax::Point{1279, 799})), pax::INVALID_ELEMENT);
  EXPECT_EQ(ax.perform_action(stale, "AXRaise"), pax::INVALID_ELEMENT);
  EXPECT_EQ(ax.copy_attribute_value(stale, "AXTitle").error(), pax::INVALID_ELEMENT);
  const auto at = ax.copy_attribute_value(window_element(next_pid, next), "AXTitle");
  EXPECT_TRUE(at && at->get_if<std::string>() && *at->get_if<std::string>() == "next");
}

// A read answered from what the port kept is the server's answer: another client's change is
// seen by the very next read, with no wait for it to arrive, and an unchanged window is not
// asked about again.
TEST_P(X11Desktop, AKeptWindowReadSeesAnotherClientsChangeAtOnce) {
  auto [pid, w] = client({"--title", "before", "--geometry", "300x200+50+50"});
  ASSERT_NE(wait_window(pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  const pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  auto title = [&] {
    auto v = ax.copy_attribute_value(e, "AXTitle");
    return v && v->get_if<std::string>() ? *v->get_if<std::string>() : std::string("<unread>");
  };
  auto position = [&]() -> std::optional<pax::Point> {
    auto v = ax.copy_attribute_value(e, "AXPosition");
    if (!v || !v->get_if<pax::Point>()) return std::nullopt;
    return *v->get_if<pax::Point>();
  };
  ASSERT_EQ(title(), "before");
  const auto first = position();
  ASSERT_TRUE(first);
  const std::uint64_t before = platform::x11::blocking_waits();
  EXPECT_EQ(title(), "before");
  EXPECT_EQ(position(), first);
  EXPECT_EQ(platform::x11::blocking_waits() - before, 0u) << "an unchanged window was read again";

  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool()> seen;
  };
  // The title the window element shows is _NET_WM_NAME's, which the test client sets.
  auto retitle = [&](const char* text) {
    XChangeProperty(probe_, w, XInternAtom(probe_, "_NET_WM_NAME", False), XInternAtom(probe_, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)));
  };
  const Case cases[] = {
      {"title", [&] { retitle("after"); }, [&] { return title() == "after"; }},
      {"title again", [&] { retitle("once more"); }, [&] { return title() == "once more"; }},
      // A bare server moves the window at once; a manager moves its frame when it gets to it.
      {"move", [&] { XMoveWindow(probe_, w, 400, 300); },
       [&] {
         const auto now = position();
         return now && now->x != first->x && now->y != first->y;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    XSync(probe_, False);
    if (with_manager() && std::string_view(c.what) == "move")
      EXPECT_TRUE(eventually(c.seen));
    else
      EXPECT_TRUE(c.seen()) << "the read after the change still answered what was kept before it";
  }
  if (with_manager()) {
    // The manager's frame moved by someone else: the client inside hears nothing of it, and
    // its place is read again all the same.
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(probe_, w, &root, &parent, &kids, &n));
    if (kids) XFree(kids);
    ASSERT_NE(parent, root) << "the manager did not frame the window";
    const auto framed = position();
    ASSERT_TRUE(framed);
    XMoveWindow(probe_, parent, 700, 500);
    XSync(probe_, False);
    EXPECT_TRUE(eventually([&] {
      const auto now = position();
      return now && now->x != framed->x && now->y != framed->y;
    })) << "the place kept from before the frame moved was answered";
  }
  if (!with_manager()) {
    const auto moved = position();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x - first->x, 350);
    EXPECT_EQ(moved->y - first->y, 250);
    // Another client puts the window in a frame of its own, as a manager started now would.
    // Its moves inside the frame are told to it and the frame, no longer to the root.
    const ::Window frame = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 500, 400, 600, 400, 0, 0, 0);
    XMapWindow(probe_, frame);
    XReparentWindow(probe_, w, frame, 0, 0);
    XSync(probe_, False);
    EXPECT_TRUE(eventually([&] {
      const auto now = position();
      return now && now->x == 500 && now->y == 400;
    })) << "the window was never read inside its new frame";
    XMoveWindow(probe_, w, 30, 40);
    XSync(probe_, False);
    const auto inside = position();
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->x, 530) << "a move inside the frame was not heard";
    EXPECT_EQ(inside->y, 440);
  }
  // A destroyed window is not answered for from what was kept of it.
  XDestroyWindow(probe_, w);
  XSync(probe_, False);
  EXPECT_EQ(ax.copy_attribute_value(e, "AXTitle").error(), pax::INVALID_ELEMENT);
}

// The running manager's name is what its check window claims; a claim whose window is gone
// is no manager.
TEST_P(X11Desktop, TheManagerIsNamedByItsCheckWindow) {
  if (with_manager()) {
    EXPECT_TRUE(eventually([&] { return desktop_->window_manager_name() == "Openbox"; }));
    return;
  }
  EXPECT_EQ(desktop_->window_manager_name(), std::nullopt);
  auto [pid, check] = client({"--claim-wm", "i3"});
  ASSERT_NE(check, 0u);
  EXPECT_EQ(desktop_->window_manager_name(), "i3");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::erase(children_, pid);
  EXPECT_TRUE(eventually([&] { return !desktop_->window_manager_name(); }));
}

// Quitting a manager asks the process the server knows behind its check window, only while
// the window still claims the name asked about, and only when that process runs as the
// manager: any client can write the claim, even onto another client's window.
TEST_P(X11Desktop, QuittingTheManagerEndsItsProcess) {
  if (with_manager()) {
    // Openbox claims its own name; another name is no reason to stop it.
    EXPECT_TRUE(eventually([&] { return desktop_->window_manager_name() == "Openbox"; }));
    EXPECT_FALSE(desktop_->terminate_window_manager("i3", "i3"));
    EXPECT_TRUE(desktop_->window_manager_name() == "Openbox");
    return;
  }
  EXPECT_FALSE(desktop_->terminate_window_manager("i3", "i3")) << "no manager runs";
  const auto alive = [&](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; };
  const auto stop = [&](pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::erase(children_, pid);
  };
  {
    // A program of another name claiming the manager's.
    auto [pid, check] = client({"--claim-wm", "i3"});
    ASSERT_NE(check, 0u);
    EXPECT_EQ(desktop_->window_manager_name(), "i3");
    EXPECT_FALSE(desktop_->terminate_window_manager("i3", "i3"));
    EXPECT_TRUE(alive(pid)) << "a process not running as i3 was stopped";
    stop(pid);
  }
  {
    // The claim written onto an ordinary client's window, which is made to name itself.
    auto [victim, w] = client({"--title", "victim"});
    ASSERT_NE(w, 0u);
    auto [liar, check] = client({"--claim-wm", "i3", "--on", std::to_string(w)});
    ASSERT_EQ(check, w);
    EXPECT_EQ(desktop_->window_manager_name(), "i3");
    EXPECT_FALSE(desktop_->terminate_window_manager("i3", "i3"));
    EXPECT_TRUE(alive(victim)) << "the owner of the window the claim was written on was stopped";
    EXPECT_TRUE(alive(liar));
    stop(liar);
    stop(victim);
    XDeleteProperty(probe_, DefaultRootWindow(probe_), XInternAtom(probe_, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(probe_, False);
  }
  // The test client under the manager's own name.
  char folder[] = "/tmp/velloran-wm-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string link = std::string(folder) + "/i3";
  ASSERT_EQ(symlink(X11_TEST_CLIENT, link.c_str()), 0);
  auto [pid, check] = client_at(link, {"--claim-wm", "i3"});
  ASSERT_NE(check, 0u);
  EXPECT_FALSE(desktop_->terminate_window_manager("bspwm", "bspwm"));
  EXPECT_TRUE(alive(pid)) << "a manager of another name was stopped";
  EXPECT_FALSE(desktop_->terminate_window_manager("i3", "bspwm")) << "the process does not run as bspwm";
  ASSERT_TRUE(desktop_->terminate_window_manager("i3", "i3"));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::erase(children_, pid);
  unlink(link.c_str());
  rmdir(folder);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(eventually([&] { return !desktop_->window_manager_name(); }));
}

// A tile squeezed to one point in the screen's far corner is asked to stand where a park
// would. It stays shown: a manager's frame, larger than the tile, is kept wholly on screen.
TEST_P(X11Desktop, ATileSqueezedIntoTheFarCornerIsNoPark) {
  auto [pid, w] = client({"--title", "squeezed", "--geometry", "300x200+100+100"});
  const auto* seen = wait_window(pid);
  ASSERT_NE(seen, nullptr);
  const velloran::reconcile::Placement p{seen->window, 1, Rect{1279, 799, 1, 1}};
  velloran::reconcile::Settings settings;
  settings.frame = Rect{0, 0, 1280, 800};
  settings.tolerance = 2;
  auto results = macos::apply::apply_managed(*services_, std::span(&p, 1), settings, std::nullopt, [] { return false; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].outcome, macos::apply::ApplyOutcome::Gone);
  auto on_screen = [&] {
    const auto [l, r, t, b] = extents(w);
    const auto [x, y] = client_origin(w);
    const auto [cw, ch] = client_size(w);
    const Rect outer{x - l, y - t, cw + l + r, ch + t + b};
    return !iconic(w) && outer.x >= 0 && outer.y >= 0 && outer.x + outer.width <= 1280 &&
           outer.y + outer.height <= 800;
  };
  EXPECT_TRUE(eventually(on_screen)) << "the squeezed tile was hidden or pushed off the screen";
  auto read = macos::apply::frame(*services_, seen->window);
  ASSERT_TRUE(read);
  EXPECT_TRUE(settings.frame.contains_center(*read)) << read->x << "," << read->y << " " << read->width << "x"
                                                     << read->height;
}

// Under a manager a hidden window is iconified with its parked frame left on it: after our
// own crash a new session still reads it parked, and a move back onto a monitor shows it.
TEST_P(X11Desktop, AHiddenWindowSurvivesANewSessionAndComesBack) {
  if (!with_manager()) GTEST_SKIP() << "bare X parks at the corner";
  auto [pid, w] = client({"--title", "hidden", "--geometry", "300x200+100+100"});
  ASSERT_NE(w, 0u);
  ASSERT_NE(wait_window(pid), nullptr);
  pax::Accessibility& ax = services_->ax;
  pax::Element e = window_element(pid, w);
  ASSERT_NE(e, nullptr);
  auto position = [&](pax::Accessibility& a, const pax::Element& el) {
    auto v = a.copy_attribute_value(el, "AXPosition");
    return v && v->is<pax::Point>() ? std::optional(*v->get_if<pax::Point>()) : std::nullopt;
  };
  // The engine's own park and restore, within a pixel, as a switch away and back does.
  const auto* observed_window = wait_window(pid);
  ASSERT_NE(observed_window, nullptr);
  const auto id = observed_window->window;
  auto before = macos::apply::frame(*services_, id);
  ASSERT_TRUE(before);
  const Rect screen{0, 0, 1280, 800};
  const Rect corner = velloran::geometry::parked_frame_clear_of(screen, std::span(&screen, 1), std::span(&screen, 1),
                                                                *before);
  EXPECT_EQ(macos::apply::set_parked_position(*services_, id, corner, std::span(&screen, 1)),
            macos::apply::ApplyOutcome::Applied);
  EXPECT_TRUE(iconic(w));
  EXPECT_EQ(macos::apply::set_restore_frame(*services_, id, *before), macos::apply::ApplyOutcome::Applied);
  // The show is sent; the manager maps it when it gets to it.
  EXPECT_TRUE(eventually([&] { return !iconic(w); }));
  auto after = macos::apply::frame(*services_, id);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->approximately_equals(*before, 1));

  ASSERT_EQ(ax.set_attribute_value(e, "AXPosition", pax::Value(pax::Point{1279, 799})), pax::SUCCESS);
  EXPECT_TRUE(eventually([&] { return iconic(w); }));
  auto parked = position(ax, e);
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->x, 1279);
  EXPECT_EQ(parked->y, 799);
  auto minimized = ax.copy_attribute_value(e, "AXMinimized");
  ASSERT_TRUE(minimized && minimized->is<bool>());
  EXPECT_FALSE(*minimized->get_if<bool>());

  // A second session, as after a restart, finds it where it was parked.
  auto again = platform::x11::Desktop::open(display_);
  ASSERT_TRUE(again.has_value());
  pax::Accessibility& ax2 = (*again)->accessibility();
  pax::Element e2;
  auto windows = ax2.copy_attribute_value(ax2.create_application(pid), "AXWindows");
  ASSERT_TRUE(windows && windows->is<pax::Array>());
  ASSERT_FALSE(windows->get_if<pax::Array>()->empty());
  e2 = *windows->get_if<pax::Array>()->front().get_if<pax::Element>();
  auto seen = position(ax2, e2);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->x, 1279);
  ASSERT_EQ(ax2.set_attribute_value(e2, "AXPosition", pax::Value(pax::Point{200, 150})), pax::SUCCESS);
  EXPECT_TRUE(eventually([&] {
    const auto [l, r, t, b] = extents(w);
    const auto [x, y] = client_origin(w);
    return !iconic(w) && x - l == 200 && y - t == 150;
  }));
}

// Shows under a manager go out one after another without waiting for the manager, so a
// switch's restores cost one de-iconify, not one each; the next read of the list waits for
// all of them. With the manager stopped, a write that waited for its show would poll until its
// bound, hundreds of round trips each.
TEST_P(X11Desktop, ShowsGoOutTogetherAndTheNextListWaitsForThemAll) {
  if (!with_manager()) GTEST_SKIP() << "bare X shows a window by mapping it";
  constexpr int COUNT = 4;
  const Rect screen{0, 0, 1280, 800};
  struct Shown {
    std::uint32_t window;
    velloran::model::PhysicalWindowId id;
    Rect frame;
  };
  std::vector<Shown> windows;
  for (int i = 0; i < COUNT; ++i) {
    auto [pid, w] = client({"--title", fmt::format("shown {}", i), "--geometry", fmt::format("200x150+{}+100", 40 + 250 * i)});
    const auto* seen = wait_window(pid);
    ASSERT_NE(seen, nullptr);
    auto frame = macos::apply::frame(*services_, seen->window);
    ASSERT_TRUE(frame);
    windows.push_back({w, seen->window, *frame});
  }
  for (const auto& each : windows) {
    const Rect corner =
        velloran::geometry::parked_frame_clear_of(screen, std::span(&screen, 1), std::span(&screen, 1), each.frame);
    ASSERT_EQ(macos::apply::set_parked_position(*services_, each.id, corner, std::span(&screen, 1)),
              macos::apply::ApplyOutcome::Applied);
    // Its frame too: a hide still animating is waited out by the show.
    ASSERT_TRUE(eventually([&] { return iconic(each.window) && !frame_mapped(each.window); }));
  }

  const pid_t manager = children_.front();
  ASSERT_EQ(kill(manager, SIGSTOP), 0);
  const std::uint64_t before = platform::x11::blocking_waits();
  for (const auto& each : windows)
    EXPECT_EQ(macos::apply::set_restore_frame(*services_, each.id, each.frame), macos::apply::ApplyOutcome::Applied);
  const std::uint64_t spent = platform::x11::blocking_waits() - before;
  ASSERT_EQ(kill(manager, SIGCONT), 0);
  EXPECT_LE(spent, std::uint64_t{COUNT * 12}) << "round trips for " << COUNT << " shows";

  auto all_shown = [&]() -> bool {
    auto listed = services_->window_server.copy_window_info(platform::cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY, 0);
    if (!listed) return false;
    for (const auto& each : windows) {
      auto on = std::ranges::find_if(*listed, [&](const platform::cg::WindowInfo& i) {
        const auto* n = std::get_if<std::int64_t>(&i.number);
        return n && *n == std::int64_t{each.window};
      });
      if (on == listed->end() || !on->bounds || iconic(each.window)) return false;
      if (std::abs(on->bounds->x - each.frame.x) > 1 || std::abs(on->bounds->y - each.frame.y) > 1) return false;
    }
    return true;
  };
  EXPECT_TRUE(eventually(all_shown)) << "every window back where it stood";
}

INSTANTIATE_TEST_SUITE_P(Managers, X11Desktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoManager"; });

}  // namespace
