// The whole program on a real X display, as a person meets it: an Xvfb of the test's own with
// two RandR monitors, bare and under openbox, real clients (xterm, xclock, xeyes, the
// project's test client), the built program started and stopped as a user would, driven
// only through its control socket, xdotool and signals. Every frame checked is read from the
// X server, never from the engine. Every wait is for a condition, bounded.
#include "support/x_display.hpp"

#include <gpu_test/child.hpp>

#include <velloran/control.hpp>

#include <base/json.hpp>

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
#include <array>
#include <chrono>
#include <expected>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous for a sanitized build on a loaded machine; polling returns as soon as it can.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 30s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output, when captured
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr, bool capture = false,
            const fs::path& output = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture && pipe(fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  Child child;
  if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), env ? envp.data() : environ) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  child.out = fds[0];
  return child;
}

int run(const std::vector<std::string>& argv) {
  Child c = spawn(argv);
  if (c.pid <= 0) return -1;
  int status = 0;
  waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
  bool near(const Frame& o, int px) const {
    return std::abs(x - o.x) <= px && std::abs(y - o.y) <= px && std::abs(width - o.width) <= px &&
           std::abs(height - o.height) <= px;
  }
  long overlap(const Frame& o) const {
    const long w = std::min(x + width, o.x + o.width) - std::max(x, o.x);
    const long h = std::min(y + height, o.y + o.height) - std::max(y, o.y);
    return w > 0 && h > 0 ? w * h : 0;
  }
  bool holds_center_of(const Frame& o) const {
    const int cx = o.x + o.width / 2, cy = o.y + o.height / 2;
    return cx >= x && cx < x + width && cy >= y && cy < y + height;
  }
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.x << "," << f.y << " " << f.width << "x" << f.height;
}

const Frame LEFT{0, 0, 1280, 800};
const Frame RIGHT{1280, 0, 1280, 800};

// One client window the test started, found on the server by its unique title.
struct Client {
  std::string title;
  pid_t pid = -1;
  Window window = 0;
};

class EndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  bool with_manager() const { return GetParam(); }
  std::string variant() const { return with_manager() ? "openbox" : "bare"; }

  void SetUp() override {
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    for (int n = 300; n < 400 && display_.empty(); ++n) {
      if (!test_support::free_display(n)) continue;
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const std::string fd = std::to_string(fds[1]);
      Child x = spawn({"Xvfb", ":" + std::to_string(n), "-displayfd", fd, "-screen", "0", "2560x800x24", "-nolisten",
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
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);
    // Windows come and go while they are read (a manager's frames, closed clients): a read
    // of a window that is gone fails, it does not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_EQ(run({"xrandr", "--setmonitor", "left", "1280/340x800/210+0+0", "screen"}), 0);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"}), 0);
    if (with_manager()) {
      children_.push_back(spawn({"openbox", "--sm-disable"}).pid);
      ASSERT_TRUE(eventually([&] { return manager_running(); })) << "openbox did not start";
    }
    char pattern[] = "/tmp/velloran-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("VELLORAN_") || entry.starts_with("DISPLAY=")) continue;
      env_.emplace_back(entry);
    }
    env_.push_back("DISPLAY=" + display_);
    env_.push_back("VELLORAN_APPLICATION_SUPPORT=" + dir_.string());
    env_.push_back("VELLORAN_DISABLE_UPDATES=1");
  }

  void TearDown() override {
    if (agent_ > 0) {
      kill(agent_, SIGKILL);
      waitpid(agent_, nullptr, 0);
    }
    if (x_) XCloseDisplay(x_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    gpu_test::end_child(server_);
    if (saved_display_)
      setenv("DISPLAY", saved_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (HasFailure()) std::fprintf(stderr, "agent log:\n%s\n", text_of(dir_ / "agent.log").c_str());
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  bool manager_running() {
    Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                                 &data) == Success &&
              n == 1;
    if (data) XFree(data);
    return ok;
  }

  // ---- the program under test

  // `extra` adds to the environment, for this start only.
  void start_agent(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = env_;
    env.insert(env.end(), extra.begin(), extra.end());
    Child c = spawn({VELLORAN_BINARY}, &env, false, dir_ / "output.txt");
    ASSERT_GT(c.pid, 0);
    agent_ = c.pid;
    ASSERT_TRUE(eventually([&] { return send({"status"}).has_value() || !agent_running(); }, 60s))
        << "the agent never answered\n"
        << text_of(dir_ / "output.txt");
    ASSERT_TRUE(agent_running()) << text_of(dir_ / "output.txt");
  }
  bool agent_running() {
    if (agent_ <= 0) return false;
    int status = 0;
    if (waitpid(agent_, &status, WNOHANG) == agent_) {
      agent_ = -1;
      agent_status_ = status;
      return false;
    }
    return true;
  }
  // Signals the agent and waits for it to end; its exit status, none after a signal.
  std::optional<int> stop_agent(int sig) {
    kill(agent_, sig);
    eventually([&] { return !agent_running(); }, 60s);
    if (agent_running()) return std::nullopt;
    if (!WIFEXITED(agent_status_)) return std::nullopt;
    return WEXITSTATUS(agent_status_);
  }
  std::expected<std::string, std::string> send(std::vector<std::string> words) const {
    return velloran::control::send_to(dir_ / "control.sock", words);
  }
  std::optional<base::json::Json> debug() const {
    auto reply = send({"debug"});
    if (!reply) return std::nullopt;
    auto json = base::json::parse(*reply);
    if (!json) return std::nullopt;
    return std::move(*json);
  }

  // ---- clients

  Client open_client(const std::string& kind, const std::string& title, const std::string& geometry,
                     std::vector<std::string> extra = {}) {
    Client c{title};
    std::vector<std::string> argv;
    if (kind == "xterm") {
      argv = {"xterm", "-T", title, "-geometry", geometry};
    } else if (kind == "xclock" || kind == "xeyes") {
      argv = {kind, "-geometry", geometry, "-title", title};
    } else {
      argv = {X11_TEST_CLIENT, "--title", title, "--geometry", geometry};
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    c.pid = spawn(argv).pid;
    children_.push_back(c.pid);
    eventually([&] {
      c.window = find_titled(title);
      return c.window != 0;
    });
    return c;
  }
  void close_client(Client& c) {
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
    std::erase(children_, c.pid);
    c.pid = -1;
  }

  std::optional<std::string> title_of(Window w) {
    XTextProperty p{};
    if (!XGetWMName(x_, w, &p) || p.value == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<char*>(p.value), p.nitems);
    XFree(p.value);
    return out;
  }
  // The client window with the title: a child of the root or of a manager's frame.
  Window find_titled(const std::string& title) {
    std::function<Window(Window, int)> walk = [&](Window w, int depth) -> Window {
      Window root, parent;
      Window* kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x_, w, &root, &parent, &kids, &n)) return 0;
      Window found = 0;
      for (unsigned int i = 0; i < n && !found; ++i) {
        if (title_of(kids[i]) == title)
          found = kids[i];
        else if (depth < 3)
          found = walk(kids[i], depth + 1);
      }
      if (kids) XFree(kids);
      return found;
    };
    return walk(DefaultRootWindow(x_), 0);
  }

  // ---- what the server says

  std::array<long, 4> extents(Window w) {
    std::array<long, 4> out{0, 0, 0, 0};
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, w, XInternAtom(x_, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        n == 4)
      for (std::size_t i = 0; i < 4; ++i) out[i] = reinterpret_cast<long*>(data)[i];
    if (data) XFree(data);
    return out;
  }
  // The window's outer frame on the root, the manager's frame included.
  Frame frame(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x_, w, &a)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
    const auto [l, r, t, b] = extents(w);
    return Frame{static_cast<int>(x - l - a.border_width), static_cast<int>(y - t - a.border_width),
                 static_cast<int>(a.width + l + r + 2 * a.border_width),
                 static_cast<int>(a.height + t + b + 2 * a.border_width)};
  }
  bool iconic(Window w) {
    const Atom state = XInternAtom(x_, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool out = XGetWindowProperty(x_, w, state, 0, 2, False, state, &type, &format, &n, &after, &data) == Success &&
               n >= 1 && format == 32 && reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return out;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
  }
  std::vector<Frame> monitors() {
    std::vector<Frame> out{LEFT};
    if (right_present_) out.push_back(RIGHT);
    return out;
  }
  // Shown: mapped, not iconic, its centre on a monitor.
  bool shown(Window w) {
    if (!viewable(w) || iconic(w)) return false;
    const Frame f = frame(w);
    const auto ms = monitors();
    return std::any_of(ms.begin(), ms.end(), [&](const Frame& m) { return m.holds_center_of(f); });
  }
  // The window holding the input focus is the window or inside it.
  bool focused(Window w) {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(x_, &f, &revert);
    for (int depth = 0; depth < 4 && f != 0 && f != PointerRoot; ++depth) {
      if (f == w) return true;
      Window root = 0, parent = 0;
      Window* kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x_, f, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      if (parent == root) return false;
      f = parent;
    }
    return false;
  }
  // The manager's frame around the window: its top-level ancestor.
  Window top_level(Window w) {
    for (int depth = 0; depth < 4; ++depth) {
      Window root = 0, parent = 0;
      Window* kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x_, w, &root, &parent, &kids, &n)) break;
      if (kids) XFree(kids);
      if (parent == root || parent == 0) break;
      w = parent;
    }
    return w;
  }
  // Hidden as a park hides it: iconic under a manager, else showing at most a sliver.
  bool hidden(Window w) {
    // Under a manager the frame's iconify animation has ended too: the frame is unmapped.
    if (with_manager()) {
      XWindowAttributes a{};
      return iconic(w) && !viewable(w) && XGetWindowAttributes(x_, top_level(w), &a) && a.map_state == IsUnmapped;
    }
    const Frame f = frame(w);
    const auto ms = monitors();
    return std::all_of(ms.begin(), ms.end(), [&](const Frame& m) {
      const int wx = std::min(f.x + f.width, m.x + m.width) - std::max(f.x, m.x);
      const int hy = std::min(f.y + f.height, m.y + m.height) - std::max(f.y, m.y);
      return wx < 2 || hy < 2;
    });
  }
  // The windows are tiled on the monitor: all shown inside it, apart, filling most of it.
  bool tiled_on(const std::vector<Client*>& clients, const Frame& monitor) {
    long area = 0;
    std::vector<Frame> frames;
    for (const Client* c : clients) {
      if (!shown(c->window)) return false;
      const Frame f = frame(c->window);
      if (f.x < monitor.x - 1 || f.y < monitor.y - 1 || f.x + f.width > monitor.x + monitor.width + 1 ||
          f.y + f.height > monitor.y + monitor.height + 1)
        return false;
      for (const Frame& g : frames)
        if (f.overlap(g) > 4L * std::max(f.width, f.height)) return false;
      frames.push_back(f);
      area += long{f.width} * f.height;
    }
    return area * 10 >= long{monitor.width} * monitor.height * 7;
  }

  // Every client window the engine holds, tiled or floating, by window number, with its
  // workspace; a window in two places is counted twice.
  std::map<long, std::vector<std::string>> held() {
    std::map<long, std::vector<std::string>> out;
    auto d = debug();
    if (!d) return out;
    auto name = [](const base::json::Json& ws) { return ws.is_string() ? ws.get<std::string>() : ws.dump(); };
    for (const auto& tile : (*d)["tiles"]) out[tile["window"]["window_id"].get<long>()].push_back(name(tile["workspace"]));
    for (const auto& f : (*d)["floating"]) out[f["window"]["window_id"].get<long>()].push_back(name(f["workspace"]));
    return out;
  }

  // What the engine holds on every workspace of 1 to `last`, seen as a user sees it: each
  // one switched to in turn (the debug reply lists the shown workspaces). Ends on workspace 1.
  std::map<long, std::vector<std::string>> held_everywhere(int last) {
    std::map<long, std::vector<std::string>> out;
    std::set<long> seen_on;
    for (int n = last; n >= 1; --n) {
      if (auto sent = send({"switch", std::to_string(n)}); !sent) {
        ADD_FAILURE() << "switch " << n << ": " << sent.error();
        return {};
      }
      std::map<long, std::vector<std::string>> now;
      const bool switched = eventually([&] {
        auto d = debug();
        if (!d) return false;
        for (const auto& w : (*d)["active_workspaces"])
          if (w.is_number() && w.get<int>() == n) {
            now = held();
            return true;
          }
        return false;
      });
      if (!switched) {
        ADD_FAILURE() << "workspace " << n << " never showed";
        return {};
      }
      for (const auto& [window, where] : now)
        for (const auto& w : where)
          if (w == std::to_string(n)) out[window].push_back(w);
    }
    return out;
  }

  std::string held_text(const std::map<long, std::vector<std::string>>& h) {
    std::string out;
    for (const auto& [window, where] : h) {
      out += std::to_string(window) + ":";
      for (const auto& w : where) out += " " + w;
      out += "\n";
    }
    return out;
  }

  void screenshot(const std::string& name) {
    fs::create_directories(SCREENSHOT_DIR);
    const fs::path file = fs::path(SCREENSHOT_DIR) / (name + "-" + variant() + ".png");
    EXPECT_EQ(run({"import", "-display", display_, "-window", "root", file.string()}), 0) << file;
  }

  // A shortcut typed on the keyboard, as a user types it.
  void type(const std::string& keys) { ASSERT_EQ(run({"xdotool", "key", keys}), 0) << keys; }
  // The program's own window with the title, mapped.
  Window own_window(const std::string& title) {
    const Window w = find_titled(title);
    return w != 0 && viewable(w) ? w : 0;
  }
  // A second start of the program with the arguments; its exit status.
  std::optional<int> second_start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELLORAN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = spawn(argv, &env_, false, dir_ / "second.txt");
    if (c.pid <= 0) return std::nullopt;
    int status = 0;
    const bool ended = eventually([&] { return waitpid(c.pid, &status, WNOHANG) == c.pid; }, 60s);
    if (!ended) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, nullptr, 0);
      return std::nullopt;
    }
    return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
  }

  // What the window's area shows on the root, as a hash; none while it is all one colour.
  // `top` keeps to the upper half, clear of the HUD at the bottom of the monitor.
  std::optional<std::size_t> picture(Window w, bool top = false) {
    Frame f = frame(w);
    if (top) f.height /= 2;
    const int x = std::max(f.x, 0), y = std::max(f.y, 0);
    const int width = std::min(f.x + f.width, 2560) - x, height = std::min(f.y + f.height, 800) - y;
    if (width <= 0 || height <= 0) return std::nullopt;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const std::string_view bytes(image->data, std::size_t(image->bytes_per_line) * std::size_t(image->height));
    const bool plain = std::all_of(bytes.begin(), bytes.end(), [&](char b) { return b == bytes[0]; });
    const std::size_t hash = std::hash<std::string_view>{}(bytes);
    XDestroyImage(image);
    if (plain) return std::nullopt;
    return hash;
  }
  // The window's area on the root is mostly dark, as the settings window's own colours are
  // (an undrawn window shows whatever lay there, here the tiles' light ones).
  bool drawn_dark(Window w) {
    const Frame f = frame(w);
    const int x = std::max(f.x, 0), y = std::max(f.y, 0);
    const int width = std::min(f.x + f.width, 2560) - x, height = std::min(f.y + f.height, 800) - y;
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    long dark = 0, all = 0;
    for (int row = 0; row < height; row += 8)
      for (int col = 0; col < width; col += 8, ++all)
        if ((XGetPixel(image, col, row) & 0xff) < 0x60) ++dark;
    XDestroyImage(image);
    return dark * 10 >= all * 7;
  }
  // Photographs the root once the window shows something other than `before` and holds
  // still; what it showed.
  std::optional<std::size_t> screenshot_when_drawn(Window w, const std::string& name,
                                                   std::optional<std::size_t> before = std::nullopt, bool top = false) {
    // Still over a run of reads: a sanitized renderer may show one frame of an animation
    // for longer than a read takes.
    std::optional<std::size_t> last;
    int same = 0;
    const bool drawn = eventually([&] {
      auto now = picture(w, top);
      same = now && now == last && now != before ? same + 1 : 0;
      last = now;
      return same >= 15;
    });
    EXPECT_TRUE(drawn) << name << " was never drawn";
    screenshot(name);
    return last;
  }


  // Whether the window's _NET_WM_STATE holds the named state.
  bool has_state(Window w, const char* state) {
    const Atom wanted = XInternAtom(x_, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(x_, w, XInternAtom(x_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success &&
        format == 32)
      for (unsigned long k = 0; k < n; ++k) found = found || reinterpret_cast<Atom*>(data)[k] == wanted;
    if (data) XFree(data);
    return found;
  }
  // Asks for full screen as a client does: a _NET_WM_STATE message to the root.
  void request_full_screen(Window w, bool on) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = long(XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1;
    XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x_);
  }
  bool floating_in_engine(const Client& c) {
    auto d = debug();
    if (!d) return false;
    for (const auto& f : (*d)["floating"])
      if (f["window"]["window_id"].get<long>() == long(c.window)) return true;
    return false;
  }
  // Gives the tile the focus: a first step reaches some tile (nothing holds it at first without
  // a manager), then steps toward the tile until it has it.
  bool focus_tile(const Client& c, const std::vector<Client*>& tiles) {
    send({"focus", "right"});
    if (!eventually([&] { return std::any_of(tiles.begin(), tiles.end(), [&](Client* t) { return focused(t->window); }); }))
      return false;
    for (int step = 0; step < 8 && !focused(c.window); ++step) {
      Window now = 0;
      for (Client* t : tiles)
        if (focused(t->window)) now = t->window;
      const bool go_left = now != 0 && frame(c.window).x < frame(now).x;
      send({"focus", go_left ? "left" : "right"});
      eventually([&] { return !focused(now); }, 3s);
    }
    return eventually([&] { return focused(c.window); }, 5s);
  }

  // The first of the clients that the server stacks above the program's window `own` where
  // the two overlap, as "title at frame"; none while `own` lies above all it overlaps.
  std::optional<std::string> lies_over(Window own, const std::vector<Client*>& clients) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &kids, &n)) return "no stacking order";
    const std::vector<Window> order(kids, kids + n);  // bottom to top
    if (kids) XFree(kids);
    auto place = [&](Window w) {
      const auto it = std::find(order.begin(), order.end(), top_level(w));
      return it == order.end() ? -1L : long(it - order.begin());
    };
    const long mine = place(own);
    if (mine < 0) return "the window is not stacked";
    const Frame f = frame(own);
    for (const Client* c : clients) {
      if (!viewable(c->window)) continue;
      const Frame g = frame(c->window);
      if (place(c->window) > mine && g.overlap(f) > 0) {
        std::ostringstream out;
        out << c->title << " at " << g << " over " << f;
        return out.str();
      }
    }
    return std::nullopt;
  }
  // Nothing lies over `own`, over a run of reads (what a raise puts over it for a moment counts).
  bool stays_uncovered(Window own, const std::vector<Client*>& clients, std::string& seen) {
    int still = 0;
    return eventually([&] {
      auto over = lies_over(own, clients);
      if (over) seen = *over;
      still = over ? 0 : still + 1;
      return still >= 15;
    });
  }
  // Raises the client's window over everything, as its own program or a pager would.
  void raise_client(const Client& c) {
    if (with_manager()) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = c.window;
      e.xclient.message_type = XInternAtom(x_, "_NET_RESTACK_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;
      e.xclient.data.l[2] = Above;
      XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XRaiseWindow(x_, c.window);
    }
    XSync(x_, False);
  }
  // The workspace is among those the engine shows.
  bool showing(int n) {
    auto d = debug();
    if (!d) return false;
    for (const auto& w : (*d)["active_workspaces"])
      if (w.is_number() && w.get<int>() == n) return true;
    return false;
  }
  static bool within(const Frame& f, const Frame& m) {
    return f.x >= m.x && f.y >= m.y && f.x + f.width <= m.x + m.width && f.y + f.height <= m.y + m.height;
  }
  // A HUD panel shown and drawn with its centre on the monitor; none while there is none.
  Window shown_hud(const Frame& monitor) {
    for (const char* title : {"Velloran HUD", "Velloran HUD 2", "Velloran HUD 3", "Velloran HUD 4"})
      if (const Window w = own_window(title); w != 0 && monitor.holds_center_of(frame(w)) && picture(w)) return w;
    return 0;
  }
  // Every HUD panel shown lies inside a monitor there is.
  bool huds_inside_monitors() {
    const auto ms = monitors();
    for (const char* title : {"Velloran HUD", "Velloran HUD 2", "Velloran HUD 3", "Velloran HUD 4"})
      if (const Window w = own_window(title);
          w != 0 && std::none_of(ms.begin(), ms.end(), [&](const Frame& m) { return within(frame(w), m); }))
        return false;
    return true;
  }
  // The root's pixels over the frame, row by row.
  std::vector<unsigned long> pixels(const Frame& f) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), f.x, f.y, unsigned(f.width), unsigned(f.height), AllPlanes,
                              ZPixmap);
    if (!image) return out;
    for (int row = 0; row < f.height; ++row)
      for (int col = 0; col < f.width; ++col) out.push_back(XGetPixel(image, col, row));
    XDestroyImage(image);
    return out;
  }
  // What the HUD draws over `beneath` (the same place once it has gone): the span its capsule
  // takes across it, and where its brightest marks lie in it. The number of the workspace it
  // marks as shown is drawn at full strength, the others dimmed.
  struct Marks {
    int left = 0, right = 0;  // what differs from beneath
    int first = 0, last = 0;  // the bright marks among it
  };
  static std::optional<Marks> hud_marks(const Frame& f, const std::vector<unsigned long>& shown,
                                        const std::vector<unsigned long>& beneath) {
    if (shown.size() != std::size_t(f.width) * std::size_t(f.height) || beneath.size() != shown.size()) return std::nullopt;
    Marks m{f.width, -1, f.width, -1};
    for (int row = 0; row < f.height; ++row)
      for (int col = 0; col < f.width; ++col) {
        const unsigned long p = shown[std::size_t(row) * std::size_t(f.width) + std::size_t(col)];
        if (p == beneath[std::size_t(row) * std::size_t(f.width) + std::size_t(col)]) continue;
        m.left = std::min(m.left, col);
        m.right = std::max(m.right, col);
        if ((p & 0xff) >= 0xe8 && ((p >> 8) & 0xff) >= 0xe8 && ((p >> 16) & 0xff) >= 0xe8) {
          m.first = std::min(m.first, col);
          m.last = std::max(m.last, col);
        }
      }
    if (m.last < 0) return std::nullopt;
    return Marks{f.x + m.left, f.x + m.right, f.x + m.first, f.x + m.last};
  }

  void write_config(const std::string& text) {
    std::ofstream(dir_ / "config.toml") << text;
  }

  std::string display_;
  std::optional<std::string> saved_display_;
  pid_t server_ = -1;
  pid_t agent_ = -1;
  int agent_status_ = 0;
  bool right_present_ = true;
  std::vector<pid_t> children_;
  std::vector<std::string> env_;
  fs::path dir_;
  Display* x_ = nullptr;
};

