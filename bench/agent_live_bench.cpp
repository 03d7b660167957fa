// The program as a person runs it: the Release agent on the default scenario under an Xvfb of
// its own, measured from outside through /proc and the X server. Each figure starts its own
// server and agent; with several agents (VELLORAN_AGENTS="name=path name=path") each figure runs
// for every agent in turn, so the figures of two builds are taken side by side in one run.
//
//   rest          CPU per minute and wakes per second with no window shown
//   rest_settings the same with the settings window open (nothing changing), and RSS with it
//                 open at rest and after four switches under it
//   switches      CPU per workspace switch with the HUD's whole show and fade, the switch to the
//                 HUD viewable, and RSS after 10, 40 and 500 switches
//   switches_no_hud  the same switches with `[settings] hud = false`: CPU per switch, RSS after
//                 40 and 500, and whether the process mapped a Vulkan driver at all
//   held          frames per second of a HUD the pointer holds up, nothing changing
//   rapid_switches  ten switches a second: the control replies' waits and the HUD's blank time
//   settings_use  RSS of the settings window after 50 and after 500 edits and pane switches
//   tour          RSS before and after one tour walked with Return, and once the window rested
//   launch        launch to the first HUD frame, with a fresh data folder and again with the same
//   settings      the settings window's redraws: a pane change (the whole window drawn anew)
//                 and a control's change (Tab moves the focus ring), each from the key to the
//                 window's first frame after it
//
// The manual time of each is its figure of record (seconds); the counters hold the rest. A
// summary of the seven figures, agent beside agent, follows the run. Without Xvfb it does
// nothing. VELLORAN_LIVE_REST_S sets the rest windows (default 15 s), VELLORAN_LIVE_SWITCHES the
// switch count (default 500), VELLORAN_LIVE_COUNTED how many of them are counted one by one with
// their whole showing (default 10).
#include "xvfb.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double env_number(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

struct AgentBinary {
  std::string name;
  std::string path;
};

