// The agent's windows on a screen of the test's own: the settings window of a playground
// state through the screen harness, and the whole program on the default scenario, its
// hidden settings window brought up by the status item's command.
#include <support/x11_prelude.hpp>  // before X11's macros: see there
#include <support/doc_fixture.hpp>
#include <support/screen.hpp>

#include <velloran_agent/host/app.hpp>
#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>

#include <gpu_test/compositor.hpp>
#include <gpu_test/x11.hpp>

#include <X11/extensions/XTest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <X11/keysym.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class SettingsWindow : public agent_test::SettingsScreen {};

TEST_F(SettingsWindow, TheBlankPlaygroundStateMatchesItsGolden) {
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  auto shot = shoot(std::move(ui));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 920u);
  EXPECT_EQ(shot->height, 660u);
  agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/settings-playground.png");
}

// The framework playground over the settings window, opened at a story by the launch option.
TEST_F(SettingsWindow, ThePlaygroundOpensAtTheStoryNamedAtLaunch) {
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  auto shot = shoot(std::move(ui), {"--playground", "Layout/layout"});
  ASSERT_TRUE(shot);
  agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/playground-layout.png");
}

// The story's stage is narrower than the settings window ever gets; its rows stay whole: the
// "New windows" row is one line high and starts on the stage, beside the playground's list.
TEST_F(SettingsWindow, ThePlaygroundsLayoutStoryKeepsItsRowsWhole) {
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  drive(std::move(ui), {"playground-stage-area", "new-windows"}, [](const Drive& w) {
    const auto stage = w.rects.at("playground-stage-area");
    const auto row = w.rects.at("new-windows");
    EXPECT_EQ(row[3] - row[1], 48);
    EXPECT_GT(row[0], stage[0]);
    EXPECT_LT(row[0], stage[2]);
  }, {"--playground", "Layout/layout"});
}