TEST_P(EndToEnd, ASessionIsTiledSwitchedChangedAndRestored) {
  write_config("version = 1\n\n[[rules]]\nbundle_id = \"Routed\"\naction = \"route\"\nworkspace = 3\n");
  // Windows already open before the program starts, all on the left monitor.
  Client term1 = open_client("xterm", "e2e term one", "80x24+40+40");
  Client term2 = open_client("xterm", "e2e term two", "80x24+300+300");
  Client clock = open_client("xclock", "e2e clock", "200x200+600+100");
  Client notes = open_client("client", "e2e notes", "300x200+700+400", {"--class", "notes,Notes"});
  for (Client* c : {&term1, &term2, &clock, &notes}) ASSERT_NE(c->window, 0u) << c->title;
  std::vector<Client*> first{&term1, &term2, &clock, &notes};

  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(first, LEFT); }, 60s)) << "the open windows were never tiled";
  // The program's own windows (its tour, its HUD) are never tiles.
  for (const auto& [window, where] : held()) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](Client* c) { return long(c->window) == window; }));
  }
  screenshot("e2e-first-tiling");
  std::map<Client*, Frame> tiled;
  for (Client* c : first) tiled[c] = frame(c->window);

  // A hidden workspace's windows are parked; shown again they are back within a pixel.
  ASSERT_EQ(send({"switch", "2"}), "switch to workspace 2 queued");
  EXPECT_TRUE(eventually([&] { return std::all_of(first.begin(), first.end(), [&](Client* c) { return hidden(c->window); }); }))
      << "switching away did not hide the windows";
  screenshot("e2e-after-switch");
  ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
  EXPECT_TRUE(eventually([&] {
    return std::all_of(first.begin(), first.end(),
                       [&](Client* c) { return shown(c->window) && frame(c->window).near(tiled[c], 1); });
  })) << "the windows did not come back to their tiles";

  // A new window gets a tile at once; closing it gives its room back.
  Client eyes = open_client("xeyes", "e2e eyes", "150x100+900+500");
  ASSERT_NE(eyes.window, 0u);
  std::vector<Client*> five = first;
  five.push_back(&eyes);
  EXPECT_TRUE(eventually([&] { return tiled_on(five, LEFT); })) << "a new window got no tile";
  close_client(eyes);
  EXPECT_TRUE(eventually([&] { return tiled_on(first, LEFT); })) << "the rest did not re-tile";

  // A dialog and a fixed-size window float where they are, while a window opened with
  // them is tiled; a window of a routed app goes to its workspace, hidden here.
  Client dialog = open_client("client", "e2e dialog", "200x100+900+500",
                              {"--type", "dialog", "--transient-for", std::to_string(notes.window)});
  Client fixed = open_client("client", "e2e fixed", "240x160+200+500", {"--min", "240x160", "--max", "240x160"});
  Client routed = open_client("client", "e2e routed", "300x200+500+300", {"--class", "routed,Routed"});
  Client term3 = open_client("xterm", "e2e term three", "80x24+100+100");
  std::vector<Client*> with_third = first;
  with_third.push_back(&term3);
  EXPECT_TRUE(eventually([&] { return tiled_on(with_third, LEFT); })) << "the new terminal got no tile";
  EXPECT_TRUE(eventually([&] { return hidden(routed.window); })) << "the routed window stayed on the shown workspace";
  ASSERT_EQ(send({"switch", "3"}), "switch to workspace 3 queued");
  EXPECT_TRUE(eventually([&] {
    auto h = held();
    auto it = h.find(long(routed.window));
    return it != h.end() && it->second == std::vector<std::string>{"3"} && tiled_on({&routed}, LEFT);
  })) << "the routed window " << routed.window << " is not on workspace 3\n" << held_text(held());
  EXPECT_TRUE(eventually([&] {
    return std::all_of(with_third.begin(), with_third.end(), [&](Client* c) { return hidden(c->window); });
  })) << "workspace 1 stayed on screen";
  ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on(with_third, LEFT); }));
  for (Client* c : {&dialog, &fixed}) {
    SCOPED_TRACE(c->title);
    EXPECT_TRUE(eventually([&] { return shown(c->window); }));
    const Frame f = frame(c->window);
    const auto [l, r, t, b] = extents(c->window);
    EXPECT_EQ(f.width - l - r, c == &dialog ? 200 : 240);
  }

  // The right monitor goes: its workspace's windows come over or park, none is lost; it
  // comes back.
  Client far = open_client("client", "e2e far", "300x200+1500+100", {"--class", "far,Far"});
  ASSERT_NE(far.window, 0u);
  EXPECT_TRUE(eventually([&] { return tiled_on({&far}, RIGHT); })) << "the right monitor's window got no tile";
  ASSERT_EQ(run({"xrandr", "--delmonitor", "right"}), 0);
  right_present_ = false;
  EXPECT_TRUE(eventually([&] { return shown(far.window) || hidden(far.window); })) << frame(far.window);
  EXPECT_TRUE(LEFT.holds_center_of(frame(far.window)) || hidden(far.window)) << frame(far.window);
  ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"}), 0);
  right_present_ = true;
  std::vector<Client*> all{&term1, &term2, &clock, &notes, &dialog, &fixed, &routed, &term3, &far};
  EXPECT_TRUE(eventually([&] { return std::all_of(all.begin(), all.end(), [&](Client* c) { return shown(c->window) || hidden(c->window); }); }));
  // Every window but the dialog, which is never managed, is on exactly one workspace.
  const auto everywhere = held_everywhere(10);
  for (Client* c : all) {
    SCOPED_TRACE(c->title);
    auto it = everywhere.find(long(c->window));
    EXPECT_EQ(it == everywhere.end() ? 0u : it->second.size(), c == &dialog ? 0u : 1u) << held_text(everywhere);
  }

  // Quitting restores every window to a visible frame.
  EXPECT_EQ(stop_agent(SIGTERM), 0);
  for (Client* c : all) {
    SCOPED_TRACE(c->title);
    EXPECT_TRUE(eventually([&] { return shown(c->window); }, 5s)) << frame(c->window);
  }
}

