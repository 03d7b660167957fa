// A workspace switch as a person meets it: an Xvfb of the bench's own at 2560 x 1440, bare or
// with openbox on it, 10 real xterms of class WsOne and 10 of class WsTwo (a rule routes WsTwo
// to workspace 2), and the agent started as a person starts it. Alt+1 / Alt+2 are typed
// through XTEST; the frames are read back from the server by an outside XCB client, which
// wakes on the server's structure events and reads every client's map state and geometry
// (and the map state of every top-level window, the agent's own included) until nothing has
// changed for the settle window. No sleep in the timed part.
//
//   switch/<wm>/hud:<on|off>/<agent>  key -> every window at its final frame and the others
//       hidden: the manual time is the mean; counters median_ms, p99_ms (nearest rank),
//       max_ms; cpu_ms_per_switch: the agent's utime + stime of all its threads (from
//       /proc/PID/stat, threads that ended included) over the whole run, per switch, which
//       includes each switch's settle window, counted in clock ticks; cpu_ns_ms_per_switch: the
//       same from the run time of the threads alive at the end (/proc/PID/task/*/schedstat, to
//       the nanosecond, so a run of 10 switches is not rounded to whole milliseconds), and in
//       the table that split by thread; rss_mb_40 and rss_mb_end: VmRSS after 40 and
//       after the last switch; unsettled: switches that missed their final frames within 10 s;
//       start_cpu_ms: the agent's CPU from its start until it was idle, before the first key.
//   switch/bare/hud:on/apart/<agent>  the same with the HUD on, 10 switches 2 s apart (not
//       timed), so that each one shows the HUD, moves its capsule and hides it again.
//   pager/openbox  the same switch with no agent: the bench asks openbox, as a pager would,
//       to show one side's 10 windows and iconify the other's, all at once; the time is
//       openbox's own, counted as above.
//   rest/<wm>/<agent> (long run)  the agent's and the Xvfb process's CPU seconds per minute
//       with the 20 windows open and nothing happening, measured over VELLORAN_BENCH_REST_S
//       seconds (default 20) and scaled to a minute, starting 6 s after the desktop settled:
//       from utime + stime, and (`_ns`) from every live thread's schedstat run time.
//   rss/bare/hud:<on|off>/<agent> (long run)  VmRSS after 40 and after 500 switches.
//
// The agents: --agent=NAME=PATH (repeatable) or VELLORAN_AGENTS="NAME=PATH NAME=PATH"; by
// default the agent built beside this bench. With several, every figure runs for each agent in
// turn, so two builds are timed side by side in one run, and a table of them follows the run.
//
// VELLORAN_BENCH_LONG=1 adds the rest and 500-switch figures. VELLORAN_BENCH_SWITCHES (100),
// VELLORAN_BENCH_OPENBOX_SWITCHES (40; with the HUD on, no more than the HUD's count),
// VELLORAN_BENCH_HUD_SWITCHES (20), VELLORAN_BENCH_RSS_SWITCHES (500) and
// VELLORAN_BENCH_SETTLE_MS (300) change the counts; VELLORAN_BENCH_TRACE=1 prints each switch's changes
// (ms after the key : xterms changed) to stderr.
#include "xvfb.hpp"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 2560, SCREEN_H = 1440;
constexpr int PER_WORKSPACE = 10;
constexpr auto SWITCH_BOUND = 10s;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

bool long_run() { return env_int("VELLORAN_BENCH_LONG", 0) != 0; }

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct AgentBinary {
  std::string name;
  std::string path;
};