// What a person does first in the window, from the X server: Escape closes the open sheet, a
// click on a navigation item selects its pane, ⌘1 to ⌘6 (the Super key here) select the listed
// panes in order and ⌘7 nothing.
TEST_F(SettingsWindow, EscapeClicksAndCommandDigitsFromTheServerReachTheWindow) {
  using velloran_agent::Pane;
  using Drive = agent_test::SettingsScreen::Drive;
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  velloran_agent::panes::general::fixture_hud_sheet(ui, false);
  drive(std::move(ui), {"layout", "labs"}, [](const Drive& w) {
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Without a window manager nothing hands out the keyboard: take it as one would.
    XSetInputFocus(d, w.x_window, RevertToParent, CurrentTime);
    XSync(d, False);
    // The state a step leaves, once the window has taken the step's events; on failure, what
    // the window showed last.
    const auto settles_on = [&](bool sheet, Pane pane) -> ::testing::AssertionResult {
      const auto until = Clock::now() + std::chrono::seconds(10);
      std::pair<bool, Pane> seen{};
      bool answered = false;
      do {
        answered = w.read([&seen](velloran_agent::Ui& u) { seen = {u.sheet.has_value(), u.selected_pane}; });
        if (!answered) break;
        if (seen == std::pair{sheet, pane}) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } while (Clock::now() < until);
      if (!answered) return ::testing::AssertionFailure() << "the app did not answer a read";
      return ::testing::AssertionFailure() << "the window showed " << (seen.first ? "a sheet over " : "no sheet, ")
                                           << velloran_agent::pane_label(seen.second);
    };
    const auto key = [&](std::initializer_list<KeySym> held, KeySym sym) {
      for (KeySym m : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
      for (KeySym m : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), False, CurrentTime);
      XSync(d, False);
    };
    const auto click = [&](const std::string& on) {
      const auto at = w.centres.at(on);
      XTestFakeMotionEvent(d, -1, w.origin[0] + at[0], w.origin[1] + at[1], CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
    };
    EXPECT_TRUE(settles_on(true, Pane::General));
    key({}, XK_Escape);
    EXPECT_TRUE(settles_on(false, Pane::General)) << "Escape closes the sheet";
    click("layout");
    EXPECT_TRUE(settles_on(false, Pane::Layout)) << "a click on Layout";
    click("labs");
    EXPECT_TRUE(settles_on(false, Pane::Labs)) << "a click on Labs";
    const std::vector<std::pair<KeySym, Pane>> digits = {{XK_1, Pane::General},    {XK_2, Pane::Layout},
                                                         {XK_3, Pane::Rules},      {XK_4, Pane::Workspaces},
                                                         {XK_5, Pane::Shortcuts},  {XK_6, Pane::Labs},
                                                         {XK_1, Pane::General},    {XK_7, Pane::General}};
    for (const auto& [digit, pane] : digits) {
      key({XK_Super_L}, digit);
      EXPECT_TRUE(settles_on(false, pane)) << "Super-" << XKeysymToString(digit);
    }
    XCloseDisplay(d);
  });
}

// Drags from the X server on a real config.toml: a chip dragged from column 2 to column 5 writes
// the one workspace; a gap slider writes nothing while it moves and the one key on release.
TEST_F(SettingsWindow, XTestDragsWriteOnlyWhatTheyChange) {
  using velloran_agent::Pane;
  using Drive = agent_test::SettingsScreen::Drive;
  const auto folder = std::filesystem::temp_directory_path() / ("velloran-drags-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "config.toml";
  const auto read = [&] { return agent_test::read_file(path); };
  // Presses at `from`, moves in short steps to `to` (window pixels), checks, then releases.
  const auto drag = [](::Display* d, const Drive& w, std::array<int, 2> from, std::array<int, 2> to,
                       const std::function<void()>& while_held) {
    XTestFakeMotionEvent(d, -1, w.origin[0] + from[0], w.origin[1] + from[1], CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    constexpr int STEPS = 12;
    for (int i = 1; i <= STEPS; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      XTestFakeMotionEvent(d, -1, w.origin[0] + from[0] + (to[0] - from[0]) * i / STEPS,
                           w.origin[1] + from[1] + (to[1] - from[1]) * i / STEPS, CurrentTime);
      XSync(d, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while_held();
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  };
  const auto settles = [](const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };

  const std::string rules =
      "# Velloran configuration.\nversion = 1\n\n# Chat goes next to the browser.\n[[rules]]\n"
      "bundle_id = \"com.tinyspeck.slackmacgap\"\naction = \"route\"\nworkspace = 2   # for now\n";
  agent_test::write_file(path, rules);
  velloran_agent::Ui ui(velloran_agent::rules::Doc::load_from(path));
  ui.selected_pane = Pane::Rules;
  drive(std::move(ui), {"rule-0", "tile-5"}, [&](const Drive& w) {
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    drag(d, w, w.centres.at("rule-0"), w.centres.at("tile-5"), [&] { EXPECT_EQ(read(), rules) << "written mid-drag"; });
    std::string want = rules;
    want.replace(want.find("workspace = 2"), 13, "workspace = 5");
    EXPECT_TRUE(settles([&] { return read() == want; })) << read();
    XCloseDisplay(d);
  });

  const std::string gaps = "# mine\nversion = 1\n\n[settings.gaps]\ninner = 8 # keep\n";
  agent_test::write_file(path, gaps);
  velloran_agent::Ui layout(velloran_agent::rules::Doc::load_from(path));
  layout.selected_pane = Pane::Layout;
  drive(std::move(layout), {"inner-slider"}, [&](const Drive& w) {
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The track's 152 points of travel hold 0 to 32: 8 sits 46 points in, 16 at 84.
    const auto r = w.rects.at("inner-slider");
    const int y = (r[1] + r[3]) / 2;
    drag(d, w, {r[0] + 46, y}, {r[0] + 84, y}, [&] { EXPECT_EQ(read(), gaps) << "written mid-drag"; });
    const std::string want = "# mine\nversion = 1\n\n[settings.gaps]\ninner = 16 # keep\n";
    EXPECT_TRUE(settles([&] { return read() == want; })) << read();
    XCloseDisplay(d);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// Waits with a generous limit, for a loaded machine.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// One control command to the agent, as tools/send-command sends it; the reply.
std::optional<std::string> send_command(const std::filesystem::path& socket_path, const std::string& words) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  std::optional<std::string> reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string line = words + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      ::shutdown(fd, SHUT_WR);
      std::string got;
      char buffer[512];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) got.append(buffer, static_cast<std::size_t>(n));
      reply = got;
    }
  }
  ::close(fd);
  return reply;
}

struct Found {
  ::Window window = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// The window of that title anywhere under the root.
std::optional<Found> find_window_in(::Display* d, ::Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, under, &name) && name) {
    const bool same = title == name;
    XFree(name);
    if (same) {
      XWindowAttributes a{};
      XGetWindowAttributes(d, under, &a);
      return Found{under, a.width, a.height, a.map_state == IsViewable};
    }
  }
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Found> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window_in(d, children[i], title);
  if (children) XFree(children);
  return found;
}

std::optional<Found> find_window(::Display* d, ::Window under, const std::string& title) {
  const gpu_test::IgnoreXErrors guard(d);
  return find_window_in(d, under, title);
}

class Agent : public agent_test::ScratchDir {
 protected:
  void SetUp() override {
    agent_test::ScratchDir::SetUp();
    xvfb_.SetUpScreen();
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    xvfb_.TearDownScreen();
    agent_test::ScratchDir::TearDown();
  }
  // The fixture's Xvfb, started inside this scratch-folder case.
  struct Screen : gpu_test::XvfbWindow {
    // The default scenario's two displays side by side, bottoms aligned, as the README runs it.
    const char* screen() const override { return "4288x1440x24"; }
    void TestBody() override {}
    void SetUpScreen() { SetUp(); }
    void TearDownScreen() { TearDown(); }
  } xvfb_;
  pid_t pid_ = -1;

  // The agent on the default scenario, up once its control socket is.
  void start_simulated(const std::filesystem::path& socket) {
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setenv("VELLORAN_APPLICATION_SUPPORT", dir_.c_str(), 1);
      // The General pane shows the configuration file home-relative: "~/config.toml" in every run.
      ::setenv("HOME", dir_.c_str(), 1);
      // The default scenario's displays, not the test server's own windows.
      ::execl(AGENT_PROGRAM, AGENT_PROGRAM, "--simulate", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); })) << "the agent made no control socket";
  }
  // Asks it to quit; it ends of itself, with status 0.
  void quit(const std::filesystem::path& socket) {
    ASSERT_TRUE(send_command(socket, "quit"));
    int status = -1;
    ASSERT_TRUE(eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) << "the agent did not quit";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
};

// A screen reader's own client library (Debian's pyatspi, from outside the project) drives the
// agent's windows over the desktop's accessibility bus, in a session bus of its own with the
// bus launcher and registry it activates: the settings window's tree, its switches, radio
// groups, slider and text field, focus events, the HUD's capsule and the tour. The script
// prints a line per check and exits 0 only when every one held.
TEST_F(Agent, AScreenReadersClientDrivesTheWindowsOverTheAccessibilityBus) {
  for (const char* needed : {"/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/xdotool"})
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " is not installed (tools/setup-deps)";
  if (std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-pyatspi";
  const std::filesystem::path log = dir_ / "client.log";
  pid_ = ::fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    // What GLib and ATK keep until exit is no leak of the agent's.
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    ::unsetenv("NO_AT_BRIDGE");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/usr/bin/python3",
            AGENT_TEST_DATA_DIR "/atspi/settings_client.py", AGENT_PROGRAM, dir_.c_str(), ATSPI_FIXTURE,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(240));
  if (ended) pid_ = -1;
  std::string lines;
  if (std::ifstream in(log); in) lines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_TRUE(ended) << "the client kept running:\n" << lines;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lines;
  // The figures, for the record.
  std::istringstream each(lines);
  for (std::string line; std::getline(each, line);)
    if (line.starts_with("figure: ")) std::printf("%s\n", line.c_str());
}

// The settings window by keys alone, as the Linux desktop has them: a client of the test's own
// presses keys through the X server (xdotool) and follows the focus over the accessibility bus
// (pyatspi): Tab and Shift+Tab round every control of every pane, Space and Return acting,
// Ctrl chords in a text field against the display's clipboard (xclip).
TEST_F(Agent, TheKeyboardAloneReachesEveryControl) {
  for (const char* needed :
       {"/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/xdotool", "/usr/bin/xclip"})
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " is not installed (tools/setup-deps)";
  if (std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-pyatspi";
  const std::filesystem::path log = dir_ / "client.log";
  pid_ = ::fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    ::unsetenv("NO_AT_BRIDGE");
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/usr/bin/python3",
            AGENT_TEST_DATA_DIR "/atspi/keyboard_client.py", AGENT_PROGRAM, dir_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(300));
  if (ended) pid_ = -1;
  std::string lines;
  if (std::ifstream in(log); in) lines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_TRUE(ended) << "the client kept running:\n" << lines;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lines;
  std::istringstream each(lines);
  for (std::string line; std::getline(each, line);)
    if (line.starts_with("figure: ")) std::printf("%s\n", line.c_str());
}

// The playground without the engine: "--size" gives its window that size, and Ctrl-C or
// SIGTERM quits it as either quits the agent.
TEST_F(Agent, ThePlaygroundTakesItsSizeAndQuitsOnASignal) {
  struct Case {
    int signal;
    const char* size;
    int width, height;
  };
  const Case cases[] = {{SIGTERM, "1200x840", 1200, 840}, {SIGINT, "700x500", 860, 580}};
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setenv("VELLORAN_APPLICATION_SUPPORT", dir_.c_str(), 1);
      ::setenv("HOME", dir_.c_str(), 1);
      // The playground leaves through exit(); what third-party libraries leave behind then is
      // no matter of this case's exit status.
      ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
      ::execl(AGENT_PROGRAM, AGENT_PROGRAM, "--playground", "--size", c.size, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::optional<Found> shown;
    ASSERT_TRUE(eventually([&] {
      shown = find_window(d, DefaultRootWindow(d), "Velloran");
      return shown && shown->viewable;
    })) << "no playground window";
    EXPECT_EQ(shown->width, c.width);
    EXPECT_EQ(shown->height, c.height);
    ::kill(pid_, c.signal);
    int status = -1;
    ASSERT_TRUE(eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) << "the playground kept running";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(eventually([&] {
      const auto gone = find_window(d, DefaultRootWindow(d), "Velloran");
      return !gone || !gone->viewable;
    }));
  }
  XCloseDisplay(d);
}

TEST_F(Agent, TheHudShowsOnASwitchAndTheSettingsWindowOnlyWhenAskedFor) {
  const std::filesystem::path socket = dir_ / "control.sock";
  // Not trusted in the simulated desktop would show the window at once; a finished tour and
  // the default scenario's trust leave it hidden.
  ASSERT_NO_FATAL_FAILURE(start_simulated(socket));
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // Hidden at launch: the tour is not running, Accessibility is granted and no link was given.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto hidden = find_window(d, DefaultRootWindow(d), "Velloran");
  EXPECT_TRUE(!hidden || !hidden->viewable);
  // The main display's HUD panel is made before any switch, once the warm renderer is ready,
  // and stays hidden until one.
  std::optional<Found> early;
  EXPECT_TRUE(eventually([&] { return (early = find_window(d, DefaultRootWindow(d), "Velloran HUD")).has_value(); }))
      << "the HUD's panel waits for the first switch to be made";
  EXPECT_TRUE(!early || !early->viewable);

  // The pointer rests where the HUD's capsule comes, the centre of its panel: centred on the
  // 1728-point built-in display, 12 points above its bottom. It holds the HUD up once shown.
  constexpr int HUD_X = (1728 - 860) / 2, HUD_Y = 1440 - 12 - 140;
  XTestFakeMotionEvent(d, -1, HUD_X + 430, HUD_Y + 70, CurrentTime);
  XSync(d, False);
  // A workspace switch shows the HUD on the main display.
  auto reply = send_command(socket, "switch 2");
  ASSERT_TRUE(reply);
  // A window maps before its first frame lands (seconds later on a busy software rasterizer).
  const auto drawn = [](const agent_test::Screenshot& s) {
    return std::any_of(s.pixels.begin(), s.pixels.end(), [&](std::uint8_t v) { return v != s.pixels[0] && v != 255; });
  };
  std::optional<Found> hud;
  ASSERT_TRUE(eventually([&] {
    hud = find_window(d, DefaultRootWindow(d), "Velloran HUD");
    return hud && hud->viewable;
  })) << "no HUD after switch 2";
  EXPECT_EQ(hud->width, 860);
  EXPECT_EQ(hud->height, 140);
  if (early) EXPECT_EQ(hud->window, early->window) << "the panel made at start is the one shown";
  {
    // Held up by the pointer past its linger; once it draws the same twice it matches its golden.
    const gpu_test::IgnoreXErrors guard(d);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, hud->window, &a));
    EXPECT_EQ(a.x, HUD_X);
    EXPECT_EQ(a.y, HUD_Y);
    // The other display's HUD shows on that display, not over this one.
    XWindowAttributes b{};
    EXPECT_TRUE(eventually([&] {
      const auto second = find_window(d, DefaultRootWindow(d), "Velloran HUD 2");
      return second && second->viewable && XGetWindowAttributes(d, second->window, &b) &&
             b.x == 1728 + (2560 - 860) / 2 && b.y == HUD_Y;
    }, std::chrono::seconds(5))) << "HUD 2 at " << b.x << ", " << b.y;
    std::optional<agent_test::Screenshot> held, before;
    const auto started = Clock::now();
    eventually([&] {
      held = agent_test::grab_window(d, hud->window);
      const bool same = held && drawn(*held) && before && held->pixels == before->pixels;
      before = held;
      return same && Clock::now() - started > std::chrono::seconds(3);
    }, std::chrono::seconds(20));
    ASSERT_TRUE(held && drawn(*held)) << "the HUD hid under the pointer or never drew";
    agent_test::expect_screen(*held, AGENT_TEST_DATA_DIR "/screens/hud-live-hovered.png");
    // Without a compositing manager the panel is shaped to its capsule: every rectangle of its
    // bounding shape lies inside the box of the capsule's drawn pixels, far from the panel's size.
    {
      std::uint32_t x0 = held->width, y0 = held->height, x1 = 0, y1 = 0;
      for (std::uint32_t y = 0; y < held->height; ++y)
        for (std::uint32_t x = 0; x < held->width; ++x) {
          const std::uint8_t* p = &held->pixels[(std::size_t{y} * held->width + x) * 4];
          if (std::max({p[0], p[1], p[2]}) <= 8) continue;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
      xcb_connection_t* c = xcb_connect(DisplayString(d), nullptr);
      ASSERT_FALSE(xcb_connection_has_error(c));
      auto* shape = xcb_shape_get_rectangles_reply(
          c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(hud->window), XCB_SHAPE_SK_BOUNDING), nullptr);
      ASSERT_NE(shape, nullptr);
      const auto* rects = xcb_shape_get_rectangles_rectangles(shape);
      const int count = xcb_shape_get_rectangles_rectangles_length(shape);
      EXPECT_GT(count, 0) << "the HUD's panel has a shape";
      std::uint64_t area = 0;
      for (int i = 0; i < count; ++i) {
        const auto& r = rects[i];
        EXPECT_GE(r.x, static_cast<int>(x0));
        EXPECT_GE(r.y, static_cast<int>(y0));
        EXPECT_LE(r.x + r.width, static_cast<int>(x1));
        EXPECT_LE(r.y + r.height, static_cast<int>(y1));
        area += std::uint64_t{r.width} * r.height;
      }
      EXPECT_LT(area, 860u * 140u / 4) << "the capsule, not the panel";
      std::free(shape);
      xcb_disconnect(c);
    }
    XTestFakeMotionEvent(d, -1, 5, 5, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(eventually([&] {
      const auto now = find_window(d, DefaultRootWindow(d), "Velloran HUD");
      return !now || !now->viewable;
    })) << "the HUD stays up after the pointer left";
  }

  reply = send_command(socket, "open-settings");
  ASSERT_TRUE(reply);
  std::optional<Found> shown;
  ASSERT_TRUE(eventually([&] {
    shown = find_window(d, DefaultRootWindow(d), "Velloran");
    return shown && shown->viewable;
  })) << "no settings window after open-settings";
  EXPECT_EQ(shown->width, 920);
  EXPECT_EQ(shown->height, 660);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, shown->window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 860);
  EXPECT_EQ(hints.min_height, 580);

  std::optional<agent_test::Screenshot> shot, last;
  // The window maps before its first frame lands: wait for drawn pixels that hold still.
  eventually([&] {
    shot = agent_test::grab_window(d, shown->window);
    const bool settled = shot && drawn(*shot) && last && shot->pixels == last->pixels;
    last = shot;
    return settled;
  });
  ASSERT_TRUE(shot);
  agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/settings-live.png");
  XCloseDisplay(d);

  quit(socket);
}