std::vector<AgentBinary> agents_from_env(const char* argv0) {
  std::vector<AgentBinary> out;
  if (const char* list = std::getenv("VELLORAN_AGENTS")) {
    std::istringstream in(list);
    std::string item;
    while (in >> item) {
      const auto eq = item.find('=');
      if (eq == std::string::npos) out.push_back({fs::path(item).parent_path().filename().string(), item});
      else out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return out;
  }
  // The agent of the same build: <build>/bench/agent_live_bench beside <build>/agent/velloran.
  const fs::path self = fs::weakly_canonical(fs::path(argv0));
  out.push_back({"this", (self.parent_path().parent_path() / "agent" / "velloran").string()});
  return out;
}

bool have_xvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// ---- processes ----


struct Agent {
  pid_t pid = -1;
  fs::path data;
  Agent(const std::string& binary, const std::string& display, const fs::path& folder) : data(folder) {
    pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("VELLORAN_APPLICATION_SUPPORT", folder.c_str(), 1);
      setenv("VELLORAN_DISABLE_UPDATES", "1", 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // The scenario named, so an agent that would manage the server's own windows runs the
      // same simulated desktop as one that predates that.
      execl(binary.c_str(), binary.c_str(), DEFAULT_SCENARIO, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Agent() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

// A control command's reply; none when the agent cannot be reached.
std::optional<std::string> send_command(const fs::path& data, const std::string& line) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (data / "control.sock").string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return std::nullopt;
  }
  const std::string out = line + "\n";
  (void)!write(s, out.data(), out.size());
  shutdown(s, SHUT_WR);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  close(s);
  return reply;
}

// ---- /proc ----

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<pid_t> tasks(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec))
    out.push_back(static_cast<pid_t>(std::atoi(e.path().filename().c_str())));
  return out;
}

// CPU seconds of every thread now alive, to the nanosecond.
double cpu_live_threads(pid_t pid) {
  double total = 0;
  for (pid_t t : tasks(pid)) {
    std::istringstream in(read_text(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(t) / "schedstat"));
    double ns = 0;
    in >> ns;
    total += ns / 1e9;
  }
  return total;
}

// CPU seconds of the whole process, threads that ended included, in clock ticks.
// CPU seconds of a process, or with `main_thread` of its main thread alone.
double cpu_process(pid_t pid, bool main_thread = false) {
  const auto folder = fs::path("/proc") / std::to_string(pid);
  const std::string stat = read_text(main_thread ? folder / "task" / std::to_string(pid) / "stat" : folder / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) {
      stime = std::atof(field.c_str());
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long status_field(const fs::path& status, const std::string& key) {
  std::istringstream in(read_text(status));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return 0;
}

// Voluntary context switches: of the main thread, and of every live thread.
long main_wakes(pid_t pid) {
  return status_field(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "status",
                      "voluntary_ctxt_switches");
}
long all_wakes(pid_t pid) {
  long total = 0;
  for (pid_t t : tasks(pid))
    total += status_field(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(t) / "status",
                          "voluntary_ctxt_switches");
  return total;
}
double rss_mb(pid_t pid) {
  return static_cast<double>(status_field(fs::path("/proc") / std::to_string(pid) / "status", "VmRSS")) / 1024.0;
}

// ---- the X server's view: the agent's windows, their maps and their frames ----

int ignore_errors(Display*, XErrorEvent*) { return 0; }

class Screen {
 public:
  struct Win {
    std::string name;
    bool mapped = false;
    Damage damage = 0;
    std::vector<Clock::time_point> frames;
    Clock::time_point last_damage{};
  };

  explicit Screen(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    XSetErrorHandler(ignore_errors);
    int error = 0;
    if (!XDamageQueryExtension(d_, &damage_event_, &error)) {
      XCloseDisplay(d_);
      d_ = nullptr;
      return;
    }
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // Reads what the server sent until `until`.
  void pump_until(Clock::time_point until) {
    for (;;) {
      while (XPending(d_) > 0) handle();
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      (void)poll(&p, 1, static_cast<int>(std::chrono::ceil<milliseconds>(left).count()));
    }
  }
  void pump_for(double s) {
    pump_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
  }
  // Pumps until `done` holds; false when `limit` seconds passed first.
  bool wait(const std::function<bool()>& done, double limit) {
    const auto give_up = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    while (!done()) {
      if (Clock::now() >= give_up) return false;
      pump_until(std::min(give_up, Clock::now() + milliseconds(2)));
    }
    return true;
  }

  // A prefix ending in a newline names one window exactly.
  static bool named(const std::string& name, const std::string& prefix) {
    if (!prefix.empty() && prefix.back() == '\n') return name == prefix.substr(0, prefix.size() - 1);
    return name.rfind(prefix, 0) == 0;
  }
  bool any_mapped(const std::string& prefix) const {
    for (const auto& [w, win] : windows_)
      if (win.mapped && named(win.name, prefix)) return true;
    return false;
  }
  std::size_t frames(const std::string& prefix, Clock::time_point since) const {
    std::size_t n = 0;
    for (const auto& [w, win] : windows_)
      if (named(win.name, prefix))
        n += static_cast<std::size_t>(std::count_if(win.frames.begin(), win.frames.end(), [&](auto t) { return t >= since; }));
    return n;
  }
  std::size_t all_frames(Clock::time_point since) const { return frames("", since); }
  std::optional<Clock::time_point> first_frame(const std::string& prefix, Clock::time_point since) const {
    std::optional<Clock::time_point> out;
    for (const auto& [w, win] : windows_)
      if (named(win.name, prefix))
        for (auto t : win.frames)
          if (t >= since && (!out || t < *out)) out = t;
    return out;
  }
  std::optional<Clock::time_point> last_frame(const std::string& prefix, Clock::time_point since) const {
    std::optional<Clock::time_point> out;
    for (const auto& [w, win] : windows_)
      if (named(win.name, prefix))
        for (auto t : win.frames)
          if (t >= since && (!out || t > *out)) out = t;
    return out;
  }
  std::optional<Clock::time_point> mapped_at(const std::string& prefix, Clock::time_point since) const {
    std::optional<Clock::time_point> out;
    for (const auto& [at, name] : maps_)
      if (at >= since && named(name, prefix) && (!out || at < *out)) out = at;
    return out;
  }
  // The centre of the first mapped window named with `prefix`, in root coordinates.
  std::optional<std::pair<int, int>> centre(const std::string& prefix) const {
    for (const auto& [w, win] : windows_) {
      if (!win.mapped || !named(win.name, prefix)) continue;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, w, &a)) continue;
      return std::pair{a.x + a.width / 2, a.y + a.height / 2};
    }
    return std::nullopt;
  }
  // Whether a mapped window named with `prefix` shows anything: a sparse grid of its pixels
  // read back, any of them not fully clear.
  bool shows_pixels(const std::string& prefix) {
    for (const auto& [w, win] : windows_) {
      if (!win.mapped || !named(win.name, prefix)) continue;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) continue;
      XImage* img = XGetImage(d_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
      if (!img) continue;
      bool any = false;
      for (int y = 0; y < a.height && !any; y += 4)
        for (int x = 0; x < a.width && !any; x += 4) any = XGetPixel(img, x, y) != 0;
      XDestroyImage(img);
      if (any) return true;
    }
    return false;
  }
  // Return pressed in the first mapped window named with `prefix`, given the keyboard first.
  bool press_return(const std::string& prefix) {
    for (const auto& [w, win] : windows_) {
      if (!win.mapped || !named(win.name, prefix)) continue;
      XSetInputFocus(d_, w, RevertToParent, CurrentTime);
      const KeyCode code = XKeysymToKeycode(d_, XK_Return);
      XTestFakeKeyEvent(d_, code, True, CurrentTime);
      XTestFakeKeyEvent(d_, code, False, CurrentTime);
      XFlush(d_);
      return true;
    }
    return false;
  }
  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(d_, 0, x, y, CurrentTime);
    XFlush(d_);
  }
  // Presses and releases `key`, with `held` down around it when given.
  void press(KeySym key, KeySym held = NoSymbol) {
    const KeyCode k = XKeysymToKeycode(d_, key);
    const KeyCode h = held == NoSymbol ? 0 : XKeysymToKeycode(d_, held);
    if (h) XTestFakeKeyEvent(d_, h, True, CurrentTime);
    XTestFakeKeyEvent(d_, k, True, CurrentTime);
    XTestFakeKeyEvent(d_, k, False, CurrentTime);
    if (h) XTestFakeKeyEvent(d_, h, False, CurrentTime);
    XFlush(d_);
  }

 private:
  std::string name_of(::Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d_, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }
  void handle() {
    XEvent e{};
    XNextEvent(d_, &e);
    const auto now = Clock::now();
    switch (e.type) {
      case CreateNotify: {
        Win& win = windows_[e.xcreatewindow.window];
        win.damage = XDamageCreate(d_, e.xcreatewindow.window, XDamageReportNonEmpty);
        break;
      }
      case MapNotify: {
        Win& win = windows_[e.xmap.window];
        win.mapped = true;
        win.name = name_of(e.xmap.window);
        maps_.emplace_back(now, win.name);
        break;
      }
      case UnmapNotify: windows_[e.xunmap.window].mapped = false; break;
      case DestroyNotify: windows_.erase(e.xdestroywindow.window); break;
      default:
        if (e.type == damage_event_ + XDamageNotify) {
          const auto& de = reinterpret_cast<const XDamageNotifyEvent&>(e);
          XDamageSubtract(d_, de.damage, None, None);
          auto it = windows_.find(de.drawable);
          if (it == windows_.end()) break;
          Win& win = it->second;
          if (win.name.empty()) win.name = name_of(de.drawable);
          // The puts of one present land within a few milliseconds: one frame.
          if (win.frames.empty() || now - win.last_damage > milliseconds(4)) win.frames.push_back(now);
          win.last_damage = now;
        }
    }
  }

  Display* d_ = nullptr;
  int damage_event_ = 0;
  std::map<::Window, Win> windows_;
  std::vector<std::pair<Clock::time_point, std::string>> maps_;
};

constexpr const char* HUD = "Velloran HUD";
constexpr const char* SETTINGS = "Velloran\n";  // that name alone

// One server, one agent on it and the server's view of its windows.
struct Session {
  bench_x11::Xvfb xvfb{"4288x1440x24"};
  std::optional<Screen> screen;
  std::optional<Agent> agent;
  Clock::time_point launched{};
  bool ready = false;

  Session(const AgentBinary& binary, const fs::path& data) {
    if (xvfb.display.empty()) return;
    screen.emplace(xvfb.display);
    if (!screen->ok()) return;
    launched = Clock::now();
    agent.emplace(binary.path, xvfb.display, data);
    ready = screen->wait([&] { return send_command(data, "status").has_value() || !agent->alive(); }, 60) &&
            agent->alive();
  }
  pid_t pid() const { return agent->pid; }
  bool command(const std::string& line) { return send_command(agent->data, line).has_value(); }
  // Lets start-up work (first tiling, prewarm, first frames) finish.
  void settle(double s) { screen->pump_for(s); }
};

// A data folder whose tour is done, so no window opens at launch.
fs::path data_folder(const std::string& agent, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("velloran-live-" + std::to_string(getpid())) / (agent + "-" + tag);
  fs::create_directories(dir);
  std::ofstream(dir / "onboarding-complete") << "1\n";
  return dir;
}

// Whether the process mapped any Vulkan library: the loader ("libvulkan.so.1") or a driver
// (lavapipe's "libvulkan_lvp").
bool maps_vulkan(pid_t pid) {
  const std::string maps = read_text(fs::path("/proc") / std::to_string(pid) / "maps");
  return maps.find("libvulkan") != std::string::npos;
}

// A session whose agent answers and whose start-up work (first tiling, prewarm) is done; none,
// with the benchmark skipped, when the agent did not start.
std::unique_ptr<Session> started_session(benchmark::State& state, const AgentBinary& agent, const std::string& tag);

// ---- the summary of record ----

struct Figures {
  std::map<std::string, double> values;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}
void record(const std::string& agent, const std::string& key, double value) { figures()[agent].values[key] = value; }

struct Rest {
  double cpu_per_min = 0, main_wakes_per_s = 0, all_wakes_per_s = 0, frames = 0;
};

Rest measure_rest(Session& s, double window) {
  const pid_t pid = s.pid();
  const double cpu0 = cpu_live_threads(pid);
  const long main0 = main_wakes(pid), all0 = all_wakes(pid);
  const auto t0 = Clock::now();
  s.screen->pump_for(window);
  const double elapsed = seconds_since(t0);
  Rest r;
  r.cpu_per_min = (cpu_live_threads(pid) - cpu0) * 60.0 / elapsed;
  r.main_wakes_per_s = static_cast<double>(main_wakes(pid) - main0) / elapsed;
  r.all_wakes_per_s = static_cast<double>(all_wakes(pid) - all0) / elapsed;
  r.frames = static_cast<double>(s.screen->all_frames(t0));
  return r;
}

std::unique_ptr<Session> started_session(benchmark::State& state, const AgentBinary& agent, const std::string& tag) {
  auto s = std::make_unique<Session>(agent, data_folder(agent.name, tag));
  if (!s->ready) {
    state.SkipWithError("the agent did not start");
    return nullptr;
  }
  s->settle(3);
  return s;
}

void report_rest(benchmark::State& state, const Rest& r) {
  state.SetIterationTime(r.cpu_per_min);
  state.counters["cpu_s_per_min"] = r.cpu_per_min;
  state.counters["main_wakes_per_s"] = r.main_wakes_per_s;
  state.counters["all_wakes_per_s"] = r.all_wakes_per_s;
  state.counters["frames"] = r.frames;
}

void BM_Rest(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    auto started = started_session(state, agent, "rest");
    if (!started) return;
    Session& s = *started;
    const Rest r = measure_rest(s, env_number("VELLORAN_LIVE_REST_S", 15));
    report_rest(state, r);
    record(agent.name, "1 rest, no window: CPU s/min", r.cpu_per_min);
    record(agent.name, "1 rest, no window: main-thread wakes/s", r.main_wakes_per_s);
  }
}