// ---- processes and /proc ----

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// TERM, then KILL if it has not gone within 5 s.
void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// utime + stime of a /proc stat file, in seconds.
double stat_seconds(const fs::path& stat_file) {
  const std::string stat = read_text(stat_file);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double utime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) return (utime + std::atof(field.c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

// utime + stime of the whole process, every thread it ever ran included.
double cpu_seconds(pid_t pid) { return stat_seconds(fs::path("/proc") / std::to_string(pid) / "stat"); }

// A thread's time on a CPU so far (/proc/PID/task/TID/schedstat), in seconds.
double run_seconds(const fs::path& task) {
  std::istringstream in(read_text(task / "schedstat"));
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

// Each live thread's run time by thread id, with the group it is counted in: "main" for the
// process's first thread, "unnamed" for another that kept the program's name, raster threads
// together as "llvmpipe-*", any other by its name. (lavapipe's queue thread is
// unnamed: it takes the name of the thread that opened the device, "veda-gpu-prewar".)
std::map<long, std::pair<std::string, double>> thread_seconds(pid_t pid) {
  std::map<long, std::pair<std::string, double>> out;
  const auto comm = [](const fs::path& dir) {
    std::string name = read_text(dir / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  };
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  const std::string program = comm(proc);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    const long tid = std::atol(task.path().filename().c_str());
    std::string name = comm(task.path());
    if (tid == pid) name = "main";
    else if (name == program) name = "unnamed";
    else if (name.starts_with("llvmpipe-")) name = "llvmpipe-*";
    out[tid] = {name, run_seconds(task.path())};
  }
  return out;
}

// CPU ms per switch of each group of threads alive at the end (a thread that ended took its
// time with it; one started meanwhile counts whole).
std::map<std::string, double> thread_ms(const std::map<long, std::pair<std::string, double>>& before,
                                        const std::map<long, std::pair<std::string, double>>& after, double switches) {
  std::map<std::string, double> out;
  for (const auto& [tid, end] : after) {
    const auto it = before.find(tid);
    out[end.first] += (end.second - (it == before.end() ? 0.0 : it->second.second)) * 1000.0 / switches;
  }
  return out;
}

// Run time of every thread now alive, to the nanosecond (/proc/PID/task/*/schedstat), and how
// many threads that was: a rest's figure finer than utime + stime's clock ticks.
std::pair<double, std::vector<long>> cpu_threads(pid_t pid) {
  std::pair<double, std::vector<long>> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    out.first += run_seconds(task.path());
    out.second.push_back(std::atol(task.path().filename().c_str()));
  }
  std::sort(out.second.begin(), out.second.end());
  return out;
}

double rss_mb(pid_t pid) {
  std::istringstream in(read_text(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

bool control_answers(const fs::path& data) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (data / "control.sock").c_str());
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const std::string line = "status\n";
    ok = write(s, line.data(), line.size()) == ssize_t(line.size());
    shutdown(s, SHUT_WR);
    char buf[256];
    ok = ok && read(s, buf, sizeof buf) > 0;
  }
  close(s);
  return ok;
}

// ---- the server's view ----

struct ClientState {
  bool viewable = false;
  int x = 0, y = 0, w = 0, h = 0;
  auto operator<=>(const ClientState&) const = default;
};

struct Snapshot {
  std::vector<ClientState> clients;  // one per xterm, in `Watcher::clients` order
  bool operator==(const Snapshot&) const = default;
};

// An outside client of the display: it types through XTEST and reads the windows back.
class Watcher {
 public:
  explicit Watcher(const std::string& display) {
    int screen = 0;
    c_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    const auto* ext = xcb_get_extension_data(c_, &xcb_test_id);
    xtest_ = ext != nullptr && ext->present;
    find_keys();
    xcb_flush(c_);
  }
  ~Watcher() {
    if (c_) xcb_disconnect(c_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool ok() const { return !xcb_connection_has_error(c_) && xtest_ && alt_ && digit_[1] && digit_[2]; }

  // The xterms of WM_CLASS WsOne (first 10) and WsTwo (next 10), at the root or one level under
  // it (a window manager's frame); false until all 20 are there.
  bool find_clients() {
    std::vector<xcb_window_t> one, two;
    for (xcb_window_t top : children(root_)) {
      std::vector<xcb_window_t> candidates{top};
      for (xcb_window_t inner : children(top)) candidates.push_back(inner);
      for (xcb_window_t w : candidates) {
        const std::string klass = wm_class(w);
        if (klass == "WsOne") one.push_back(w);
        if (klass == "WsTwo") two.push_back(w);
      }
    }
    if (one.size() != PER_WORKSPACE || two.size() != PER_WORKSPACE) return false;
    clients = one;
    clients.insert(clients.end(), two.begin(), two.end());
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (xcb_window_t w : clients) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    find_frames();
    return true;
  }

  bool wm_running() {
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool yes = r && xcb_get_property_value_length(r) == 4;
    free(r);
    return yes;
  }

  // `base` with the map state and root-relative frame of the clients named read anew (all when
  // none are), every request sent before the first reply is read.
  Snapshot snapshot(const Snapshot& base = {}, const std::vector<std::size_t>& which = {}) {
    std::vector<std::size_t> all;
    if (which.empty())
      for (std::size_t i = 0; i < clients.size(); ++i) all.push_back(i);
    const auto& read = which.empty() ? all : which;
    std::vector<std::tuple<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t,
                           xcb_translate_coordinates_cookie_t>>
        asked;
    for (std::size_t i : read)
      asked.emplace_back(xcb_get_window_attributes(c_, clients[i]), xcb_get_geometry(c_, clients[i]),
                         xcb_translate_coordinates(c_, clients[i], root_, 0, 0));
    Snapshot s = base;
    s.clients.resize(clients.size());
    for (std::size_t n = 0; n < read.size(); ++n) {
      auto& [a, g, t] = asked[n];
      ClientState cs;
      auto* ar = xcb_get_window_attributes_reply(c_, a, nullptr);
      auto* gr = xcb_get_geometry_reply(c_, g, nullptr);
      auto* tr = xcb_translate_coordinates_reply(c_, t, nullptr);
      if (ar) cs.viewable = ar->map_state == XCB_MAP_STATE_VIEWABLE;
      if (gr && tr) cs = {cs.viewable, tr->dst_x - gr->border_width, tr->dst_y - gr->border_width,
                          gr->width + 2 * gr->border_width, gr->height + 2 * gr->border_width};
      free(ar);
      free(gr);
      free(tr);
      s.clients[read[n]] = cs;
    }
    return s;
  }

  // Workspace `k` (1 or 2) is on the screen: its 10 windows viewable, inside the screen and
  // apart; the other 10 unmapped or wholly off the screen.
  bool final_for(const Snapshot& s, int k) const {
    if (s.clients.size() != 2 * PER_WORKSPACE) return false;
    for (int i = 0; i < 2 * PER_WORKSPACE; ++i) {
      const ClientState& c = s.clients[std::size_t(i)];
      const bool shown = (i < PER_WORKSPACE) == (k == 1);
      if (shown) {
        if (!c.viewable || c.x < -1 || c.y < -1 || c.x + c.w > SCREEN_W + 1 || c.y + c.h > SCREEN_H + 1) return false;
        for (int j = 0; j < i; ++j) {
          const ClientState& d = s.clients[std::size_t(j)];
          if ((j < PER_WORKSPACE) != (k == 1)) continue;
          const int ox = std::min(c.x + c.w, d.x + d.w) - std::max(c.x, d.x);
          const int oy = std::min(c.y + c.h, d.y + d.h) - std::max(c.y, d.y);
          if (ox > 2 && oy > 2) return false;
        }
      } else if (c.viewable) {
        const int ox = std::min(c.x + c.w, SCREEN_W) - std::max(c.x, 0);
        const int oy = std::min(c.y + c.h, SCREEN_H) - std::max(c.y, 0);
        if (ox >= 2 && oy >= 2) return false;
      }
    }
    return true;
  }

  void press_alt(int digit) {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, alt_, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, digit_[digit], XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, digit_[digit], XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, alt_, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(c_);
  }

  // What a pager with no agent behind it asks for a switch to workspace `k`: a map of each
  // window shown (which ends its iconic state) and an iconify of each one hidden, every
  // request sent before anything is read. The manager's own time for a switch.
  void pager_switch(int k) {
    const xcb_atom_t change_state = atom("WM_CHANGE_STATE");
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if ((i < PER_WORKSPACE) == (k == 1)) {
        xcb_map_window(c_, clients[i]);
        continue;
      }
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = clients[i];
      ev.type = change_state;
      ev.data.data32[0] = 3;  // IconicState
      xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c_);
  }
  // Whether the manager has put a frame around every client.
  bool all_framed() {
    for (xcb_window_t w : clients) {
      auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
      const bool framed = r && r->parent != root_;
      free(r);
      if (!framed) return false;
    }
    find_frames();
    return true;
  }
  // Each side's windows in the same 5 x 2 cells, with room in each for the manager's frame.
  void grid() {
    constexpr int COLUMNS = 5, CELL_W = SCREEN_W / COLUMNS, CELL_H = SCREEN_H / (PER_WORKSPACE / COLUMNS);
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const int cell = int(i) % PER_WORKSPACE;
      const uint32_t values[] = {uint32_t(cell % COLUMNS * CELL_W + 40), uint32_t(cell / COLUMNS * CELL_H + 60),
                                 uint32_t(CELL_W - 80), uint32_t(CELL_H - 120)};
      xcb_configure_window(c_, clients[i],
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                           values);
    }
    xcb_flush(c_);
  }

  struct Settled {
    bool ok = false;
    Clock::time_point last_client_change;  // the last change to an xterm's map state or frame
    std::vector<std::pair<Clock::time_point, int>> changes;  // when, and how many xterms changed
  };

  // Wakes on the server's structure events (the root's children, the agent's own windows
  // among them, and each xterm) and after each burst reads the xterms they name; once no event
  // came for `settle`, reads every xterm again and ends when none changed and workspace `k` is
  // final, or when `bound` passed.
  Settled settle(int k, Clock::time_point since, Clock::duration settle, Clock::duration bound) {
    Settled out{false, since, {}};
    Snapshot cur = before_;
    auto note_change = [&](const Snapshot& seen, Clock::time_point at) {
      int n = 0;
      for (std::size_t i = 0; i < seen.clients.size(); ++i) n += seen.clients[i] != cur.clients[i];
      if (n > 0) {
        out.last_client_change = at;
        out.changes.emplace_back(at, n);
      }
      cur = seen;
      return n;
    };
    Clock::time_point last_event = since;
    const auto give_up = since + bound;
    std::vector<std::size_t> touched;
    for (;;) {
      // A desktop that never stops changing ends the wait too.
      if (Clock::now() >= give_up + settle) break;
      touched.clear();
      bool woke = drain(touched);
      if (!woke) {
        const auto quiet_until = last_event + settle;
        const auto now = Clock::now();
        if (now >= quiet_until) {
          // The server's word when the window ends, not only its events.
          if (note_change(snapshot(), now) > 0) {
            last_event = now;
            continue;
          }
          // A switch that moved nothing met a desktop left wrong by the one before it.
          if (final_for(cur, k) && !out.changes.empty()) {
            out.ok = true;
            break;
          }
          if (now >= give_up) break;
        }
        const auto wait_until = now >= quiet_until ? std::min(give_up, now + settle) : quiet_until;
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wait_until - Clock::now()).count();
        (void)poll(&p, 1, int(std::max<long>(left, 0)));
        woke = drain(touched);
        if (!woke) continue;
      }
      const auto at = Clock::now();
      last_event = at;
      if (!touched.empty()) {
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        note_change(snapshot(cur, touched), at);
      }
    }
    before_ = cur;
    return out;
  }
  // One switch to workspace `k`, begun by `begin` (a key, or a pager's requests): from its
  // start to the last change of an xterm, or to the give-up when it never settled.
  struct Timed {
    double ms;
    Clock::time_point start;
    Settled got;
  };
  template <class Begin>
  Timed timed(int k, Begin begin, Clock::duration settle_window) {
    mark();
    const auto start = Clock::now();
    begin();
    Settled got = settle(k, start, settle_window, SWITCH_BOUND);
    const double ms = ms_between(start, got.ok ? got.last_client_change : Clock::now());
    return {ms, start, std::move(got)};
  }
  // What the next switch starts from.
  void mark() {
    std::vector<std::size_t> stale;
    drain(stale);
    before_ = snapshot();
  }

  std::vector<xcb_window_t> clients;

 private:
  std::map<xcb_window_t, std::size_t> owner_;
  // Reads the queued events; `touched` gets the xterms they concern (the window itself or a
  // frame around it).
  bool drain(std::vector<std::size_t>& touched) {
    bool any = false, reparented = false;
    while (auto* e = xcb_poll_for_event(c_)) {
      any = true;
      xcb_window_t w = XCB_WINDOW_NONE;
      switch (e->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: w = reinterpret_cast<xcb_configure_notify_event_t*>(e)->window; break;
        case XCB_MAP_NOTIFY: w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window; break;
        case XCB_UNMAP_NOTIFY: w = reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window; break;
        case XCB_GRAVITY_NOTIFY: w = reinterpret_cast<xcb_gravity_notify_event_t*>(e)->window; break;
        case XCB_REPARENT_NOTIFY:
          w = reinterpret_cast<xcb_reparent_notify_event_t*>(e)->window;
          reparented = true;
          break;
        default: break;
      }
      if (const auto it = owner_.find(w); it != owner_.end()) touched.push_back(it->second);
      free(e);
    }
    if (reparented) find_frames();
    return any;
  }
  // Each xterm's ancestors below the root stand for it.
  void find_frames() {
    owner_.clear();
    for (std::size_t i = 0; i < clients.size(); ++i)
      for (xcb_window_t w = clients[i]; w != root_ && w != XCB_WINDOW_NONE;) {
        owner_[w] = i;
        auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        w = r ? r->parent : xcb_window_t(XCB_WINDOW_NONE);
        free(r);
      }
  }
  std::vector<xcb_window_t> children(xcb_window_t w) {
    std::vector<xcb_window_t> out;
    if (auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)) {
      const auto* kids = xcb_query_tree_children(r);
      out.assign(kids, kids + xcb_query_tree_children_length(r));
      free(r);
    }
    return out;
  }
  std::string wm_class(xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string out;
    if (r) {
      const std::string value(static_cast<const char*>(xcb_get_property_value(r)),
                              std::size_t(xcb_get_property_value_length(r)));
      const auto nul = value.find('\0');
      if (nul != std::string::npos) out = value.substr(nul + 1, value.find('\0', nul + 1) - nul - 1);
      free(r);
    }
    return out;
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  void find_keys() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!r) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int per = r->keysyms_per_keycode;
    auto code_of = [&](xcb_keysym_t sym) -> xcb_keycode_t {
      for (int k = 0; k < count; ++k)
        for (int j = 0; j < per; ++j)
          if (syms[k * per + j] == sym) return xcb_keycode_t(first + k);
      return 0;
    };
    alt_ = code_of(0xffe9);  // Alt_L
    digit_[1] = code_of('1');
    digit_[2] = code_of('2');
    free(r);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool xtest_ = false;
  xcb_keycode_t alt_ = 0;
  xcb_keycode_t digit_[3] = {};
  Snapshot before_;
};