TEST_P(EndToEnd, AfterKillNineARestartRecoversTheParkedWindows) {
  Client a = open_client("xterm", "e2e kept one", "80x24+40+40");
  Client b = open_client("client", "e2e kept two", "300x200+600+300");
  ASSERT_NE(a.window, 0u);
  ASSERT_NE(b.window, 0u);
  std::vector<Client*> both{&a, &b};
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(both, LEFT); }, 60s));
  ASSERT_EQ(send({"switch", "2"}), "switch to workspace 2 queued");
  ASSERT_TRUE(eventually([&] { return hidden(a.window) && hidden(b.window); }));
  EXPECT_EQ(stop_agent(SIGKILL), std::nullopt);
  // Stranded where the park left them until a new start finds them.
  EXPECT_TRUE(hidden(a.window) && hidden(b.window));

  start_agent();
  // Each window is back on screen, or still parked while the resumed state shows another
  // workspace than theirs; switching to theirs brings them back.
  auto shows_one = [&] {
    auto d = debug();
    if (!d) return true;
    for (const auto& w : (*d)["active_workspaces"])
      if (w.is_number() && w.get<int>() == 1) return true;
    return false;
  };
  EXPECT_TRUE(eventually([&] {
    return std::all_of(both.begin(), both.end(),
                       [&](Client* c) { return shown(c->window) || (hidden(c->window) && !shows_one()); });
  }, 60s));
  ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on(both, LEFT); })) << frame(a.window) << " " << frame(b.window);
  EXPECT_EQ(stop_agent(SIGTERM), 0);
  for (Client* c : both) EXPECT_TRUE(eventually([&] { return shown(c->window); }, 5s)) << c->title;
}

// The program killed at a point of a switch it chooses (after a restore, a park, a state
// write), then started again on the same data: every window is on exactly one workspace,
// shown when that workspace is, and no re-park goes round in circles.
TEST_P(EndToEnd, AKillAtAnyStepOfASwitchLeavesEveryWindowReachable) {
  Client a = open_client("client", "e2e crash one", "300x200+40+40");
  Client b = open_client("client", "e2e crash two", "300x200+400+300");
  Client away = open_client("client", "e2e crash away", "300x200+700+100");
  std::vector<Client*> all{&a, &b, &away};
  for (Client* c : all) ASSERT_NE(c->window, 0u) << c->title;
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(all, LEFT); }, 60s));
  // The window to move has the focus, as the program reads it.
  ASSERT_TRUE(eventually([&] {
    run({"xdotool", "windowfocus", std::to_string(away.window)});
    auto d = debug();
    return d && (*d)["focused"].is_object() && (*d)["focused"]["window_id"].get<long>() == long(away.window);
  }));
  ASSERT_TRUE(send({"move", "2"}).has_value());
  ASSERT_TRUE(eventually([&] { return hidden(away.window) && tiled_on({&a, &b}, LEFT); }));
  // The move is on screen before it is written: killed before that, the restart rightly puts
  // the window back on workspace 1.
  ASSERT_TRUE(eventually([&] {
    auto state = base::json::parse(text_of(dir_ / "workspace-state.json"));
    if (!state || !state->contains("slots") || (*state)["slots"].size() < 2) return false;
    for (const auto& slot : (*state)["slots"][1]) {
      const auto* binding = base::json::find(slot, "binding");
      const auto* id = binding ? base::json::find(*binding, "window_id") : nullptr;
      if (id && id->is_number() && id->get<long>() == long(away.window)) return true;
    }
    return false;
  })) << text_of(dir_ / "workspace-state.json");
  EXPECT_EQ(stop_agent(SIGKILL), std::nullopt);

  // Where each window belongs, as the engine held it before the first kill.
  const std::map<Window, int> home{{a.window, 1}, {b.window, 1}, {away.window, 2}};
  auto escalations = [&] {
    const std::string log = text_of(dir_ / "agent.log");
    std::size_t n = 0;
    for (std::size_t at = log.find("re-park escalation"); at != std::string::npos;
         at = log.find("re-park escalation", at + 1))
      ++n;
    return n;
  };
  // What the server says of each window, for a failure's message.
  auto states = [&] {
    std::string out;
    for (Client* w : all) {
      XWindowAttributes top{};
      XGetWindowAttributes(x_, top_level(w->window), &top);
      out += fmt::format("{} {}: {} {},{} {}x{}{}{}{}\n", w->title, w->window, iconic(w->window) ? "iconic" : "normal",
                         frame(w->window).x, frame(w->window).y, frame(w->window).width, frame(w->window).height,
                         viewable(w->window) ? " viewable" : "", top.map_state == IsViewable ? " framed" : "",
                         shown(w->window) ? " shown" : hidden(w->window) ? " hidden" : "");
    }
    return out;
  };
  auto active = [&](int n) {
    auto d = debug();
    if (!d) return false;
    for (const auto& w : (*d)["active_workspaces"])
      if (w.is_number() && w.get<int>() == n) return true;
    return false;
  };
  struct Case {
    const char* mark;
    int nth;
    int to;  // the workspace the killed switch goes to
  };
  // The hide and show requests are the manager's; a bare server's parks are moves.
  auto reached = [&](const Case& c) { return with_manager() || !std::string_view(c.mark).starts_with("x11:"); };
  const Case cases[] = {
      {"x11: show requested", 1, 2},
      {"restore: written", 1, 2},
      {"x11: hide requested", 1, 2},
      {"switch: reveal confirmed", 1, 2},
      {"parked-window state: written", 1, 2},
      {"park: written", 1, 2},
      {"park: written", 2, 2},
      {"workspace state: written", 1, 2},
      {"restore: written", 2, 1},
      {"switch: laid out", 1, 1},
      {"x11: hide requested", 1, 1},
      {"switch: parked", 1, 1},
      {"park: written", 1, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (!reached(c)) continue;
    SCOPED_TRACE(fmt::format("killed at {} #{} of a switch to {}", c.mark, c.nth, c.to));
    start_agent({fmt::format("VELLORAN_KILL_AT={} {}", c.nth, c.mark), "VELLORAN_KILL_FROM=switch: start, windows"});
    // The start's own passes settle first: the switch starts from workspace 1 or 2 shown whole.
    ASSERT_TRUE(eventually([&] {
      const int shown_now = active(1) ? 1 : 2;
      return std::all_of(all.begin(), all.end(), [&](Client* w) {
        return home.at(w->window) == shown_now ? shown(w->window) : hidden(w->window);
      });
    })) << (agent_running() ? "running" : "ended") << "\n" << states() << held_text(held());
    ASSERT_FALSE(active(c.to));
    send({"switch", std::to_string(c.to)});
    EXPECT_TRUE(eventually([&] { return !agent_running(); })) << "the kill point was never reached";
    if (agent_running()) stop_agent(SIGKILL);

    const std::size_t before = escalations();
    start_agent();
    // Each workspace in turn: its windows shown and held by it alone, every other one hidden.
    // The last one shown is the one the next case switches away from.
    std::size_t next = i + 1;
    while (next < std::size(cases) && !reached(cases[next])) ++next;
    const int last = next < std::size(cases) ? 3 - cases[next].to : 1;
    for (int n : {3 - last, last}) {
      ASSERT_EQ(send({"switch", std::to_string(n)}), fmt::format("switch to workspace {} queued", n));
      EXPECT_TRUE(eventually([&] {
        if (!active(n)) return false;
        const auto h = held();
        return std::all_of(all.begin(), all.end(), [&](Client* w) {
          // The reply lists the shown workspaces' windows.
          auto it = h.find(long(w->window));
          const auto where = it == h.end() ? std::vector<std::string>{} : it->second;
          if (home.at(w->window) != n) return where.empty() && hidden(w->window);
          return where == std::vector<std::string>{std::to_string(n)} && shown(w->window);
        });
      })) << "on workspace " << n << "\n" << held_text(held()) << states();
    }
    EXPECT_LE(escalations() - before, 1u) << text_of(dir_ / "agent.log");
    EXPECT_EQ(stop_agent(SIGKILL), std::nullopt);
    if (HasFailure()) break;
  }
  start_agent();
  EXPECT_EQ(stop_agent(SIGTERM), 0);
  for (Client* c : all) EXPECT_TRUE(eventually([&] { return shown(c->window); }, 5s)) << c->title;
}

TEST_P(EndToEnd, FocusSwapAndFloatThroughTheControlSocket) {
  Client a = open_client("xterm", "e2e left", "80x24+40+40");
  Client b = open_client("xterm", "e2e right", "80x24+600+300");
  ASSERT_NE(a.window, 0u);
  ASSERT_NE(b.window, 0u);
  std::vector<Client*> both{&a, &b};
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(both, LEFT); }, 60s));
  // The tiles stand side by side; which client got which side is the layout's choice.
  Client* left = frame(a.window).x < frame(b.window).x ? &a : &b;
  Client* right = left == &a ? &b : &a;
  const Frame left_tile = frame(left->window), right_tile = frame(right->window);

  // Without a manager nothing holds the focus at first: the first step gives it to a tile.
  ASSERT_EQ(send({"focus", "right"}), "focus queued");
  EXPECT_TRUE(eventually([&] { return focused(left->window) || focused(right->window); })) << "no tile got the focus";
  ASSERT_EQ(send({"focus", "left"}), "focus queued");
  EXPECT_TRUE(eventually([&] { return focused(left->window); })) << "focus left";
  ASSERT_EQ(send({"focus", "right"}), "focus queued");
  EXPECT_TRUE(eventually([&] { return focused(right->window); })) << "focus right";

  // The focused window trades places with its neighbour.
  ASSERT_EQ(send({"move-direction", "left"}), "directional move queued");
  EXPECT_TRUE(eventually([&] {
    return frame(right->window).near(left_tile, 1) && frame(left->window).near(right_tile, 1);
  })) << frame(left->window) << " " << frame(right->window);

  // Floated, it leaves the layout and the other window takes the whole monitor; tiled again,
  // the two share it.
  ASSERT_TRUE(send({"float"}).has_value());
  EXPECT_TRUE(eventually([&] { return tiled_on({left}, LEFT); })) << frame(left->window);
  EXPECT_TRUE(eventually([&] {
    auto d = debug();
    if (!d) return false;
    for (const auto& f : (*d)["floating"])
      if (f["window"]["window_id"].get<long>() == long(right->window)) return true;
    return false;
  })) << send({"debug"}).value_or("");
  EXPECT_TRUE(shown(right->window));
  ASSERT_TRUE(send({"float"}).has_value());
  EXPECT_TRUE(eventually([&] { return tiled_on(both, LEFT); }));
  EXPECT_EQ(stop_agent(SIGTERM), 0);
}