struct SwitchCost {
  double viewable_s = -1, first_frame_s = -1;
  std::size_t frames = 0;  // the HUD's frames the server saw, on every display
};
std::optional<SwitchCost> full_switch(Session& s, const std::string& to);

// Opens the settings window; false, with the benchmark skipped, when it did not map.
bool settings_opened(benchmark::State& state, Session& s) {
  if (s.ready && s.command("open-settings") && s.screen->wait([&] { return s.screen->any_mapped(SETTINGS); }, 30))
    return true;
  state.SkipWithError("the settings window did not open");
  return false;
}

void BM_RestSettings(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    Session s(agent, data_folder(agent.name, "rest"));
    if (!settings_opened(state, s)) return;
    s.settle(4);
    const Rest r = measure_rest(s, env_number("VELLORAN_LIVE_REST_S", 15));
    report_rest(state, r);
    record(agent.name, "2 rest, settings open: CPU s/min", r.cpu_per_min);
    record(agent.name, "2 rest, settings open: main-thread wakes/s", r.main_wakes_per_s);
    record(agent.name, "2 rest, settings open: frames", r.frames);
    const double rss_rest = rss_mb(s.pid());
    state.counters["rss_mb_at_rest"] = rss_rest;
    record(agent.name, "5 RSS MB, settings open at rest", rss_rest);
    // Switches under the open window: the HUD shows each; the window draws only what changed.
    const auto t0 = Clock::now();
    const int switches = 4;
    for (int i = 0; i < switches; ++i)
      if (!full_switch(s, i % 2 == 0 ? "2" : "1")) {
        state.SkipWithError("the HUD did not show");
        return;
      }
    const double per_switch = static_cast<double>(s.screen->frames(SETTINGS, t0)) / switches;
    state.counters["settings_frames_per_switch"] = per_switch;
    record(agent.name, "2 settings open: its frames per switch", per_switch);
    const double rss_switched = rss_mb(s.pid());
    state.counters["rss_mb_after_switches"] = rss_switched;
    record(agent.name, "5 RSS MB, settings open, after 4 HUD switches", rss_switched);
  }
}

