// The whole program of this build over real windows: an Xvfb of the bench's own (no window
// manager) with xclock and xlogo clients, the agent started as a person starts it. Measured
// from outside, with every frame read back from the X server:
// - StartToFirstTiledFrame: from the agent's start to 10 open windows tiled on the screen;
// - SwitchTwoByTen: `switch` between two workspaces of 10 windows each (a rule routes the
//   xlogos to workspace 2) until the 10 shown are tiled and the 10 hidden are parked, median
//   of 20, with the X requests the agent sent per switch (counted by a proxy between the
//   agent and the server, which parses nothing but the request lengths).
#include "xvfb.hpp"

#include <velloran/control.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 10;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 60s) {
  const auto until = Clock::now() + bound;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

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

bool send(const fs::path& dir, std::vector<std::string> words) {
  return velloran::control::send_to(dir / "control.sock", words).has_value();
}

void stop(pid_t pid, int sig) {
  if (pid <= 0) return;
  kill(pid, sig);
  waitpid(pid, nullptr, 0);
}

// Forwards a display's connections and counts the requests its clients send.
class CountingProxy {
 public:
  explicit CountingProxy(const std::string& server_display) {
    if (server_display.size() < 2) return;
    // A side that closes first must not end the bench with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    const std::string server_path = std::string("/tmp/.X11-unix/X").append(server_display, 1);
    for (int n = 700; n < 800 && display.empty(); ++n) {
      struct stat st {};
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      if (stat(path.c_str(), &st) == 0) continue;
      listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 16) == 0) {
        path_ = path;
        display = ":" + std::to_string(n);
      } else {
        close(listener_);
        listener_ = -1;
      }
    }
    if (display.empty()) return;
    accepter_ = std::thread([this, server_path] {
      for (;;) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, server_path.c_str(), sizeof addr.sun_path - 1);
        if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
          close(client);
          close(server);
          continue;
        }
        std::thread([this, client, server] { upstream(client, server); }).detach();
        std::thread([client, server] { pipe_bytes(server, client); }).detach();
      }
    });
  }
  ~CountingProxy() {
    if (listener_ >= 0) {
      shutdown(listener_, SHUT_RDWR);
      close(listener_);
    }
    if (accepter_.joinable()) accepter_.join();
    if (!path_.empty()) unlink(path_.c_str());
  }

  std::string display;
  std::atomic<std::uint64_t> requests{0};

 private:
  static void pipe_bytes(int from, int to) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n <= 0 || write(to, buffer, static_cast<std::size_t>(n)) != n) break;
    }
    shutdown(to, SHUT_WR);
  }
  // Client to server: the setup block, then requests, each counted by its length field
  // (zero there means the big-requests form with a 32-bit length after it).
  void upstream(int client, int server) {
    std::vector<std::uint8_t> pending;
    bool setup = true;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0 || write(server, buffer, static_cast<std::size_t>(n)) != n) break;
      pending.insert(pending.end(), buffer, buffer + n);
      std::size_t at = 0;
      for (;;) {
        const std::size_t left = pending.size() - at;
        if (setup) {
          if (left < 12) break;
          const bool little = pending[at] == 'l';
          auto u16 = [&](std::size_t i) {
            return little ? std::size_t(pending[at + i] | pending[at + i + 1] << 8)
                          : std::size_t(pending[at + i] << 8 | pending[at + i + 1]);
          };
          const std::size_t size = 12 + (u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4;
          if (left < size) break;
          at += size;
          setup = false;
          continue;
        }
        if (left < 4) break;
        std::size_t units = std::size_t(pending[at + 2]) | std::size_t(pending[at + 3]) << 8;
        if (units == 0) {
          if (left < 8) break;
          units = std::size_t(pending[at + 4]) | std::size_t(pending[at + 5]) << 8 |
                  std::size_t(pending[at + 6]) << 16 | std::size_t(pending[at + 7]) << 24;
        }
        const std::size_t size = std::max<std::size_t>(units, 1) * 4;
        if (left < size) break;
        at += size;
        requests.fetch_add(1, std::memory_order_relaxed);
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    }
    shutdown(server, SHUT_WR);
  }

  int listener_ = -1;
  std::string path_;
  std::thread accepter_;
};

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};

// The desktop: the server, the proxy the agent talks through, the clients, a data folder.
struct Desk {
  bench_x11::Xvfb xvfb{"1280x800x24"};
  CountingProxy proxy{xvfb.display};
  Display* x = nullptr;
  std::vector<pid_t> clients;
  fs::path dir;
  pid_t agent = -1;