// Under a compositing manager (Debian's xcompmgr) the HUD's panel has a 32-bit visual: the
// screen shows the desktop (here a window of a known colour) through its clear corners, and its
// capsule over it.
TEST_F(Agent, UnderACompositorTheHudShowsTheDesktopThroughItsCorners) {
  if (!gpu_test::Compositor::installed()) GTEST_SKIP() << "xcompmgr is not installed (tools/setup-deps)";
  gpu_test::Compositor manager;
  ASSERT_TRUE(manager.running()) << "xcompmgr never took the screen";
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  constexpr unsigned long DESKTOP = 0x3070c0;
  constexpr int HUD_X = (1728 - 860) / 2, HUD_Y = 1440 - 12 - 140;
  const ::Window below = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1728, 1440, 0, 0, DESKTOP);
  XMapRaised(d, below);
  XSync(d, False);

  const std::filesystem::path socket = dir_ / "control.sock";
  ASSERT_NO_FATAL_FAILURE(start_simulated(socket));
  // The pointer on the capsule holds the HUD up once shown.
  XTestFakeMotionEvent(d, -1, HUD_X + 430, HUD_Y + 70, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(send_command(socket, "switch 2"));
  std::optional<Found> hud;
  ASSERT_TRUE(eventually([&] {
    hud = find_window(d, DefaultRootWindow(d), "Velloran HUD");
    return hud && hud->viewable;
  })) << "no HUD after switch 2";
  {
    const gpu_test::IgnoreXErrors guard(d);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, hud->window, &a));
    EXPECT_EQ(a.depth, 32) << "the panel's visual has alpha";
  }
  const auto desktop_at = [](const agent_test::Screenshot& s, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &s.pixels[(std::size_t{y} * s.width + x) * 4];
    return (static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2]) == DESKTOP;
  };
  // The switch has landed (workspace 2's slot lit, 1's dark) and the fade is done: the same
  // twice running.
  const auto two_selected = [](const agent_test::Screenshot& s) {
    return s.pixels[(70 * std::size_t{s.width} + 444) * 4] > 60 && s.pixels[(70 * std::size_t{s.width} + 395) * 4] < 40;
  };
  std::optional<agent_test::Screenshot> shot, before;
  eventually([&] {
    shot = gpu_test::grab_area(d, DefaultRootWindow(d), HUD_X, HUD_Y, 860, 140);
    const bool same = shot && two_selected(*shot) && before && shot->pixels == before->pixels;
    before = shot;
    return same;
  });
  if (shot && !two_selected(*shot)) {
    // The last grab, to look at.
    std::filesystem::create_directories(test_golden::out_dir());
    EXPECT_TRUE(test_golden::write_png(test_golden::out_dir() + "/hud-live-composited-last.png", *shot));
  }
  ASSERT_TRUE(shot && two_selected(*shot)) << "the HUD never drew the switch";
  for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{857u, 2u}, std::pair{2u, 137u}, std::pair{857u, 137u}})
    EXPECT_TRUE(desktop_at(*shot, x, y)) << "the desktop shows at " << x << ", " << y;
  agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/hud-live-composited.png");
  XCloseDisplay(d);

  quit(socket);
}

}  // namespace