// One switch with the HUD's whole showing: from the command until the HUD has hidden again, or
// (an agent that keeps its panel mapped) until it drew nothing for 0.5 s after its fade.
std::optional<SwitchCost> full_switch(Session& s, const std::string& to) {
  const auto t0 = Clock::now();
  if (!s.command("switch " + to)) return std::nullopt;
  SwitchCost c;
  if (!s.screen->wait([&] { return s.screen->mapped_at(HUD, t0).has_value() || s.screen->first_frame(HUD, t0).has_value(); }, 10))
    return std::nullopt;
  if (auto at = s.screen->mapped_at(HUD, t0)) c.viewable_s = std::chrono::duration<double>(*at - t0).count();
  (void)s.screen->wait([&] { return s.screen->first_frame(HUD, t0).has_value(); }, 5);
  if (auto at = s.screen->first_frame(HUD, t0)) {
    c.first_frame_s = std::chrono::duration<double>(*at - t0).count();
    if (c.viewable_s < 0) c.viewable_s = c.first_frame_s;
  }
  // Shown 1,150 ms, faded over 170 ms; then hidden, or at least still.
  (void)s.screen->wait([&] { return !s.screen->any_mapped(HUD) && seconds_since(t0) > 0.3; }, 1.6);
  for (;;) {
    const auto quiet = Clock::now();
    s.screen->pump_for(0.5);
    if (s.screen->frames(HUD, quiet) == 0 || seconds_since(t0) > 6) break;
  }
  c.frames = s.screen->frames(HUD, t0);
  return c;
}