// What a user reaches besides the control socket: the global shortcuts typed on the
// keyboard, the scratchpad, a deep link given to a second start, the interface's windows
// over the real clients, the journal, and Ctrl-C.
TEST_P(EndToEnd, ShortcutsScratchpadLinksAndTheInterface) {
  write_config("version = 1\n\n[labs]\nscratchpad = true\nactivity = true\n");
  Client term = open_client("xterm", "e2e keys term", "80x24+40+40");
  Client notes = open_client("client", "e2e keys notes", "300x200+600+300", {"--class", "notes,Notes", "--icon", "32x32"});
  // Without an icon of its own: the HUD draws its monogram.
  Client plain = open_client("client", "e2e keys plain", "300x200+700+100", {"--class", "plain,Plain"});
  std::vector<Client*> three{&term, &notes, &plain};
  for (Client* c : three) ASSERT_NE(c->window, 0u) << c->title;
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(three, LEFT); }, 60s)) << "the open windows were never tiled";
  std::map<Client*, Frame> tiled;
  for (Client* c : three) tiled[c] = frame(c->window);
  auto all = [&](const std::vector<Client*>& cs, auto&& test) {
    return std::all_of(cs.begin(), cs.end(), [&](Client* c) { return test(c); });
  };
  auto on_workspace = [&](Client& c, const std::string& n) {
    auto h = held();
    auto it = h.find(long(c.window));
    return it != h.end() && it->second == std::vector<std::string>{n};
  };

  // The global shortcuts: option-2 shows workspace 2, and the HUD over it names what is
  // there; option-1 brings the tiles back.
  type("alt+2");
  EXPECT_TRUE(eventually([&] { return all(three, [&](Client* c) { return hidden(c->window); }); }))
      << "option-2 did not switch";
  type("alt+1");
  EXPECT_TRUE(eventually([&] {
    return all(three, [&](Client* c) { return shown(c->window) && frame(c->window).near(tiled[c], 1); });
  })) << "option-1 did not bring the tiles back";
  // The HUD of workspace 1 shows its three applications' icons, or their monograms.
  Window hud = 0;
  if (eventually([&] { return (hud = own_window("Velloran HUD")) != 0; }, 10s)) {
    screenshot_when_drawn(hud, "e2e-hud");
    EXPECT_FALSE(held().contains(long(hud))) << "the HUD is a tile";
  }

  // The focus goes to the leftmost tile: the first step gives some tile the focus (nothing
  // holds it at first without a manager), the next one left from there.
  auto focus_leftmost = [&](const std::vector<Client*>& cs) -> Client* {
    Client* left = *std::min_element(cs.begin(), cs.end(), [&](Client* a, Client* b) {
      return frame(a->window).x < frame(b->window).x;
    });
    EXPECT_EQ(send({"focus", "right"}), "focus queued");
    EXPECT_TRUE(eventually([&] { return std::any_of(cs.begin(), cs.end(), [&](Client* c) { return focused(c->window); }); }))
        << "no tile got the focus";
    EXPECT_EQ(send({"focus", "left"}), "focus queued");
    if (!eventually([&] { return focused(left->window); })) {
      ADD_FAILURE() << "the focus did not reach " << left->title;
      return nullptr;
    }
    return left;
  };

  // Option-shift-3 sends the focused window to workspace 3; the other two share the monitor.
  Client* focus = focus_leftmost(three);
  ASSERT_NE(focus, nullptr);
  std::vector<Client*> rest;
  for (Client* c : three)
    if (c != focus) rest.push_back(c);
  type("alt+shift+3");
  EXPECT_TRUE(eventually([&] { return hidden(focus->window) && tiled_on(rest, LEFT); }))
      << focus->title << " stayed, or the others did not re-tile";
  type("alt+3");
  EXPECT_TRUE(eventually([&] { return tiled_on({focus}, LEFT) && on_workspace(*focus, "3"); }))
      << "workspace 3 does not show the moved window\n" << held_text(held());
  type("alt+1");
  EXPECT_TRUE(eventually([&] { return tiled_on(rest, LEFT) && hidden(focus->window); }));

  // The scratchpad: option-shift-backslash stashes the focused window; a toggle summons it
  // floating in the middle of the monitor, the next hides it again; marked while shown, it
  // is an ordinary window again.
  Client* stashed = focus_leftmost(rest);
  ASSERT_NE(stashed, nullptr);
  Client* other = stashed == rest[0] ? rest[1] : rest[0];
  type("alt+shift+backslash");
  EXPECT_TRUE(eventually([&] { return hidden(stashed->window) && tiled_on({other}, LEFT); }))
      << stashed->title << " was not stashed";
  EXPECT_EQ(send({"scratchpad", "toggle"}), "scratchpad toggle queued");
  const auto centred = [&] {
    const Frame f = frame(stashed->window);
    // A manager's size steps may take a few pixels off the bottom.
    return shown(stashed->window) && std::abs(f.x + f.width / 2 - 640) <= 2 && std::abs(f.y + f.height / 2 - 400) <= 8 &&
           f.width < LEFT.width;
  };
  EXPECT_TRUE(eventually(centred)) << "the scratchpad window was not summoned: " << frame(stashed->window);
  EXPECT_TRUE(tiled_on({other}, LEFT)) << "the summoned window took a tile";
  type("alt+backslash");
  EXPECT_TRUE(eventually([&] { return hidden(stashed->window); })) << "the toggle did not hide it";
  type("alt+backslash");
  EXPECT_TRUE(eventually(centred)) << frame(stashed->window);
  EXPECT_TRUE(eventually([&] { return focused(stashed->window); }));
  type("alt+shift+backslash");
  EXPECT_TRUE(eventually([&] { return on_workspace(*stashed, "1"); })) << "released, it belongs to no workspace\n"
                                                                       << held_text(held());
  EXPECT_TRUE(shown(stashed->window));

  // A deep link given to a second start reaches the running program, which opens its
  // settings window there; the window is never a tile.
  EXPECT_EQ(second_start({"velloran://settings/workspaces"}), 0) << text_of(dir_ / "second.txt");
  Window settings = 0;
  EXPECT_TRUE(eventually([&] { return (settings = own_window("Velloran")) != 0; }, 60s)) << "no settings window";
  std::optional<std::size_t> pane;
  if (settings) {
    // The Workspaces pane names the two real monitors.
    pane = screenshot_when_drawn(settings, "e2e-settings-workspaces", std::nullopt, true);
    EXPECT_FALSE(held().contains(long(settings)));
  }
  for (Client* c : rest) EXPECT_TRUE(shown(c->window)) << c->title;
  EXPECT_EQ(second_start({"velloran://settings/rules"}), 0);
  if (settings) pane = screenshot_when_drawn(settings, "e2e-settings-rules", pane, true);
  EXPECT_EQ(second_start({"velloran://features/doctor"}), 0);
  if (settings) pane = screenshot_when_drawn(settings, "e2e-settings-doctor", pane, true);

  // The journal records the real arrangement when a user marks it wrong.
  const auto marked = send({"wrong"});
  ASSERT_TRUE(marked.has_value()) << marked.error();
  const fs::path journal = dir_ / "journal.jsonl";
  EXPECT_TRUE(eventually([&] {
    const std::string text = text_of(journal);
    return all(three, [&](Client* c) { return text.find(std::to_string(c->window)) != std::string::npos; });
  })) << text_of(journal);

  // Ctrl-C quits as SIGTERM does: every window back on screen, the stashed one too.
  type("alt+shift+backslash");
  EXPECT_EQ(stop_agent(SIGINT), 0);
  for (Client* c : three) {
    SCOPED_TRACE(c->title);
    EXPECT_TRUE(eventually([&] { return shown(c->window); }, 5s)) << frame(c->window);
  }
}

