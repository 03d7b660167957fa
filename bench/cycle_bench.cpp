// One full reconcile cycle over 100 windows of 10 applications spread across all 36
// workspaces on two displays, once the arrangement has settled: CPU time and
// Accessibility calls per window by kind, and the writes (none when nothing changed).
#include "ax_tally.hpp"
#include "counting_backend.hpp"
#include "quiet_stderr.hpp"

#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/window_cache.hpp>

#include <platform/sim/desktop.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace sim = platform::sim;
namespace fs = std::filesystem;
using namespace velloran;
using app::runtime::WorkspaceRuntime;

constexpr int APPS = 10;
constexpr int WINDOWS_PER_APP = 10;
constexpr int WINDOWS = APPS * WINDOWS_PER_APP;
constexpr double LAUNCH = 1700000000.0;
constexpr std::uint64_t LAUNCH_MS = 1700000000000;

void fill(sim::Desktop& desktop) {
  sim::DisplaySpec main;
  main.number = 1;
  main.uuid = "MAIN";
  main.name = "Main";
  main.frame = {0, 0, 1920, 1080};
  main.visible_frame = {0, 0, 1920, 1055};
  desktop.plug_display(main);
  sim::DisplaySpec side;
  side.number = 2;
  side.uuid = "SIDE";
  side.name = "Side";
  side.frame = {1920, 280, 1280, 800};
  side.visible_frame = {1920, 280, 1280, 800};
  desktop.plug_display(side);
  for (int a = 0; a < APPS; ++a) {
    sim::AppSpec app;
    app.pid = 100 + a;
    app.launch_date = LAUNCH;
    app.name = "app" + std::to_string(a);
    app.bundle_id = "com.example.app" + std::to_string(a);
    for (int w = 0; w < WINDOWS_PER_APP; ++w) {
      sim::WindowSpec spec;
      spec.number = static_cast<std::uint32_t>(1000 + a * 100 + w);
      spec.frame = {double(40 + 10 * w), double(60 + 10 * w), 700, 500};
      app.windows.push_back(spec);
    }
    app.focused = app.windows.front().number;
    desktop.launch(app);
  }
}

void BM_SettledCycle(benchmark::State& state) {
  const fs::path data = fs::temp_directory_path() / "velloran-cycle-bench";
  fs::create_directories(data);
  ::setenv("VELLORAN_APPLICATION_SUPPORT", data.c_str(), 1);
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  fill(desktop);
  bench::AxTally tally(desktop);
  platform::Services services{tally, desktop, desktop, desktop, desktop};
  auto counting = std::make_unique<bench::CountingBackend>(services, clock);
  bench::CountingBackend& backend = *counting;
  auto rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(counting),
                                                        app::runtime::ManagedDisplays::Both, {}, config::Config{},
                                                        std::nullopt);
  for (std::size_t i = 0; i < workspace::WorkspaceId::COUNT; ++i) {
    rt->workspaces.enabled.insert(workspace::WorkspaceId::from_index(i));
  }
  const auto outputs = *macos::displays::outputs(desktop);
  // Window n of the desktop goes to workspace n mod 36, on its workspace's display.
  for (int n = 0; n < WINDOWS; ++n) {
    const auto w = workspace::WorkspaceId::from_index(static_cast<std::size_t>(n % 36));
    const model::PhysicalWindowId id{{100 + n / WINDOWS_PER_APP, LAUNCH_MS},
                                     static_cast<std::uint32_t>(1000 + (n / WINDOWS_PER_APP) * 100 + n % WINDOWS_PER_APP)};
    const auto frame = WorkspaceRuntime::output_for(rt->workspaces, w, outputs);
    rt->workspaces.adopt_tile(id, w, rt->columns(), rt->settings_for(frame, 2).canvas(), std::nullopt);
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  bench::QuietStderr quiet;  // the park pass logs every window it parks
  // Settle: park the hidden workspaces, tile the shown ones, and let window memory record
  // the placements once they have held for a while (its writes come some 10 s later).
  for (int i = 0; i < 10; ++i) {
    (void)rt->cycle(outputs, cancel);
    clock.advance(std::chrono::seconds(3));
  }

  std::uint64_t calls = 0;
  std::uint64_t cycles = 0;
  std::uint64_t failed = 0;
  bench::AxTally::Counts kinds;
  const auto parked_before = backend.parked_writes;
  const auto state_before = backend.state_writes;
  const auto placements_before = backend.placements;
  for (auto _ : state) {
    const auto before = desktop.ax_call_count();
    const auto kinds_before = tally.counts();
    auto result = rt->cycle(outputs, cancel);
    calls += desktop.ax_call_count() - before;
    kinds += tally.counts() - kinds_before;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    failed += result->failed;
    ++cycles;
    clock.advance(std::chrono::seconds(1));
  }
  if (cycles > 0) {
    state.counters["ax_calls_per_window"] = double(calls) / double(cycles) / WINDOWS;
    state.counters["retries_per_cycle"] = double(failed) / double(cycles);
    const double per_window = double(cycles) * WINDOWS;
    state.counters["batch_reads_per_window"] = double(kinds.batch_reads) / per_window;
    state.counters["single_reads_per_window"] = double(kinds.reads) / per_window;
    state.counters["timeouts_per_window"] = double(kinds.timeouts) / per_window;
    // Window-number lookups and observer set-up: what the desktop counted besides.
    state.counters["other_calls_per_window"] =
        double(calls - kinds.batch_reads - kinds.reads - kinds.timeouts - kinds.writes) / per_window;
    state.counters["writes_per_cycle"] = double(kinds.writes) / double(cycles);
    state.counters["placements_per_cycle"] = double(backend.placements - placements_before) / double(cycles);
    state.counters["parked_writes_per_cycle"] = double(backend.parked_writes - parked_before) / double(cycles);
    state.counters["state_writes_per_cycle"] = double(backend.state_writes - state_before) / double(cycles);
  }
  state.counters["cpu_per_window"] =
      benchmark::Counter(double(WINDOWS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  rt->flush_workspace_state();
  rt.reset();
  macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
  std::error_code ignored;
  fs::remove_all(data, ignored);
}
BENCHMARK(BM_SettledCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
