// One full reconcile cycle over 10, 100 and 1,000 windows of applications with 10 windows
// each, spread across all 36 workspaces on two displays, once the arrangement has settled:
// CPU time and Accessibility calls per window by kind, and the writes (none when nothing
// changed). Then the cycle that follows one window opening, at the same sizes.
#include "quiet_stderr.hpp"
#include "sim_desk.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/displays.hpp>

#include <platform/sim/desktop.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace {

namespace sim = platform::sim;
using namespace velloran;

constexpr int WINDOWS_PER_APP = 10;

std::uint32_t number_of(int app, int window) { return static_cast<std::uint32_t>(1000 + app * 100 + window); }

void fill(sim::Desktop& desktop, int apps) {
  bench::plug_display(desktop, 1, "MAIN", "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1055});
  bench::plug_display(desktop, 2, "SIDE", "Side", {1920, 280, 1280, 800}, {1920, 280, 1280, 800});
  bench::launch_apps(desktop, apps, WINDOWS_PER_APP, number_of, [](int, int w) {
    return sim::Frame{double(40 + 10 * w), double(60 + 10 * w), 700, 500};
  });
}

// The desk of `windows` windows, tiled across every workspace and settled.
struct SettledDesk {
  explicit SettledDesk(int windows)
      : data(bench::use_data_folder("velloran-cycle-bench")), desktop(clock), count(windows) {
    fill(desktop, windows / WINDOWS_PER_APP);
    run = std::make_unique<bench::CountedRuntime>(desktop, clock);
    auto& rt = run->rt;
    for (std::size_t i = 0; i < workspace::WorkspaceId::COUNT; ++i) {
      rt->workspaces.enabled.insert(workspace::WorkspaceId::from_index(i));
    }
    outputs = *macos::displays::outputs(desktop);
    // Window n of the desktop goes to workspace n mod 36, on its workspace's display.
    for (int n = 0; n < windows; ++n) {
      const auto w = workspace::WorkspaceId::from_index(static_cast<std::size_t>(n % 36));
      const model::PhysicalWindowId id{{100 + n / WINDOWS_PER_APP, bench::LAUNCH_MS},
                                       number_of(n / WINDOWS_PER_APP, n % WINDOWS_PER_APP)};
      bench::adopt_tile(*rt, id, w, outputs);
    }
    // Settle: park the hidden workspaces, tile the shown ones, and let window memory record
    // the placements once they have held for a while (its writes come some 10 s later).
    for (int i = 0; i < 10; ++i) {
      (void)rt->cycle(outputs, cancel);
      clock.advance(std::chrono::seconds(3));
    }
  }
  ~SettledDesk() { bench::shut_down(run->rt, data); }

  std::filesystem::path data;
  base::VirtualClock clock;
  sim::Desktop desktop;
  int count;
  bench::QuietStderr quiet;  // the park pass logs every window it parks
  std::unique_ptr<bench::CountedRuntime> run;
  macos::displays::DisplayOutputs outputs;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

void BM_SettledCycle(benchmark::State& state) {
  const int WINDOWS = static_cast<int>(state.range(0));
  SettledDesk desk(WINDOWS);
  auto& clock = desk.clock;
  auto& desktop = desk.desktop;
  auto& rt = desk.run->rt;
  auto& tally = desk.run->tally;
  auto& backend = *desk.run->backend;
  const auto& outputs = desk.outputs;
  const auto& cancel = desk.cancel;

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
}
BENCHMARK(BM_SettledCycle)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The cycle that finds one new window of the first application and tiles it; closing it
// again and the cycle that follows are left out of the timing.
void BM_OneWindowOpenedCycle(benchmark::State& state) {
  const int WINDOWS = static_cast<int>(state.range(0));
  SettledDesk desk(WINDOWS);
  auto& clock = desk.clock;
  auto& desktop = desk.desktop;
  auto& rt = desk.run->rt;
  auto& backend = *desk.run->backend;
  std::uint64_t calls = 0;
  std::uint64_t cycles = 0;
  std::uint64_t state_writes = 0;
  std::uint32_t next = 900000;
  for (auto _ : state) {
    state.PauseTiming();
    sim::WindowSpec spec;
    spec.number = next++;
    spec.frame = {300, 200, 640, 480};
    const auto key = desktop.open_window(100, spec);
    const auto before = desktop.ax_call_count();
    const auto writes_before = backend.state_writes;
    state.ResumeTiming();
    auto result = rt->cycle(desk.outputs, desk.cancel);
    state.PauseTiming();
    calls += desktop.ax_call_count() - before;
    state_writes += backend.state_writes - writes_before;
    ++cycles;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    clock.advance(std::chrono::seconds(1));
    desktop.close_window(key);
    (void)rt->cycle(desk.outputs, desk.cancel);
    clock.advance(std::chrono::seconds(1));
    state.ResumeTiming();
  }
  if (cycles > 0) {
    state.counters["ax_calls_per_window"] = double(calls) / double(cycles) / WINDOWS;
    state.counters["state_writes_per_cycle"] = double(state_writes) / double(cycles);
  }
  state.counters["cpu_per_window"] =
      benchmark::Counter(double(WINDOWS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneWindowOpenedCycle)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