void BM_Switches(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    auto started = started_session(state, agent, "switch");
    if (!started) return;
    Session& s = *started;
    // The first showing builds what later ones reuse: not counted.
    (void)full_switch(s, "2");
    const pid_t pid = s.pid();
    const int counted = std::max(1, static_cast<int>(env_number("VELLORAN_LIVE_COUNTED", 10)));
    double cpu = 0, main_cpu = 0;
    std::size_t frames = 0;
    std::vector<double> viewable, first_frame;
    for (int i = 0; i < counted; ++i) {
      const double cpu0 = cpu_process(pid), main0 = cpu_process(pid, true);
      auto c = full_switch(s, i % 2 == 0 ? "1" : "2");
      if (!c) {
        state.SkipWithError("the HUD did not show");
        return;
      }
      cpu += cpu_process(pid) - cpu0;
      main_cpu += cpu_process(pid, true) - main0;
      frames += c->frames;
      viewable.push_back(c->viewable_s);
      first_frame.push_back(c->first_frame_s);
    }
    const double rss10 = rss_mb(pid);
    // The rest of the switches briskly, every tenth with a whole showing.
    const int total = static_cast<int>(env_number("VELLORAN_LIVE_SWITCHES", 500));
    double rss40 = -1;
    for (int i = counted + 1; i < total; ++i) {
      const std::string to = i % 2 == 0 ? "1" : "2";
      if (i == 40) rss40 = rss_mb(pid);
      if (i % 10 == 0) {
        (void)full_switch(s, to);
      } else {
        (void)s.command("switch " + to);
        s.screen->pump_for(0.03);
      }
    }
    (void)full_switch(s, total % 2 == 0 ? "1" : "2");
    const double rss_total = rss_mb(pid);
    std::sort(viewable.begin(), viewable.end());
    std::sort(first_frame.begin(), first_frame.end());
    const double per_switch = cpu / counted;
    state.SetIterationTime(per_switch);
    state.counters["cpu_ms_per_switch"] = per_switch * 1000;
    state.counters["main_thread_cpu_ms_per_switch"] = main_cpu / counted * 1000;
    state.counters["frames_per_switch"] = static_cast<double>(frames) / counted;
    state.counters["viewable_ms_median"] = viewable[viewable.size() / 2] * 1000;
    state.counters["first_frame_ms_median"] = first_frame[first_frame.size() / 2] * 1000;
    state.counters["rss_mb_after_10"] = rss10;
    state.counters["rss_mb_after_all"] = rss_total;
    record(agent.name, "3 switch: CPU ms per switch (show + fade)", per_switch * 1000);
    record(agent.name, "3 switch: main thread's CPU ms per switch", main_cpu / counted * 1000);
    record(agent.name, "3 switch: HUD frames per switch", static_cast<double>(frames) / counted);
    record(agent.name, "5 RSS MB after " + std::to_string(counted) + " switches", rss10);
    if (rss40 >= 0) record(agent.name, "5 RSS MB after 40 switches", rss40);
    record(agent.name, "5 RSS MB after " + std::to_string(total) + " switches", rss_total);
    record(agent.name, "7 switch to HUD viewable: ms (median)", viewable[viewable.size() / 2] * 1000);
    record(agent.name, "7 switch to first HUD frame: ms (median)", first_frame[first_frame.size() / 2] * 1000);
  }
}

// The same switches with the HUD turned off in the configuration: the agent draws nothing, so a
// switch is its reply plus what the engine does after it (0.5 s each for the counted ones).
void BM_SwitchesNoHud(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    const fs::path data = data_folder(agent.name, "switch-no-hud");
    std::ofstream(data / "config.toml") << "version = 1\n\n[settings]\nhud = false\n";
    auto s = std::make_unique<Session>(agent, data);
    if (!s->ready) {
      state.SkipWithError("the agent did not start");
      return;
    }
    s->settle(3);
    const pid_t pid = s->pid();
    const int counted = std::max(1, static_cast<int>(env_number("VELLORAN_LIVE_COUNTED", 10)));
    const int total = std::max(counted + 1, static_cast<int>(env_number("VELLORAN_LIVE_SWITCHES", 500)));
    double cpu = 0;
    double rss40 = -1;
    for (int i = 0; i < total; ++i) {
      const std::string to = i % 2 == 0 ? "2" : "1";
      if (i == 40) rss40 = rss_mb(pid);
      const double cpu0 = cpu_process(pid);
      if (!s->command("switch " + to)) {
        state.SkipWithError("the agent stopped answering");
        return;
      }
      if (i < counted) {
        s->screen->pump_for(0.5);
        cpu += cpu_process(pid) - cpu0;
      } else {
        s->screen->pump_for(0.03);
      }
    }
    s->settle(1);
    const double rss_total = rss_mb(pid);
    const bool vulkan = maps_vulkan(pid);
    const double per_switch = cpu / counted;
    state.SetIterationTime(per_switch);
    state.counters["cpu_ms_per_switch"] = per_switch * 1000;
    state.counters["rss_mb_after_40"] = rss40;
    state.counters["rss_mb_after_all"] = rss_total;
    state.counters["vulkan_mapped"] = vulkan ? 1 : 0;
    record(agent.name, "9 no HUD: CPU ms per switch", per_switch * 1000);
    if (rss40 >= 0) record(agent.name, "9 no HUD: RSS MB after 40 switches", rss40);
    record(agent.name, "9 no HUD: RSS MB after " + std::to_string(total) + " switches", rss_total);
    record(agent.name, "9 no HUD: a Vulkan library mapped (1 yes)", vulkan ? 1 : 0);
  }
}