// ---- the desktop ----

enum class Wm { Bare, Openbox };

// The server, its window manager, the 20 xterms, a data folder and the agent.
struct Desk {
  bench_x11::Xvfb xvfb{"2560x1440x24"};
  std::unique_ptr<Watcher> x;
  pid_t wm = -1;
  std::vector<pid_t> xterms;
  fs::path data;
  pid_t agent = -1;
  double start_cpu_ms = 0;  // from the spawn until it was idle
  std::string error;

  Desk(Wm kind, bool hud, const std::string& agent_path) {
    if (xvfb.display.empty()) {
      error = "Xvfb did not start";
      return;
    }
    x = std::make_unique<Watcher>(xvfb.display);
    if (!x->ok()) {
      error = "no XTEST on the server, or no keys for Alt and the digits";
      return;
    }
    char pattern[] = "/tmp/velloran-real-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "no data folder";
      return;
    }
    data = pattern;
    if (kind == Wm::Openbox) {
      // Its iconify animation moves each frame for a while after the agent is done; off
      // unless asked for, so the figure is the agent's.
      const bool animate = env_int("VELLORAN_BENCH_OPENBOX_ANIMATE", 0) != 0;
      std::ofstream(data / "rc.xml") << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                                     << "<theme><animateIconify>" << (animate ? "yes" : "no")
                                     << "</animateIconify></theme></openbox_config>\n";
      wm = spawn({"openbox", "--sm-disable", "--config-file", (data / "rc.xml").string()}, env());
      if (!eventually([&] { return x->wm_running(); }, 30s)) {
        error = "openbox did not start";
        return;
      }
    }
    std::ofstream(data / "config.toml") << "version = 1\n\n[settings]\nhud = " << (hud ? "true" : "false")
                                        << "\n\n[[rules]]\nbundle_id = \"WsTwo\"\naction = \"route\"\nworkspace = 2\n";
    for (const char* klass : {"WsOne", "WsTwo"})
      for (int i = 0; i < PER_WORKSPACE; ++i) xterms.push_back(spawn({"xterm", "-class", klass}, env()));
    if (!eventually([&] { return x->find_clients(); }, 60s)) {
      error = "the xterms did not map their windows";
      return;
    }
    if (agent_path.empty()) {
      // No agent: once the manager has framed them all, the bench lays the windows out and
      // hides workspace 2 itself.
      if (!eventually([&] { return x->all_framed(); }, 60s)) {
        error = "openbox did not frame the xterms";
        return;
      }
      x->grid();
      x->mark();
      x->pager_switch(1);
      if (!x->settle(1, Clock::now(), 1s, 60s).ok) error = "the windows never stood in their cells";
      return;
    }
    std::vector<std::string> agent_env = env();
    agent_env.push_back("VELLORAN_APPLICATION_SUPPORT=" + data.string());
    agent_env.push_back("VELLORAN_DISABLE_UPDATES=1");
    const auto started = Clock::now();
    agent = spawn({agent_path}, agent_env);
    if (agent <= 0 || !eventually([&] { return !alive(agent) || control_answers(data); }, 60s) || !alive(agent)) {
      error = "the agent did not start: " + agent_path;
      return;
    }
    // The first tiling, settled; the first key then meets a warm agent as any later one does.
    x->mark();
    if (!x->settle(1, started, 1s, 60s).ok) error = "workspace 1 was never tiled";
    // Work begun at start (the HUD's shader compiles) ends before the first key: it is no
    // switch's cost. Idle: under 2 ms of CPU in half a second.
    for (const auto give_up = Clock::now() + 30s; error.empty() && Clock::now() < give_up;) {
      const double before = cpu_seconds(agent);
      std::this_thread::sleep_for(500ms);
      if (cpu_seconds(agent) - before < 0.002) break;
    }
    start_cpu_ms = cpu_seconds(agent) * 1000.0;
  }
  ~Desk() {
    end(agent);
    for (pid_t p : xterms) end(p);
    end(wm);
    x.reset();
    std::error_code ec;
    if (!data.empty()) fs::remove_all(data, ec);
  }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  std::vector<std::string> env() const {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("VELLORAN_") || entry.starts_with("DISPLAY=")) continue;
      out.emplace_back(entry);
    }
    out.push_back("DISPLAY=" + xvfb.display);
    return out;
  }

  // Set-up only: polls with a short sleep.
  template <class F>
  static bool eventually(F condition, Clock::duration bound) {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return condition();
  }
};