// Floating as a person floats: the floated tile leaves its neighbour seen, and the state it is
// left in is what the next window of the application gets.
TEST_P(EndToEnd, AFloatedTileLeavesItsNeighbourSeenAndTheMemoryFollowsIt) {
  Client term = open_client("xterm", "e2e float term", "80x24+40+40");
  Client clock = open_client("xclock", "e2e float clock", "200x200+600+100");
  ASSERT_NE(term.window, 0u);
  ASSERT_NE(clock.window, 0u);
  std::vector<Client*> both{&term, &clock};
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on(both, LEFT); }, 60s));
  const Frame tile = frame(term.window);

  // Floated, the terminal leaves its tile's room to the clock and no longer covers it.
  ASSERT_TRUE(focus_tile(term, both));
  ASSERT_TRUE(send({"float"}).has_value());
  EXPECT_TRUE(eventually([&] { return floating_in_engine(term) && tiled_on({&clock}, LEFT); }))
      << frame(term.window) << " " << frame(clock.window);
  EXPECT_TRUE(eventually([&] {
    const Frame f = frame(term.window);
    return shown(term.window) && long{f.width} * f.height * 10 <= long{tile.width} * tile.height * 7 &&
           tile.holds_center_of(f);
  })) << "floated at " << frame(term.window) << ", its tile was " << tile;
  const Frame clock_frame = frame(clock.window);
  EXPECT_LE(frame(term.window).overlap(clock_frame) * 2, long{clock_frame.width} * clock_frame.height)
      << frame(term.window) << " over " << clock_frame;
  screenshot("e2e-float-leaves-neighbour");

  // The memory took the floating state; after it is tiled again, a new terminal opened at once
  // tiles too, rather than floating where the first one floated.
  const fs::path memory = dir_ / "window-memory.json";
  EXPECT_TRUE(eventually([&] { return text_of(memory).find("\"floating\":true") != std::string::npos; }))
      << text_of(memory);
  ASSERT_TRUE(send({"float"}).has_value());
  EXPECT_TRUE(eventually([&] { return !floating_in_engine(term) && tiled_on(both, LEFT); }));
  Client second = open_client("xterm", "e2e float term two", "80x24+300+300");
  ASSERT_NE(second.window, 0u);
  std::vector<Client*> three{&term, &clock, &second};
  EXPECT_TRUE(eventually([&] { return tiled_on(three, LEFT) && !floating_in_engine(second); }))
      << frame(second.window) << "\n" << send({"debug"}).value_or("");
  EXPECT_TRUE(eventually([&] { return text_of(memory).find("\"floating\":true") == std::string::npos; }))
      << text_of(memory);
  EXPECT_EQ(stop_agent(SIGTERM), 0);
}