  explicit Desk(bool routed_logos) {
    if (xvfb.display.empty() || proxy.display.empty()) return;
    x = XOpenDisplay(xvfb.display.c_str());
    char pattern[] = "/tmp/velloran-real-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    if (routed_logos)
      std::ofstream(dir / "config.toml")
          << "version = 1\n\n[[rules]]\nbundle_id = \"XLogo\"\naction = \"route\"\nworkspace = 2\n";
  }
  ~Desk() {
    stop(agent, SIGKILL);
    for (pid_t c : clients) stop(c, SIGTERM);
    if (x) XCloseDisplay(x);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  bool ok() const { return x != nullptr && !dir.empty(); }

  std::vector<std::string> env(const std::string& display) const {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("VELLORAN_") || entry.starts_with("DISPLAY=")) continue;
      out.emplace_back(entry);
    }
    out.push_back("DISPLAY=" + display);
    out.push_back("VELLORAN_APPLICATION_SUPPORT=" + dir.string());
    out.push_back("VELLORAN_DISABLE_UPDATES=1");
    return out;
  }

  void open(const std::string& program, int count) {
    for (int i = 0; i < count; ++i)
      clients.push_back(spawn({program, "-geometry", "200x150+" + std::to_string(40 + 30 * i) + "+" +
                                              std::to_string(40 + 20 * i)},
                              env(xvfb.display)));
  }
  // The root's children of the class, mapped or not.
  std::vector<Window> windows_of(const std::string& klass) {
    std::vector<Window> out;
    Window root, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
      XClassHint hint{};
      if (XGetClassHint(x, kids[i], &hint)) {
        if (hint.res_class && klass == hint.res_class) out.push_back(kids[i]);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (kids) XFree(kids);
    return out;
  }
  Frame frame(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(x, w, &a);
    int fx = 0, fy = 0;
    Window child;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &fx, &fy, &child);
    return Frame{fx - a.border_width, fy - a.border_width, a.width + 2 * a.border_width,
                 a.height + 2 * a.border_width};
  }
  // Tiled: all inside the screen, apart, filling most of it.
  bool tiled(const std::vector<Window>& ws) {
    long area = 0;
    std::vector<Frame> seen;
    for (Window w : ws) {
      const Frame f = frame(w);
      if (f.x < -1 || f.y < -1 || f.x + f.width > 1281 || f.y + f.height > 801) return false;
      for (const Frame& g : seen) {
        const long ox = std::min(f.x + f.width, g.x + g.width) - std::max(f.x, g.x);
        const long oy = std::min(f.y + f.height, g.y + g.height) - std::max(f.y, g.y);
        if (ox > 2 && oy > 2) return false;
      }
      seen.push_back(f);
      area += long{f.width} * f.height;
    }
    return !ws.empty() && area * 10 >= 1280L * 800 * 7;
  }
  // Parked: at most a sliver on the screen.
  bool parked(const std::vector<Window>& ws) {
    return std::all_of(ws.begin(), ws.end(), [&](Window w) {
      const Frame f = frame(w);
      const int ox = std::min(f.x + f.width, 1280) - std::max(f.x, 0);
      const int oy = std::min(f.y + f.height, 800) - std::max(f.y, 0);
      return ox < 2 || oy < 2;
    });
  }

  bool start_agent() {
    agent = spawn({VELLORAN_BINARY}, env(proxy.display));
    return eventually([&] { return send(dir, {"status"}); });
  }
  void stop_agent() {
    stop(agent, SIGTERM);
    agent = -1;
  }
};

void BM_StartToFirstTiledFrame(benchmark::State& state) {
  Desk desk(false);
  if (!desk.ok()) {
    state.SkipWithError("no Xvfb or proxy");
    return;
  }
  desk.open("xclock", CLIENTS);
  std::vector<Window> clocks;
  if (!eventually([&] { return (clocks = desk.windows_of("XClock")).size() == CLIENTS; })) {
    state.SkipWithError("the clients did not start");
    return;
  }
  for (auto _ : state) {
    // Each start finds the windows where the user left them, with no saved state.
    for (std::size_t i = 0; i < clocks.size(); ++i)
      XMoveResizeWindow(desk.x, clocks[i], 40 + 30 * int(i), 40 + 20 * int(i), 200, 150);
    XSync(desk.x, False);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(desk.dir, ec)) fs::remove_all(entry.path(), ec);
    const auto start = Clock::now();
    desk.agent = spawn({VELLORAN_BINARY}, desk.env(desk.proxy.display));
    const bool tiled = eventually([&] { return desk.tiled(clocks); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    desk.stop_agent();
    if (!tiled) {
      state.SkipWithError("the windows were never tiled");
      return;
    }
  }
}
BENCHMARK(BM_StartToFirstTiledFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SwitchTwoByTen(benchmark::State& state) {
  Desk desk(true);
  if (!desk.ok()) {
    state.SkipWithError("no Xvfb or proxy");
    return;
  }
  desk.open("xclock", CLIENTS);
  desk.open("xlogo", CLIENTS);
  std::vector<Window> one, two;
  if (!eventually([&] {
        one = desk.windows_of("XClock");
        two = desk.windows_of("XLogo");
        return one.size() == CLIENTS && two.size() == CLIENTS;
      })) {
    state.SkipWithError("the clients did not start");
    return;
  }
  if (!desk.start_agent() || !eventually([&] { return desk.tiled(one) && desk.parked(two); })) {
    state.SkipWithError("the first workspace was never tiled");
    return;
  }
  bool on_two = false;
  std::uint64_t requests = 0;
  for (auto _ : state) {
    const auto before = desk.proxy.requests.load();
    const auto start = Clock::now();
    on_two = !on_two;
    (void)send(desk.dir, {"switch", on_two ? "2" : "1"});
    const auto& shown = on_two ? two : one;
    const auto& hidden = on_two ? one : two;
    const bool done = eventually([&] { return desk.tiled(shown) && desk.parked(hidden); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    requests += desk.proxy.requests.load() - before;
    if (!done) {
      state.SkipWithError("a switch never settled");
      return;
    }
  }
  state.counters["x_requests_per_switch"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
  desk.stop_agent();
}
BENCHMARK(BM_SwitchTwoByTen)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