// Ten switches a second for five seconds, each sent on its own schedule whatever the replies
// do: how long each control reply took, and the longest time the HUD showed nothing between
// its first frame and the last switch.
void BM_RapidSwitches(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    auto started = started_session(state, agent, "rapid");
    if (!started) return;
    Session& s = *started;
    (void)full_switch(s, "2");
    const int count = static_cast<int>(env_number("VELLORAN_LIVE_RAPID", 50));
    const auto period = milliseconds(100);
    std::mutex mutex;
    std::vector<double> waits;
    std::vector<std::thread> senders;
    const auto t0 = Clock::now();
    std::optional<Clock::time_point> first_drawn, blank_since;
    double longest_blank = 0;
    int samples = 0, drawn = 0;
    for (int i = 0; i < count; ++i) {
      const auto due = t0 + i * period;
      while (Clock::now() < due) {
        s.screen->pump_for(0.01);
        const auto now = Clock::now();
        ++samples;
        if (s.screen->shows_pixels(HUD)) {
          ++drawn;
          if (!first_drawn) first_drawn = now;
          if (blank_since) longest_blank = std::max(longest_blank, std::chrono::duration<double>(now - *blank_since).count());
          blank_since.reset();
        } else if (first_drawn && !blank_since) {
          blank_since = now;
        }
      }
      senders.emplace_back([&, i] {
        const auto sent = Clock::now();
        const bool answered = send_command(s.agent->data, std::string("switch ") + (i % 2 == 0 ? "1" : "2")).has_value();
        std::lock_guard lock(mutex);
        waits.push_back(answered ? seconds_since(sent) : 99.0);
      });
    }
    if (blank_since) longest_blank = std::max(longest_blank, seconds_since(*blank_since));
    for (auto& t : senders) t.join();
    std::sort(waits.begin(), waits.end());
    const double p50 = waits[waits.size() / 2], p90 = waits[waits.size() * 9 / 10], worst = waits.back();
    state.SetIterationTime(p90);
    state.counters["reply_ms_p50"] = p50 * 1000;
    state.counters["reply_ms_p90"] = p90 * 1000;
    state.counters["reply_ms_max"] = worst * 1000;
    state.counters["hud_blank_ms_longest"] = longest_blank * 1000;
    state.counters["hud_drawn_share"] = samples ? static_cast<double>(drawn) / samples : 0;
    record(agent.name, "8 10 switches/s: reply ms p50", p50 * 1000);
    record(agent.name, "8 10 switches/s: reply ms p90", p90 * 1000);
    record(agent.name, "8 10 switches/s: reply ms max", worst * 1000);
    record(agent.name, "8 10 switches/s: HUD blank ms (longest)", longest_blank * 1000);
  }
}

// The settings window in use: each step writes an edit to config.toml (the gap, stepping
// through ten values, as the slider would), which the window reads back and draws, and opens
// the next pane by its link. RSS after 50 steps and after 500 (VELLORAN_LIVE_EDITS).
void BM_SettingsUse(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    auto started = started_session(state, agent, "settings-use");
    if (!started) return;
    Session& s = *started;
    if (!s.command("open-settings") || !s.screen->wait([&] { return s.screen->any_mapped(SETTINGS); }, 30)) {
      state.SkipWithError("the settings window did not open");
      return;
    }
    s.settle(2);
    const char* panes[] = {"general", "layout", "rules", "workspaces", "shortcuts", "activity", "labs"};
    const fs::path config = s.agent->data / "config.toml";
    const int total = static_cast<int>(env_number("VELLORAN_LIVE_EDITS", 500));
    const pid_t pid = s.pid();
    double rss50 = 0;
    // VELLORAN_LIVE_USE=edits or =switches takes only the one half of each step.
    const char* only = std::getenv("VELLORAN_LIVE_USE");
    const bool edits = !only || std::string(only) != "switches", switches = !only || std::string(only) != "edits";
    if (!switches) (void)s.command("open velloran://settings/layout");  // where the gap shows
    for (int i = 1; i <= total; ++i) {
      if (edits) {
        std::ofstream out(config);
        out << "version = 1\n\n[settings]\ngaps = " << (i % 10) * 2 << "\n";
      }
      if (switches) (void)s.command(std::string("open velloran://settings/") + panes[i % 7]);
      // Until the window drew the step, then a breath, as a person's pace allows.
      const auto step = Clock::now();
      (void)s.screen->wait([&] { return s.screen->frames(SETTINGS, step) > 0; }, 2);
      s.settle(0.15);
      if (i == 50) rss50 = rss_mb(pid);
    }
    s.settle(2);
    const double rss_all = rss_mb(pid);
    state.SetIterationTime(rss_all / rss50);
    state.counters["rss_mb_after_50"] = rss50;
    state.counters["rss_mb_after_all"] = rss_all;
    state.counters["growth_pct"] = (rss_all / rss50 - 1) * 100;
    record(agent.name, "9 settings use: RSS MB after 50 edits and switches", rss50);
    record(agent.name, "9 settings use: RSS MB after " + std::to_string(total) + " edits and switches", rss_all);
  }
}