// Full screen, a monitor unplugged, a window too big for its share, a dialog, the parked
// windows and the settings window's drag area, each read from the server.
TEST_P(EndToEnd, FullScreenMonitorsMinimumsDialogsAndTheDragArea) {
  Client term = open_client("xterm", "e2e fs term", "80x24+40+40");
  Client clock = open_client("xclock", "e2e fs clock", "200x200+600+100");
  Client eyes = open_client("xeyes", "e2e fs eyes", "150x100+900+500");
  for (Client* c : {&term, &clock, &eyes}) ASSERT_NE(c->window, 0u) << c->title;
  std::vector<Client*> three{&term, &clock, &eyes};
  // The pointer on the left monitor, where the settings window is then made.
  run({"xdotool", "mousemove", "400", "300"});
  start_agent();
  // Tiled in full: the tiles cover all but the manager's frames of the monitor.
  auto filled = [&] {
    long area = 0;
    for (Client* c : three) area += long{frame(c->window).width} * frame(c->window).height;
    return tiled_on(three, LEFT) && area * 100 >= long{LEFT.width} * LEFT.height * 95;
  };
  ASSERT_TRUE(eventually(filled, 60s));
  std::map<Client*, Frame> tiles;
  for (Client* c : three) tiles[c] = frame(c->window);

  // Full screen is the monitor's frame; leaving it, the clock is back in its own tile.
  request_full_screen(clock.window, true);
  EXPECT_TRUE(eventually([&] { return frame(clock.window).near(LEFT, 1); })) << frame(clock.window);
  screenshot("e2e-full-screen");
  request_full_screen(clock.window, false);
  EXPECT_TRUE(eventually([&] {
    return std::all_of(three.begin(), three.end(), [&](Client* c) { return frame(c->window).near(tiles[c], 2); });
  })) << frame(term.window) << " " << frame(clock.window) << " " << frame(eyes.window) << ", the tiles were "
       << tiles[&term] << " " << tiles[&clock] << " " << tiles[&eyes];
  if (!with_manager()) {
    // A parked window that asks for full screen stays parked, and once shown again and asking
    // to leave it, it stays in its tile instead of going back to where it was parked.
    ASSERT_EQ(send({"switch", "2"}), "switch to workspace 2 queued");
    ASSERT_TRUE(eventually([&] { return hidden(clock.window); }));
    request_full_screen(clock.window, true);
    ASSERT_TRUE(eventually([&] { return has_state(clock.window, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(hidden(clock.window)) << frame(clock.window);
    ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
    ASSERT_TRUE(eventually([&] { return shown(clock.window); })) << frame(clock.window);
    request_full_screen(clock.window, false);
    ASSERT_TRUE(eventually([&] { return !has_state(clock.window, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(eventually([&] { return frame(clock.window).near(tiles[&clock], 2) && shown(clock.window); }))
        << frame(clock.window) << ", its tile was " << tiles[&clock];
  }
  // A window mapped in full screen covers its monitor from the start. (xterm's -fullscreen asks
  // only a manager that says it supports full screen, so a bare server never hears it.)
  Client whole = open_client("client", "e2e fs whole", "300x200+100+100", {"--fullscreen"});
  ASSERT_NE(whole.window, 0u);
  EXPECT_TRUE(eventually([&] { return frame(whole.window).near(LEFT, 1); })) << frame(whole.window);
  screenshot("e2e-full-screen-start");
  close_client(whole);
  // Back in their own tiles before the dialog opens: it is centred over its parent where the
  // parent stands then, and does not follow a retile that comes later.
  EXPECT_TRUE(eventually([&] {
    return std::all_of(three.begin(), three.end(), [&](Client* c) { return frame(c->window).near(tiles[c], 2); });
  })) << frame(term.window) << " " << frame(clock.window) << " " << frame(eyes.window);

  // A dialog without a position of its own opens centred over its parent.
  Client dialog = open_client("client", "e2e fs dialog", "240x120+0+0",
                              {"--type", "dialog", "--transient-for", std::to_string(term.window), "--no-position"});
  ASSERT_NE(dialog.window, 0u);
  EXPECT_TRUE(eventually([&] {
    const Frame d = frame(dialog.window), p = frame(term.window);
    return shown(dialog.window) && std::abs(d.x + d.width / 2 - (p.x + p.width / 2)) <= 24 &&
           std::abs(d.y + d.height / 2 - (p.y + p.height / 2)) <= 24;
  })) << frame(dialog.window) << " over " << frame(term.window);
  close_client(dialog);

  // A window whose minimum leaves the others no room floats (or, where the layout can stack the
  // others beside it, tiles), and they keep usable tiles.
  Client big = open_client("client", "e2e fs big", "1150x700+60+60", {"--min", "1150x700"});
  ASSERT_NE(big.window, 0u);
  std::vector<Client*> four{&term, &clock, &eyes, &big};
  EXPECT_TRUE(eventually([&] {
    if (!shown(big.window) || !(floating_in_engine(big) ? tiled_on(three, LEFT) : tiled_on(four, LEFT))) return false;
    return std::all_of(three.begin(), three.end(), [&](Client* c) {
      const Frame f = frame(c->window);
      return f.width >= 64 && f.height >= 64;
    });
  })) << frame(term.window) << " " << frame(clock.window) << " " << frame(eyes.window) << " " << frame(big.window);
  close_client(big);
  EXPECT_TRUE(eventually([&] { return tiled_on(three, LEFT); }));

  // Parked on a bare server, a window shows not one pixel.
  Client far = open_client("client", "e2e fs far", "300x200+1500+100", {"--class", "far,Far"});
  ASSERT_NE(far.window, 0u);
  EXPECT_TRUE(eventually([&] { return tiled_on({&far}, RIGHT); }));
  ASSERT_EQ(send({"switch", "2"}), "switch to workspace 2 queued");
  EXPECT_TRUE(eventually([&] { return std::all_of(three.begin(), three.end(), [&](Client* c) { return hidden(c->window); }); }));
  if (!with_manager()) {
    const Frame root{0, 0, 2560, 800};
    for (Client* c : three) EXPECT_EQ(frame(c->window).overlap(root), 0) << c->title << " at " << frame(c->window);
  }
  ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on(three, LEFT); }));

  // The right monitor goes just after it was switched (7 and back to 6), so its front record is
  // the newer one: the left one still shows workspace 1, and the right one's window is parked
  // for workspace 6, shown on the left when 6 is.
  EXPECT_TRUE(eventually([&] { return tiled_on({&far}, RIGHT); }));
  ASSERT_EQ(send({"switch", "7"}), "switch to workspace 7 queued");
  EXPECT_TRUE(eventually([&] { return hidden(far.window) && tiled_on(three, LEFT); })) << frame(far.window);
  ASSERT_EQ(send({"switch", "6"}), "switch to workspace 6 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on({&far}, RIGHT) && tiled_on(three, LEFT); })) << frame(far.window);
  ASSERT_EQ(run({"xrandr", "--delmonitor", "right"}), 0);
  right_present_ = false;
  // The right one's HUD, up since the switch, goes with it; the left one's stays on the left.
  EXPECT_TRUE(eventually([&] { return huds_inside_monitors(); })) << "a HUD stayed where the monitor went";
  auto shows = [&](int n) {
    auto d = debug();
    if (!d) return false;
    for (const auto& w : (*d)["active_workspaces"])
      if (w.is_number() && w.get<int>() == n) return true;
    return false;
  };
  EXPECT_TRUE(eventually([&] { return shows(1) && tiled_on(three, LEFT) && hidden(far.window); }))
      << send({"status"}).value_or("") << " " << frame(far.window);
  ASSERT_EQ(send({"switch", "6"}), "switch to workspace 6 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on({&far}, LEFT); })) << frame(far.window);
  ASSERT_EQ(send({"switch", "1"}), "switch to workspace 1 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on(three, LEFT); }));
  ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"}), 0);
  right_present_ = true;

  // The settings window opens inside one monitor (the pointer's when it was made); a press on
  // its drag area moves it, with or without a manager.
  EXPECT_EQ(second_start({"velloran://settings/general"}), 0) << text_of(dir_ / "second.txt");
  Window settings = 0;
  EXPECT_TRUE(eventually([&] { return (settings = own_window("Velloran")) != 0; }, 60s)) << "no settings window";
  if (settings) {
    screenshot_when_drawn(settings, "e2e-settings-inside-a-monitor", std::nullopt, true);
    const Frame before = frame(settings);
    auto inside = [&](const Frame& m) {
      return before.x >= m.x && before.y >= m.y && before.x + before.width <= m.x + m.width &&
             before.y + before.height <= m.y + m.height;
    };
    EXPECT_TRUE(inside(LEFT) || inside(RIGHT)) << "the settings window straddles the monitors at " << before;
    const int px = before.x + 60, py = before.y + 12;
    run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
    // No tile lies above any part of it.
    std::string seen;
    EXPECT_TRUE(stays_uncovered(settings, {&term, &clock, &eyes, &far}, seen)) << seen;
    run({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 8; ++step)
      run({"xdotool", "mousemove", std::to_string(px - 15 * step), std::to_string(py + 10 * step)});
    run({"xdotool", "mouseup", "1"});
    // It follows the pointer, less what the press took to count as a drag.
    EXPECT_TRUE(eventually([&] {
      const Frame now = frame(settings);
      return now.x <= before.x - 90 && now.x >= before.x - 125 && now.y >= before.y + 60 && now.y <= before.y + 85;
    })) << frame(settings) << " was " << before;
    screenshot("e2e-drag-after");
  }
  EXPECT_EQ(stop_agent(SIGTERM), 0);
}

// The settings window made on the right monitor: inside it, above the tiles, and above them
// again when a tile is raised; its drag area moves it there too; when its monitor goes it comes
// onto the one left, again above the tiles there.
TEST_P(EndToEnd, TheSettingsWindowStaysInsideAMonitorAndAboveTheTiles) {
  Client term = open_client("xterm", "e2e own term", "80x24+40+40");
  Client clock = open_client("xclock", "e2e own clock", "200x200+600+100");
  Client far = open_client("client", "e2e own far", "300x200+1500+100", {"--class", "far,Far"});
  Client wide = open_client("client", "e2e own wide", "300x200+1900+300", {"--class", "wide,Wide"});
  for (Client* c : {&term, &clock, &far, &wide}) ASSERT_NE(c->window, 0u) << c->title;
  const std::vector<Client*> all{&term, &clock, &far, &wide};
  run({"xdotool", "mousemove", "1900", "300"});
  start_agent();
  ASSERT_TRUE(eventually([&] { return tiled_on({&term, &clock}, LEFT) && tiled_on({&far, &wide}, RIGHT); }, 60s));

  EXPECT_EQ(second_start({"velloran://settings/general"}), 0) << text_of(dir_ / "second.txt");
  Window settings = 0;
  ASSERT_TRUE(eventually([&] { return (settings = own_window("Velloran")) != 0; }, 60s)) << "no settings window";
  EXPECT_TRUE(eventually([&] { return drawn_dark(settings); }, 60s)) << "the settings window was never drawn";
  screenshot_when_drawn(settings, "e2e-settings-on-the-right", std::nullopt, true);
  EXPECT_TRUE(within(frame(settings), RIGHT)) << frame(settings);
  std::string seen;
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;

  // A tile raised, by its program or by the engine's focus, goes back under it.
  raise_client(far);
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;
  ASSERT_EQ(send({"focus", "right"}), "focus queued");
  EXPECT_TRUE(eventually([&] { return focused(far.window) || focused(wide.window); })) << "no tile got the focus";
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;

  // The HUD a switch shows there lies inside the monitor and above the tiles as well.
  ASSERT_EQ(send({"switch", "7"}), "switch to workspace 7 queued");
  EXPECT_TRUE(eventually([&] { return hidden(far.window) && hidden(wide.window); }));
  ASSERT_EQ(send({"switch", "6"}), "switch to workspace 6 queued");
  EXPECT_TRUE(eventually([&] { return tiled_on({&far, &wide}, RIGHT); }));
  Window hud = 0;
  const bool hud_shown = eventually([&] {
    hud = 0;
    for (const char* title : {"Velloran HUD", "Velloran HUD 2"})
      if (const Window w = own_window(title); w != 0 && RIGHT.holds_center_of(frame(w))) hud = w;
    return hud != 0;
  });
  EXPECT_TRUE(hud_shown) << "no HUD on the right monitor";
  if (hud_shown) {
    EXPECT_TRUE(within(frame(hud), RIGHT)) << frame(hud);
    EXPECT_FALSE(lies_over(hud, all).has_value()) << lies_over(hud, all).value_or("");
  }
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;

  // Its drag area moves it on this monitor too.
  const Frame before = frame(settings);
  const int px = before.x + 60, py = before.y + 12;
  run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
  run({"xdotool", "mousedown", "1"});
  for (int step = 1; step <= 8; ++step)
    run({"xdotool", "mousemove", std::to_string(px - 15 * step), std::to_string(py + 10 * step)});
  run({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(eventually([&] {
    const Frame now = frame(settings);
    return now.x <= before.x - 90 && now.x >= before.x - 125 && now.y >= before.y + 60 && now.y <= before.y + 85;
  })) << frame(settings) << " was " << before;

  // Its monitor goes: it comes onto the left one, above the tiles there.
  run({"xdotool", "mousemove", "400", "300"});
  ASSERT_EQ(run({"xrandr", "--delmonitor", "right"}), 0);
  right_present_ = false;
  EXPECT_TRUE(eventually([&] { return huds_inside_monitors(); })) << "a HUD stayed where the monitor went";
  // The left one still shows its own workspace, though the focus was on the right one's.
  EXPECT_TRUE(eventually([&] { return showing(1) && tiled_on({&term, &clock}, LEFT); }))
      << send({"status"}).value_or("") << " " << frame(term.window);
  EXPECT_TRUE(eventually([&] { return within(frame(settings), LEFT); })) << frame(settings);
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;
  EXPECT_TRUE(eventually([&] { return drawn_dark(settings); })) << "nothing lies over it, yet it does not show";
  screenshot_when_drawn(settings, "e2e-settings-after-its-monitor-went", std::nullopt, true);

  // A HUD shown there now lies inside it, stays above the tiles when one is raised over it, and
  // marks workspace 1, the one the monitor shows, not the gone monitor's 6 (the two are listed,
  // 1 first). The pointer resting on it keeps it up.
  auto check_hud = [&](const Frame& monitor, const std::string& workspace, Client& tile, const std::string& shot,
                       bool first_marked) {
    ASSERT_EQ(send({"switch", workspace}), "switch to workspace " + workspace + " queued");
    Window hud = 0;
    EXPECT_TRUE(eventually([&] { return (hud = shown_hud(monitor)) != 0; })) << "no HUD on the monitor at " << monitor;
    if (!hud) return;
    const Frame f = frame(hud);
    EXPECT_TRUE(within(f, monitor)) << f << " on " << monitor;
    // A showing ends a second after it began unless the pointer is on it, which a slow
    // machine's pointer move may reach too late: the pointer goes where the HUD shows, and
    // the same switch shows it again under the resting pointer.
    run({"xdotool", "mousemove", std::to_string(f.x + f.width / 2), std::to_string(f.y + f.height / 2)});
    ASSERT_EQ(send({"switch", workspace}), "switch to workspace " + workspace + " queued");
    EXPECT_TRUE(eventually([&] { return shown_hud(monitor) == hud; })) << "the HUD did not show again where it was";
    raise_client(tile);
    std::string over;
    EXPECT_TRUE(stays_uncovered(hud, all, over)) << over;
    const auto shown = pixels(f);
    screenshot(shot);
    // The pointer leaves it: it fades and hides, and what lay beneath shows.
    run({"xdotool", "mousemove", std::to_string(monitor.x + 8), std::to_string(monitor.y + 8)});
    EXPECT_TRUE(eventually([&] { return !viewable(hud); })) << "the HUD stayed after the pointer left";
    // Gone at once where nothing blends it: the windows beneath repaint a frame later.
    std::optional<Marks> marks;
    EXPECT_TRUE(eventually([&] { return (marks = hud_marks(f, shown, pixels(f))).has_value(); }))
        << "the HUD marks nothing";
    if (marks && first_marked)
      EXPECT_LT(marks->last, (marks->left + marks->right) / 2)
          << "the HUD marks the second workspace listed: " << marks->first << ".." << marks->last << " in its capsule "
          << marks->left << ".." << marks->right;
  };
  check_hud(LEFT, "1", clock, "e2e-hud-after-its-monitor-went", true);

  ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"}), 0);
  right_present_ = true;
  EXPECT_TRUE(stays_uncovered(settings, all, seen)) << seen;
  // Back again, the right monitor shows 6 with its windows tiled on it again (not where the
  // manager put them while the monitor was gone), and its HUD stands there, above its tiles.
  EXPECT_TRUE(eventually([&] { return showing(6) && tiled_on({&far, &wide}, RIGHT); }))
      << send({"status"}).value_or("") << " " << frame(far.window) << " " << frame(wide.window);
  run({"xdotool", "mousemove", "1900", "300"});
  check_hud(RIGHT, "6", far, "e2e-hud-after-the-monitor-came-back", false);
  EXPECT_EQ(stop_agent(SIGTERM), 0);
}

// One client that maps 37 windows in one burst, two of them titled with 10 MiB, while the
// program runs: every window is taken in and shown, none left unmanaged, also when they map
// one by one while the client writes the huge titles again as they are read. So many tiles
// leave some one point wide in the display's far corner: wholly on screen, not parked.
TEST_P(EndToEnd, ABurstOfWindowsWithHugeTitlesIsManagedWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  // Under a manager the tiles squeezed into the far corner get a frame larger than their tile,
  // which would stand exactly where a parked window stands; mapped window by window they
  // mostly get there.
  const Case cases[] = {
      {"titles set before the map", {}},
      {"mapped one by one, titles written again while read", {"--map-each", "--retitle", "4"}},
  };
  constexpr std::size_t COUNT = 37;
  start_agent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra{"--windows", std::to_string(COUNT), "--big-titles", "2"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    Client burst = open_client("client", std::string("e2e burst ") + c.name, "200x150+20+20", extra);
    ASSERT_NE(burst.window, 0u);
    // The client's windows the engine holds and the server shows on a monitor.
    std::string unseen;
    auto mine = [&] {
      std::size_t n = 0;
      unseen.clear();
      auto d = debug();
      if (!d) return n;
      for (const char* list : {"tiles", "floating"})
        for (const auto& w : (*d)[list]) {
          if (w["window"]["app"]["pid"].get<long>() != burst.pid) continue;
          const Window id = Window(w["window"]["window_id"].get<long>());
          if (shown(id)) ++n;
          else unseen += fmt::format(" {} at {},{} {}x{}", id, frame(id).x, frame(id).y, frame(id).width, frame(id).height);
        }
      return n;
    };
    std::size_t held_now = 0;
    // A manager takes 37 windows with huge titles in at its own pace.
    EXPECT_TRUE(eventually([&] { return (held_now = mine()) == COUNT; }, 60s))
        << held_now << " of " << COUNT << " windows held and shown; held, not shown:" << unseen << "\n"
        << text_of(dir_ / "agent.log");
    close_client(burst);
    EXPECT_TRUE(eventually([&] { return mine() == 0; }));
  }
  EXPECT_EQ(stop_agent(SIGTERM), 0);
}

// 200 random steps over 12 clients (opens, closes, switches, moves, titles, monitors, floats
// and full screen); afterwards every window is on screen or parked on a workspace, none lost
// or held twice, each workspace's tiles seen and apart, and the agent's memory has not grown. Long: it runs
// as its own case (`ctest -L case -R Soak`), not in the sharded run.
TEST_P(EndToEnd, Soak) {
  // Another sequence of steps for a longer try by hand: VELLORAN_SOAK_SEED.
  const char* seed = std::getenv("VELLORAN_SOAK_SEED");
  std::mt19937 random(seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 102u);
  // The steps taken, by kind, as the switch below numbers them; a pick that could do nothing
  // (an open at 12 clients, a close at 2) is not counted.
  std::array<int, 8> taken{};
  std::vector<std::unique_ptr<Client>> clients;
  int serial = 0;
  auto open_one = [&] {
    const std::string title = "soak " + std::to_string(serial++);
    const int x = 40 + int(random() % 1100), y = 40 + int(random() % 500);
    clients.push_back(std::make_unique<Client>(
        open_client("client", title, "300x200+" + std::to_string(x) + "+" + std::to_string(y))));
  };
  for (int i = 0; i < 6; ++i) open_one();
  // A sanitized agent holds freed memory back for its checks; the growth asked about is the
  // program's own.
  std::string asan = "ASAN_OPTIONS=quarantine_size_mb=0";
  for (auto it = env_.begin(); it != env_.end(); ++it)
    if (it->starts_with("ASAN_OPTIONS=")) {
      asan = *it + ":quarantine_size_mb=0";
      env_.erase(it);
      break;
    }
  env_.push_back(asan);
  start_agent();
  // The agent's resident size now (VmRSS) or at its peak so far (VmHWM), in kB.
  auto rss = [&](std::string_view key = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(agent_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0L;
  };
  // Settled: the engine holds every window it shows. Windows opened while commands kept
  // arriving are adopted once it gets a quiet cycle, by the workspace shown then.
  auto settled = [&] {
    const auto h = held();
    return std::all_of(clients.begin(), clients.end(),
                       [&](const auto& c) { return hidden(c->window) || h.contains(long(c->window)); });
  };
  long baseline = 0;
  std::set<Window> full;  // the clients asked into full screen
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE(step);
    const long pick = random() % 8;
    if ((pick != 0 || clients.size() < 12) && (pick != 1 || clients.size() > 2)) ++taken[std::size_t(pick)];
    switch (pick) {
      case 0:
        if (clients.size() < 12) open_one();
        break;
      case 1:
        if (clients.size() > 2) {
          auto it = clients.begin() + long(random() % clients.size());
          close_client(**it);
          full.erase((*it)->window);
          clients.erase(it);
        }
        break;
      case 2:
      case 3: {
        const auto r = send({pick == 2 ? "switch" : "move", std::to_string(1 + random() % 4)});
        // Past the 64 commands it holds the agent refuses one, by design; it still answers.
        EXPECT_TRUE(r || r.error() == "Input queue full; command was not queued") << r.error();
        break;
      }
      case 4: {
        const Client& c = *clients[random() % clients.size()];
        run({"xdotool", "set_window", "--name", c.title + " *", std::to_string(c.window)});
        run({"xdotool", "set_window", "--name", c.title, std::to_string(c.window)});
        break;
      }
      case 5:
        if (right_present_) {
          run({"xrandr", "--delmonitor", "right"});
        } else {
          run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"});
        }
        right_present_ = !right_present_;
        break;
      case 6: {
        // Whatever has the focus floats or tiles; with nothing focused the reply says so.
        (void)send({"float"});
        break;
      }
      case 7: {
        const Client& c = *clients[random() % clients.size()];
        const bool on = !full.contains(c.window);
        request_full_screen(c.window, on);
        if (on) full.insert(c.window);
        else full.erase(c.window);
        break;
      }
    }
    // The step is taken once the agent answers again.
    ASSERT_TRUE(eventually([&] { return send({"status"}).has_value(); })) << "the agent stopped answering";
    if (step == 99) {
      // The baseline is the agent at work, at its peak so far: the HUD the switches showed has
      // drawn, so neither the renderer's start-up, which a busy machine delays, nor the
      // pipelines it pins after a second's worth of frames count as growth, and the swing of
      // a sanitized heap between a showing and a rest is inside it.
      // A switch shows the HUD: to workspace 2, or to 1 when 2 is the one shown.
      bool on_two = false;
      if (auto d = debug())
        for (const auto& w : (*d)["active_workspaces"]) on_two = on_two || (w.is_number() && w.get<int>() == 2);
      EXPECT_TRUE(send({"switch", on_two ? "1" : "2"}).has_value());
      Window hud = 0;
      EXPECT_TRUE(eventually([&] { return (hud = own_window("Velloran HUD")) != 0 && picture(hud).has_value(); }, 60s))
          << "the HUD never drew";
      // Measured settled, as at the end.
      EXPECT_TRUE(eventually(settled, 60s)) << held_text(held());
      baseline = rss("VmHWM:");
    }
  }
  // Full screen ends for every client; the monitors are both back.
  for (Window w : full) request_full_screen(w, false);
  if (!right_present_) {
    run({"xrandr", "--setmonitor", "right", "1280/340x800/210+1280+0", "none"});
    right_present_ = true;
  }
  EXPECT_TRUE(eventually([&] {
    return std::all_of(clients.begin(), clients.end(),
                       [&](const auto& c) { return shown(c->window) || hidden(c->window); });
  }, 60s)) << "a window was left off-screen";
  // Each workspace shown in turn: its tiles are all seen, on a monitor, and none lies over another.
  for (int n = 4; n >= 1; --n) {
    SCOPED_TRACE("workspace " + std::to_string(n));
    ASSERT_TRUE(send({"switch", std::to_string(n)}).has_value());
    const bool apart = eventually([&] {
      auto d = debug();
      if (!d) return false;
      bool active = false;
      for (const auto& w : (*d)["active_workspaces"]) active = active || (w.is_number() && w.get<int>() == n);
      if (!active) return false;
      std::vector<Frame> frames;
      for (const auto& tile : (*d)["tiles"]) {
        if (!tile["workspace"].is_number() || tile["workspace"].get<int>() != n) continue;
        const Window w = Window(tile["window"]["window_id"].get<long>());
        if (!shown(w)) return false;
        const Frame f = frame(w);
        for (const Frame& g : frames)
          if (f.overlap(g) > 4L * std::max(f.width, f.height)) return false;
        frames.push_back(f);
      }
      return true;
    });
    EXPECT_TRUE(apart) << send({"debug"}).value_or("no debug reply");
  }
  // Workspaces are read only once the engine has settled.
  EXPECT_TRUE(eventually(settled, 60s)) << "a window on screen is held by no workspace\n" << held_text(held());
  const auto everywhere = held_everywhere(10);
  if (everywhere.empty()) ADD_FAILURE() << send({"debug"}).value_or("no debug reply") << "\n" << send({"status"}).value_or("no status");
  for (const auto& c : clients) {
    SCOPED_TRACE(c->title + " " + std::to_string(c->window));
    auto it = everywhere.find(long(c->window));
    EXPECT_EQ(it == everywhere.end() ? 0u : it->second.size(), 1u) << held_text(everywhere);
  }
  const long end = rss();
  std::printf("soak steps: %d opens, %d closes, %d switches, %d moves, %d title changes, %d monitor changes, "
              "%d floats, %d full-screen toggles\n",
              taken[0], taken[1], taken[2], taken[3], taken[4], taken[5], taken[6], taken[7]);
  std::printf("agent peak RSS by step 100 %ld kB, RSS after 200 steps %ld kB\n", baseline, end);
  // Growth, not a first use: the renderer's device and caches can first be made after step
  // 100 on a loaded machine (about 30 MB under lavapipe), which is no leak.
  EXPECT_LE(end, baseline + baseline / 10 + 40'000) << "peak RSS by step 100 " << baseline << " kB";
  EXPECT_EQ(stop_agent(SIGTERM), 0);
  for (const auto& c : clients)
    EXPECT_TRUE(eventually([&] { return shown(c->window); }, 5s))
        << c->title << " (" << c->window << ") at " << frame(c->window) << (viewable(c->window) ? "" : ", unmapped")
        << (iconic(c->window) ? ", iconic" : "");
}

INSTANTIATE_TEST_SUITE_P(Managers, EndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoManager"; });

}  // namespace
