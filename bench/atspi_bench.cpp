// The settings window served over the desktop's accessibility bus to a screen reader's own
// client library (Debian's pyatspi): the agent of this build on the default scenario under an
// Xvfb and a session bus of its own, measured by the client from outside.
//
//   serve   seconds a node for a client reading every node (name, role, states, children),
//           each round trip through the bus included; goal: well under a millisecond
//   idle    the agent's main-thread wakes and CPU ticks while nobody asks; goal: zero
//   burst   seconds for 10,000 requests sent at once to be answered (answered a slice at a
//           time between frames); counter stall_ms: the longest stretch the loop spent
//           answering in one go meanwhile, how late a frame falling due could start (goal: 2 ms)
//
// The manual time of each is its figure; counters hold the rest. Without Xvfb, a session bus
// launcher or pyatspi it measures nothing. VELLORAN_ATSPI_ROUNDS sets the rounds (default 5).
#include "xvfb.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path agent_path;

bool have_tools() {
  return std::system("command -v Xvfb dbus-run-session >/dev/null 2>&1") == 0 &&
         std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") == 0 &&
         fs::exists("/usr/libexec/at-spi-bus-launcher");
}

// One run of the client: its figures by name.
std::optional<std::map<std::string, double>> run_client(int rounds, double idle_s) {
  const bench_x11::Xvfb x("1728x1117x24");
  if (x.display.empty()) return std::nullopt;
  const fs::path data = fs::temp_directory_path() / ("velloran-atspi-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("VELLORAN_DISABLE_UPDATES", "1", 1);
    unsetenv("NO_AT_BRIDGE");
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    const std::string r = std::to_string(rounds), i = std::to_string(idle_s);
    execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/usr/bin/python3", BENCH_DIR "/atspi_bench_client.py",
          agent_path.c_str(), data.c_str(), r.c_str(), i.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  fs::remove_all(data, ec);
  const auto at = text.find("figures ");
  if (at == std::string::npos) return std::nullopt;
  std::map<std::string, double> figures;
  std::istringstream words(text.substr(at + 8));
  for (std::string w; words >> w;)
    if (const auto eq = w.find('='); eq != std::string::npos) figures[w.substr(0, eq)] = std::atof(w.c_str() + eq + 1);
  return figures;
}

std::optional<std::map<std::string, double>> figures_once() {
  static std::optional<std::map<std::string, double>> kept;
  static bool ran = false;
  if (!ran) {
    ran = true;
    const char* r = std::getenv("VELLORAN_ATSPI_ROUNDS");
    kept = run_client(r && *r ? std::atoi(r) : 5, 5.0);
  }
  return kept;
}

void BM_Serve(benchmark::State& state) {
  const auto f = figures_once();
  for (auto _ : state) {
    if (!f) {
      state.SkipWithError("the client measured nothing");
      return;
    }
    const double nodes = f->at("nodes");
    const double rounds = std::getenv("VELLORAN_ATSPI_ROUNDS") ? std::atof(std::getenv("VELLORAN_ATSPI_ROUNDS")) : 5;
    state.SetIterationTime(f->at("reads") / (nodes * rounds));
    state.counters["nodes"] = nodes;
    state.counters["us_per_node"] = f->at("reads") / (nodes * rounds) * 1e6;
  }
}

void BM_Idle(benchmark::State& state) {
  const auto f = figures_once();
  for (auto _ : state) {
    if (!f) {
      state.SkipWithError("the client measured nothing");
      return;
    }
    state.SetIterationTime(5.0);
    state.counters["main_wakes"] = f->at("wakes");
    state.counters["cpu_ticks"] = f->at("ticks");
  }
}

void BM_Burst(benchmark::State& state) {
  const auto f = figures_once();
  for (auto _ : state) {
    if (!f) {
      state.SkipWithError("the client measured nothing");
      return;
    }
    state.SetIterationTime(f->at("burst"));
    state.counters["us_per_request"] = f->at("burst") / 10000 * 1e6;
    state.counters["stall_ms"] = f->at("stall") * 1e3;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!have_tools()) {
    std::printf("atspi_bench: no Xvfb, dbus-run-session or pyatspi, nothing measured\n");
    return 0;
  }
  agent_path = fs::weakly_canonical(fs::path(argv[0])).parent_path().parent_path() / "agent" / "velloran";
  if (access(agent_path.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "atspi_bench: no agent at %s\n", agent_path.c_str());
    return 1;
  }
  for (const auto& [name, fn] : {std::pair{"serve", &BM_Serve}, std::pair{"idle", &BM_Idle}, std::pair{"burst", &BM_Burst}})
    benchmark::RegisterBenchmark((std::string("Atspi/") + name).c_str(), fn)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