// One tour as a launch that left it unfinished reopens it (with the permission held it starts
// at its arrange page), walked with Return, each page's default button: "Arrange & start",
// then "Done" on the try-it page, and the settings window stays. RSS once the first page is
// drawn and after the tour.
void BM_Tour(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    const fs::path data = data_folder(agent.name, "tour");
    fs::remove(data / "onboarding-complete");
    std::ofstream(data / "onboarding-step") << "setup\n";
    Session s(agent, data);
    if (!s.ready || !s.screen->wait([&] { return s.screen->any_mapped(SETTINGS); }, 30)) {
      state.SkipWithError("the tour did not open");
      return;
    }
    s.settle(4);
    const pid_t pid = s.pid();
    const double before = rss_mb(pid);
    double peak = before;
    const int pages = static_cast<int>(env_number("VELLORAN_LIVE_TOUR_PAGES", 2));
    for (int p = 0; p < pages; ++p) {
      s.screen->press_return(SETTINGS);
      for (int i = 0; i < 8; ++i) {
        s.settle(0.5);
        peak = std::max(peak, rss_mb(pid));
      }
    }
    const bool done = fs::exists(data / "onboarding-complete");
    s.settle(3);
    const double after = rss_mb(pid);
    // A window rests lightly 10 s after its last frame and gives back then what its pages
    // drew with; RSS once that has passed.
    s.settle(env_number("VELLORAN_LIVE_TOUR_REST_S", 10));
    const double rested = rss_mb(pid);
    state.SetIterationTime(rested / before);
    state.counters["rss_mb_before"] = before;
    state.counters["rss_mb_peak"] = peak;
    state.counters["rss_mb_after"] = after;
    state.counters["rss_mb_rested"] = rested;
    state.counters["finished"] = done ? 1 : 0;
    record(agent.name, "10 tour: RSS MB before", before);
    record(agent.name, "10 tour: RSS MB after", after);
    record(agent.name, "10 tour: RSS MB after the rest", rested);
  }
}

void BM_Held(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    auto started = started_session(state, agent, "held");
    if (!started) return;
    Session& s = *started;
    // A first showing tells where the HUD stands; the pointer waits there for the next one, so
    // the HUD comes up under it however long the showing takes.
    s.screen->move_pointer(5, 5);
    std::optional<std::pair<int, int>> where;
    const auto t_first = Clock::now();
    if (!s.command("switch 2") ||
        !s.screen->wait([&] { return s.screen->first_frame(HUD, t_first) && (where = s.screen->centre(HUD)); }, 20)) {
      state.SkipWithError("the HUD did not show");
      return;
    }
    (void)s.screen->wait([&] { return !s.screen->any_mapped(HUD); }, 10);
    s.settle(0.5);
    const auto [x, y] = *where;
    s.screen->move_pointer(x, y);
    const auto t0 = Clock::now();
    if (!s.command("switch 1") || !s.screen->wait([&] { return s.screen->first_frame(HUD, t0).has_value(); }, 20)) {
      state.SkipWithError("the HUD did not show again");
      return;
    }
    // Past the entrance and every hover transition.
    if (std::getenv("VELLORAN_LIVE_DEBUG"))
      for (int i = 0; i < 12; ++i) {
        const auto t = Clock::now();
        s.settle(0.25);
        std::fprintf(stderr, "held +%.2fs mapped=%d frames=%zu\n", seconds_since(t0), s.screen->any_mapped(HUD),
                     s.screen->frames(HUD, t));
      }
    s.settle(2);
    const pid_t pid = s.pid();
    const double cpu0 = cpu_live_threads(pid);
    const long main0 = main_wakes(pid);
    const auto m0 = Clock::now();
    const double window = env_number("VELLORAN_LIVE_HELD_S", 5);
    s.screen->pump_for(window);
    const double elapsed = seconds_since(m0);
    // Read before the pointer leaves, whose hover change the agent handles at once.
    const double cpu_per_min = (cpu_live_threads(pid) - cpu0) * 60 / elapsed;
    const double wakes_per_s = static_cast<double>(main_wakes(pid) - main0) / elapsed;
    const double fps = static_cast<double>(s.screen->frames(HUD, m0)) / elapsed;
    const bool still_up = s.screen->any_mapped(HUD);
    s.screen->move_pointer(5, 5);
    state.SetIterationTime(fps);
    state.counters["fps"] = fps;
    state.counters["cpu_s_per_min"] = cpu_per_min;
    state.counters["main_wakes_per_s"] = wakes_per_s;
    state.counters["still_up"] = still_up ? 1 : 0;
    state.counters["pointer_x"] = x;
    state.counters["pointer_y"] = y;
    record(agent.name, "4 held HUD, nothing changing: frames/s", fps);
    record(agent.name, "4 held HUD, nothing changing: CPU s/min", cpu_per_min);
    record(agent.name, "4 held HUD, nothing changing: main-thread wakes/s", wakes_per_s);
  }
}

