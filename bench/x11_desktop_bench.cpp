// The window services on a real X server beside the simulated desktop: 20 windows (xlogo
// clients in an Xvfb of the bench's own, no window manager), read as a settled reconcile
// cycle reads them (the window list, each application's windows, one batch read each), and
// written as a switch between two workspaces of 10 writes them (each window moved and sized:
// 10 laid out, 10 parked). Reports per window the blocking waits for replies (the round
// trips the X server costs) and the CPU time, and the simulated desktop's calls beside them.
#include "xvfb.hpp"

#include "sim_desk.hpp"

#include <platform/sim/desktop.hpp>
#include <platform/x11/desktop.hpp>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ax = platform::ax;
namespace cg = platform::cg;
namespace sim = platform::sim;

constexpr int WINDOWS = 20;

const std::vector<std::string> READ = {"AXRole",     "AXSubrole",  "AXTitle",   "AXPosition",
                                       "AXSize",     "AXMinimized", "AXFocused", "AXFullScreen"};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

pid_t run(std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// An Xvfb for the whole run with 20 xlogo windows on it, DISPLAY pointing at it.
struct Server {
  bench_x11::Xvfb xvfb{"1920x1080x24"};
  std::vector<pid_t> clients;
  std::string display = xvfb.display;
  Server() {
    if (display.empty()) return;
    setenv("DISPLAY", display.c_str(), 1);
    for (int n = 0; n < WINDOWS; ++n)
      clients.push_back(run({"xlogo", "-geometry",
                             "300x200+" + std::to_string(40 + 20 * n) + "+" + std::to_string(60 + 20 * n)}));
  }
  ~Server() {
    for (pid_t c : clients) {
      kill(c, SIGTERM);
      waitpid(c, nullptr, 0);
    }
  }
};

struct Window {
  std::int32_t pid = 0;
  ax::Element element;
};

// The windows of the given applications as their elements list them.
std::vector<Window> windows_of(ax::Accessibility& a, const std::vector<std::int32_t>& pids) {
  std::vector<Window> out;
  for (std::int32_t pid : pids) {
    auto list = a.copy_attribute_value(a.create_application(pid), "AXWindows");
    if (!list) continue;
    if (const auto* array = list->get_if<ax::Array>())
      for (const auto& v : *array)
        if (const auto* e = v.get_if<ax::Element>()) out.push_back({pid, *e});
  }
  return out;
}

// What a settled cycle reads: the on-screen list, then every application's windows and one
// batch read of each.
std::size_t cycle(platform::Services& s, const std::vector<std::int32_t>& pids) {
  std::size_t read = 0;
  auto list = s.window_server.copy_window_info(cg::WINDOW_LIST_OPTION_ON_SCREEN_ONLY, 0);
  benchmark::DoNotOptimize(list);
  for (const auto& w : windows_of(s.ax, pids)) {
    auto values = s.ax.copy_multiple_attribute_values(w.element, READ, 0);
    read += values && *values ? (*values)->size() : 0;
  }
  return read;
}

// What a switch writes: the incoming half laid out in columns, the outgoing half parked.
void switch_once(platform::Services& s, const std::vector<Window>& windows, bool to_two) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const bool incoming = (i % 2 == 1) == to_two;
    const ax::Point at = incoming ? ax::Point{double(96 * (i / 2)), 25} : ax::Point{1919, 1079};
    const ax::Size size = incoming ? ax::Size{96, 1030} : ax::Size{300, 200};
    (void)s.ax.set_attribute_value(windows[i].element, "AXPosition", ax::Value(at));
    (void)s.ax.set_attribute_value(windows[i].element, "AXSize", ax::Value(size));
  }
}

enum class What { Cycle, Switch };

template <class Count>
void measure(benchmark::State& state, platform::Services& s, const std::vector<std::int32_t>& pids, What what,
             Count count, const char* counted) {
  const auto windows = windows_of(s.ax, pids);
  if (windows.size() != WINDOWS) return state.SkipWithError("not every window is listed");
  const std::uint64_t before = count();
  const double cpu_before = cpu_seconds();
  bool to_two = true;
  for (auto _ : state) {
    if (what == What::Cycle) {
      benchmark::DoNotOptimize(cycle(s, pids));
    } else {
      switch_once(s, windows, to_two);
      to_two = !to_two;
    }
  }
  const double n = double(state.iterations()) * WINDOWS;
  state.counters[counted] = double(count() - before) / n;
  state.counters["cpu_us_per_window"] = (cpu_seconds() - cpu_before) * 1e6 / n;
}

void BM_X11(benchmark::State& state) {
  static Server server;
  if (server.display.empty()) return state.SkipWithError("no Xvfb");
  auto opened = platform::x11::Desktop::open(server.display);
  if (!opened) return state.SkipWithError(opened.error().c_str());
  // The pointer plays no part here; the simulated one stands in.
  base::VirtualClock clock;
  sim::Desktop input(clock);
  platform::Services s = (*opened)->services(input);
  std::vector<std::int32_t> pids;
  for (pid_t c : server.clients) pids.push_back(c);
  // The clients map their windows in their own time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (windows_of(s.ax, pids).size() < WINDOWS && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  measure(state, s, pids, What(state.range(0)), [] { return platform::x11::blocking_waits(); },
          "round_trips_per_window");
}
BENCHMARK(BM_X11)->ArgName("switch")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Simulated(benchmark::State& state) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  bench::plug_display(desktop, 1, "MAIN", "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1055});
  bench::launch_apps(
      desktop, 2, WINDOWS / 2, [](int a, int w) { return static_cast<std::uint32_t>(1000 + a * 100 + w); },
      [](int a, int w) { return sim::Frame{double(40 + 20 * w), double(60 + 20 * a), 300, 200}; });
  platform::Services s{desktop, desktop, desktop, desktop, desktop};
  measure(state, s, {100, 101}, What(state.range(0)), [&] { return desktop.ax_call_count(); }, "ax_calls_per_window");
}
BENCHMARK(BM_Simulated)->ArgName("switch")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