bool tools_missing(benchmark::State& state, Wm wm) {
  for (const char* tool : {"Xvfb", "xterm"})
    if (!have(tool)) {
      state.SkipWithError((std::string(tool) + " is missing").c_str());
      return true;
    }
  if (wm == Wm::Openbox && !have("openbox")) {
    state.SkipWithError("openbox is missing");
    return true;
  }
  return false;
}

// The figures of the run, for the table after it: figure -> agent -> value.
std::map<std::string, std::map<std::string, std::string>> summary;
std::vector<std::string> summary_rows;
void note(const std::string& row, const std::string& agent, const std::string& value) {
  if (!summary.contains(row)) summary_rows.push_back(row);
  summary[row][agent] = value;
}
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

double nearest_rank(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = std::size_t(std::ceil(p * double(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

const char* wm_name(Wm wm) { return wm == Wm::Bare ? "bare" : "openbox"; }

// Past the HUD's time on screen after a switch (1.15 s) and its fade (0.17 s).
constexpr Clock::duration APART = std::chrono::milliseconds(2000);

void BM_Switch(benchmark::State& state, Wm wm, bool hud, AgentBinary agent, Clock::duration apart) {
  if (tools_missing(state, wm)) return;
  Desk desk(wm, hud, agent.path);
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  const auto settle = std::chrono::milliseconds(env_int("VELLORAN_BENCH_SETTLE_MS", 300));
  std::vector<double> ms;
  int unsettled = 0, workspace = 1;
  double rss_40 = 0;
  const bool trace = env_int("VELLORAN_BENCH_TRACE", 0) != 0;
  const double cpu_before = cpu_seconds(desk.agent);
  const auto threads_before = thread_seconds(desk.agent);
  for (auto _ : state) {
    workspace = 3 - workspace;
    const auto [took, key, got] = desk.x->timed(workspace, [&] { desk.x->press_alt(workspace); }, settle);
    unsettled += got.ok ? 0 : 1;
    ms.push_back(took);
    if (trace) {
      std::fprintf(stderr, "%s switch %zu to %d: %.1f ms%s;", agent.name.c_str(), ms.size(), workspace, took,
                   got.ok ? "" : " (unsettled)");
      for (const auto& [at, count] : got.changes) std::fprintf(stderr, " %.1f:%d", ms_between(key, at), count);
      std::fprintf(stderr, "\n");
    }
    state.SetIterationTime(took / 1000.0);
    if (ms.size() == 40) rss_40 = rss_mb(desk.agent);
    // Untimed: the HUD hides between switches apart, so each one shows, moves and hides it.
    if (apart > Clock::duration::zero()) std::this_thread::sleep_for(apart);
  }
  const double n = double(ms.size());
  const double cpu_ms = (cpu_seconds(desk.agent) - cpu_before) * 1000.0 / n;
  const auto by_thread = thread_ms(threads_before, thread_seconds(desk.agent), n);
  double run_time_ms = 0;
  for (const auto& [group, thread_cpu] : by_thread) run_time_ms += thread_cpu;
  const double rss_end = rss_mb(desk.agent);
  state.counters["median_ms"] = nearest_rank(ms, 0.5);
  state.counters["p99_ms"] = nearest_rank(ms, 0.99);
  state.counters["max_ms"] = nearest_rank(ms, 1.0);
  state.counters["cpu_ms_per_switch"] = cpu_ms;
  state.counters["cpu_ns_ms_per_switch"] = run_time_ms;
  state.counters["start_cpu_ms"] = desk.start_cpu_ms;
  state.counters["rss_mb_end"] = rss_end;
  if (rss_40 > 0) state.counters["rss_mb_40"] = rss_40;
  state.counters["unsettled"] = unsettled;
  const std::string row = std::string(wm_name(wm)) + ", HUD " + (hud ? "on" : "off") + ", " +
                          std::to_string(ms.size()) + " switches" + (apart > Clock::duration::zero() ? " apart" : "") +
                          ": ";
  note(row + "key -> final frames, median ms", agent.name, fixed(nearest_rank(ms, 0.5), 1));
  note(row + "p99 ms", agent.name, fixed(nearest_rank(ms, 0.99), 1));
  note(row + "agent CPU ms per switch", agent.name, fixed(cpu_ms, 1));
  note(row + "agent CPU ms per switch, threads' run time", agent.name, fixed(run_time_ms, 2));
  for (const auto& [group, thread_cpu] : by_thread)
    if (thread_cpu >= 0.1) note(row + "CPU ms per switch, threads " + group, agent.name, fixed(thread_cpu, 2));
  note(row + "agent CPU ms from its start until idle", agent.name, fixed(desk.start_cpu_ms, 0));
  if (rss_40 > 0) note(row + "RSS MB after 40", agent.name, fixed(rss_40, 1));
  if (unsettled) note(row + "unsettled within 10 s", agent.name, std::to_string(unsettled));
}

// The same switch under openbox with no agent: a pager's requests for it, all sent at once.
// What is left of an agent's figure above this is the agent's.
void BM_Pager(benchmark::State& state) {
  if (tools_missing(state, Wm::Openbox)) return;
  Desk desk(Wm::Openbox, false, "");
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  const auto settle = std::chrono::milliseconds(env_int("VELLORAN_BENCH_SETTLE_MS", 300));
  std::vector<double> ms;
  int unsettled = 0, workspace = 1;
  for (auto _ : state) {
    workspace = 3 - workspace;
    const auto [took, asked, got] = desk.x->timed(workspace, [&] { desk.x->pager_switch(workspace); }, settle);
    unsettled += got.ok ? 0 : 1;
    ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["median_ms"] = nearest_rank(ms, 0.5);
  state.counters["p99_ms"] = nearest_rank(ms, 0.99);
  state.counters["max_ms"] = nearest_rank(ms, 1.0);
  state.counters["unsettled"] = unsettled;
  const std::string row = "openbox, no agent, a pager's " + std::to_string(ms.size()) + " switches: ";
  note(row + "requests -> final frames, median ms", "openbox", fixed(nearest_rank(ms, 0.5), 1));
  note(row + "p99 ms", "openbox", fixed(nearest_rank(ms, 0.99), 1));
  if (unsettled) note(row + "unsettled within 10 s", "openbox", std::to_string(unsettled));
}

void BM_Rest(benchmark::State& state, Wm wm, AgentBinary agent) {
  if (tools_missing(state, wm)) return;
  Desk desk(wm, false, agent.path);
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  const double rest_s = env_int("VELLORAN_BENCH_REST_S", 20);
  // Past the agent's settling after its last activity.
  std::this_thread::sleep_for(6s);
  double agent_cpu = 0, xvfb_cpu = 0, agent_fine = -1, xvfb_fine = 0;
  for (auto _ : state) {
    const double a = cpu_seconds(desk.agent), x = cpu_seconds(desk.xvfb.pid);
    const auto af = cpu_threads(desk.agent), xf = cpu_threads(desk.xvfb.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(rest_s));
    const auto af_end = cpu_threads(desk.agent), xf_end = cpu_threads(desk.xvfb.pid);
    agent_cpu = cpu_seconds(desk.agent) - a;
    xvfb_cpu = cpu_seconds(desk.xvfb.pid) - x;
    // A thread that ended took its time with it: then only the ticks hold.
    if (af_end.second == af.second) agent_fine = af_end.first - af.first;
    xvfb_fine = xf_end.first - xf.first;
    state.SetIterationTime(rest_s);
  }
  // utime + stime move in clock ticks (10 ms): over 20 s that is 0.03 s a minute; the
  // nanosecond figures resolve the goal's 0.02 s.
  state.counters["agent_cpu_s_per_min"] = agent_cpu * 60.0 / rest_s;
  state.counters["xvfb_cpu_s_per_min"] = xvfb_cpu * 60.0 / rest_s;
  if (agent_fine >= 0) state.counters["agent_cpu_s_per_min_ns"] = agent_fine * 60.0 / rest_s;
  state.counters["xvfb_cpu_s_per_min_ns"] = xvfb_fine * 60.0 / rest_s;
  const std::string row = std::string(wm_name(wm)) + ", rest " + fixed(rest_s, 0) + " s, 20 windows: ";
  note(row + "agent CPU s per minute", agent.name, fixed(agent_cpu * 60.0 / rest_s, 3));
  note(row + "Xvfb CPU s per minute", agent.name, fixed(xvfb_cpu * 60.0 / rest_s, 3));
  if (agent_fine >= 0) note(row + "agent CPU s per minute, ns clock", agent.name, fixed(agent_fine * 60.0 / rest_s, 4));
  note(row + "Xvfb CPU s per minute, ns clock", agent.name, fixed(xvfb_fine * 60.0 / rest_s, 4));
}

void BM_Rss(benchmark::State& state, bool hud, AgentBinary agent) {
  if (tools_missing(state, Wm::Bare)) return;
  Desk desk(Wm::Bare, hud, agent.path);
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  const int switches = env_int("VELLORAN_BENCH_RSS_SWITCHES", 500);
  // Memory needs each switch done, not timed: a short settle window.
  const auto settle = 100ms;
  double rss_40 = 0, rss_end = 0;
  int unsettled = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    int workspace = 1;
    for (int i = 1; i <= switches; ++i) {
      workspace = 3 - workspace;
      desk.x->mark();
      const auto key = Clock::now();
      desk.x->press_alt(workspace);
      unsettled += desk.x->settle(workspace, key, settle, SWITCH_BOUND).ok ? 0 : 1;
      if (i == 40) rss_40 = rss_mb(desk.agent);
    }
    rss_end = rss_mb(desk.agent);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["rss_mb_40"] = rss_40;
  state.counters["rss_mb_end"] = rss_end;
  state.counters["unsettled"] = unsettled;
  const std::string row = std::string("bare, HUD ") + (hud ? "on" : "off") + ": RSS MB after ";
  note(row + "40", agent.name, fixed(rss_40, 1));
  note(row + std::to_string(switches), agent.name, fixed(rss_end, 1));
}

std::vector<AgentBinary> agents_from(int& argc, char** argv) {
  std::vector<AgentBinary> out;
  auto add = [&](const std::string& item) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) out.push_back({fs::path(item).parent_path().parent_path().filename().string(), item});
    else out.push_back({item.substr(0, eq), item.substr(eq + 1)});
  };
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--agent=")) add(std::string(arg.substr(8)));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  if (out.empty())
    if (const char* list = std::getenv("VELLORAN_AGENTS")) {
      std::istringstream in(list);
      for (std::string item; in >> item;) add(item);
    }
  if (out.empty()) out.push_back({"this", VELLORAN_BINARY});
  return out;
}

void print_summary(const std::vector<AgentBinary>& agents) {
  if (summary_rows.empty()) return;
  // A column per agent, then one per figure taken without an agent (the pager's).
  std::vector<std::string> columns;
  for (const auto& a : agents) columns.push_back(a.name);
  for (const auto& row : summary_rows)
    for (const auto& [name, value] : summary[row])
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
  std::printf("\n| figure |");
  for (const auto& c : columns) std::printf(" %s |", c.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < columns.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& row : summary_rows) {
    std::printf("| %s |", row.c_str());
    for (const auto& c : columns) {
      const auto& values = summary[row];
      const auto it = values.find(c);
      std::printf(" %s |", it == values.end() ? "-" : it->second.c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A side that closes first must not end the bench.
  signal(SIGPIPE, SIG_IGN);
  const auto agents = agents_from(argc, argv);
  const int switches = env_int("VELLORAN_BENCH_SWITCHES", 100);
  const int openbox_switches = env_int("VELLORAN_BENCH_OPENBOX_SWITCHES", 40);
  const int hud_switches = env_int("VELLORAN_BENCH_HUD_SWITCHES", 20);
  auto each = [&](const std::string& name, auto make) {
    for (const auto& a : agents) make(name + "/" + a.name, a);
  };
  for (Wm wm : {Wm::Bare, Wm::Openbox}) {
    const std::string w = wm_name(wm);
    for (bool hud : {false, true}) {
      const int n = wm == Wm::Bare ? (hud ? hud_switches : switches)
                                   : (hud ? std::min(hud_switches, openbox_switches) : openbox_switches);
      each("switch/" + w + (hud ? "/hud:on" : "/hud:off"), [&](const std::string& name, const AgentBinary& a) {
        benchmark::RegisterBenchmark(name.c_str(), BM_Switch, wm, hud, a, Clock::duration::zero())
            ->UseManualTime()
            ->Iterations(n)
            ->Unit(benchmark::kMillisecond);
      });
    }
    // A person switches now and then: the HUD's showing and fading belong to every switch.
    if (wm == Wm::Bare)
      each("switch/bare/hud:on/apart", [&](const std::string& name, const AgentBinary& a) {
        benchmark::RegisterBenchmark(name.c_str(), BM_Switch, wm, true, a, APART)
            ->UseManualTime()
            ->Iterations(std::min(hud_switches, 10))
            ->Unit(benchmark::kMillisecond);
      });
    if (wm == Wm::Openbox)
      benchmark::RegisterBenchmark("pager/openbox", BM_Pager)
          ->UseManualTime()
          ->Iterations(std::min(hud_switches, openbox_switches))
          ->Unit(benchmark::kMillisecond);
    if (long_run())
      each("rest/" + w, [&](const std::string& name, const AgentBinary& a) {
        benchmark::RegisterBenchmark(name.c_str(), BM_Rest, wm, a)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
      });
  }
  if (long_run())
    for (bool hud : {false, true})
      each(std::string("rss/bare") + (hud ? "/hud:on" : "/hud:off"), [&](const std::string& name, const AgentBinary& a) {
        benchmark::RegisterBenchmark(name.c_str(), BM_Rss, hud, a)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
      });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary(agents);
  return 0;
}