// Pumps until `prefix` drew nothing for `quiet` seconds, at most `limit` seconds.
void until_still(Session& s, const std::string& prefix, double quiet, double limit) {
  const auto t0 = Clock::now();
  for (;;) {
    const auto from = Clock::now();
    s.screen->pump_for(quiet);
    if (s.screen->frames(prefix, from) == 0 || seconds_since(t0) > limit) return;
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SettingsRedraw(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    Session s(agent, data_folder(agent.name, "redraw"));
    if (!settings_opened(state, s)) return;
    s.settle(3);
    // The keys go where the pointer is.
    const auto where = s.screen->centre(SETTINGS);
    if (!where) {
      state.SkipWithError("the settings window has no place");
      return;
    }
    s.screen->move_pointer(where->first, where->second);
    until_still(s, SETTINGS, 0.4, 5);
    // Key to first frame, once the window is still again; a change drawn over several frames
    // also gives the spacing of its frames, what one whole frame takes while they follow on.
    std::vector<double> spacing;
    const auto key_to_frame = [&](KeySym key, KeySym held) -> double {
      const auto t0 = Clock::now();
      s.screen->press(key, held);
      if (!s.screen->wait([&] { return s.screen->first_frame(SETTINGS, t0).has_value(); }, 5)) return -1;
      const auto first = *s.screen->first_frame(SETTINGS, t0);
      until_still(s, SETTINGS, 0.4, 5);
      if (const std::size_t n = s.screen->frames(SETTINGS, t0); n >= 3 && held != NoSymbol)
        spacing.push_back(std::chrono::duration<double>(*s.screen->last_frame(SETTINGS, t0) - first).count() /
                          static_cast<double>(n - 1));
      return std::chrono::duration<double>(first - t0).count();
    };
    std::vector<double> panes, controls;
    for (const KeySym digit : {XK_2, XK_3, XK_4, XK_5, XK_6, XK_1, XK_2, XK_1, XK_3, XK_1})
      if (const double t = key_to_frame(digit, XK_Super_L); t >= 0) panes.push_back(t);
    for (int i = 0; i < 10; ++i)
      if (const double t = key_to_frame(XK_Tab, NoSymbol); t >= 0) controls.push_back(t);
    if (panes.empty() || controls.empty()) {
      state.SkipWithError("the settings window drew nothing for the keys");
      return;
    }
    state.SetIterationTime(median(panes));
    state.counters["pane_change_ms_median"] = median(panes) * 1000;
    state.counters["control_change_ms_median"] = median(controls) * 1000;
    state.counters["pane_changes_drawn"] = static_cast<double>(panes.size());
    state.counters["control_changes_drawn"] = static_cast<double>(controls.size());
    record(agent.name, "8 settings: pane change to its frame, ms (median)", median(panes) * 1000);
    record(agent.name, "8 settings: control change to its frame, ms (median)", median(controls) * 1000);
    if (!spacing.empty()) {
      state.counters["pane_change_frame_spacing_ms_median"] = median(spacing) * 1000;
      record(agent.name, "8 settings: a pane change's frames, ms apart (median)", median(spacing) * 1000);
    }
  }
}

// From the start of the process to the first frame of a HUD, the first switch sent as soon as
// the control socket answers.
std::optional<double> launch_to_hud(const AgentBinary& agent, const fs::path& data) {
  Session s(agent, data);
  if (!s.ready) return std::nullopt;
  if (!s.screen->first_frame(HUD, s.launched)) (void)s.command("switch 2");
  if (!s.screen->wait([&] { return s.screen->first_frame(HUD, s.launched).has_value(); }, 30)) return std::nullopt;
  return std::chrono::duration<double>(*s.screen->first_frame(HUD, s.launched) - s.launched).count();
}

void BM_Launch(benchmark::State& state, AgentBinary agent) {
  for (auto _ : state) {
    const fs::path data = data_folder(agent.name, "launch");
    const auto first = launch_to_hud(agent, data);
    const auto second = launch_to_hud(agent, data);
    if (!first || !second) {
      state.SkipWithError("no HUD frame after launch");
      return;
    }
    state.SetIterationTime(*first);
    state.counters["first_launch_s"] = *first;
    state.counters["second_launch_s"] = *second;
    record(agent.name, "6 launch to first HUD frame: s (fresh data folder)", *first);
    record(agent.name, "6 launch to first HUD frame: s (second launch)", *second);
  }
}

void print_summary(const std::vector<AgentBinary>& agents) {
  std::vector<std::string> keys;
  for (const auto& [agent, f] : figures())
    for (const auto& [k, v] : f.values)
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::printf("\n%-52s", "figure");
  for (const auto& a : agents) std::printf(" %14s", a.name.c_str());
  std::printf("\n");
  for (const auto& k : keys) {
    std::printf("%-52s", k.c_str());
    for (const auto& a : agents) {
      const auto& v = figures()[a.name].values;
      if (auto it = v.find(k); it != v.end()) std::printf(" %14.4g", it->second);
      else std::printf(" %14s", "-");
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!have_xvfb()) {
    std::printf("agent_live_bench: no Xvfb, nothing measured\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  const auto agents = agents_from_env(argv[0]);
  for (const auto& a : agents)
    if (access(a.path.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "agent_live_bench: no agent at %s\n", a.path.c_str());
      return 1;
    }
  using Fn = void (*)(benchmark::State&, AgentBinary);
  const std::pair<const char*, Fn> figures_in_order[] = {
      {"rest", BM_Rest}, {"rest_settings", BM_RestSettings}, {"held", BM_Held},
      {"switches", BM_Switches}, {"switches_no_hud", BM_SwitchesNoHud}, {"rapid_switches", BM_RapidSwitches}, {"settings_use", BM_SettingsUse},
      {"tour", BM_Tour}, {"launch", BM_Launch}, {"settings", BM_SettingsRedraw},
  };
  for (const auto& [name, fn] : figures_in_order)
    for (const auto& a : agents)
      benchmark::RegisterBenchmark((std::string("AgentLive/") + name + "/" + a.name).c_str(), fn, a)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary(agents);
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("velloran-live-" + std::to_string(getpid())), ec);
  return 0;
}
