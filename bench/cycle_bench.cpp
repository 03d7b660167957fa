// One full reconcile cycle over 100 windows of 10 applications spread across all 36
// workspaces on two displays, once the arrangement has settled: CPU time and
// Accessibility calls per window by kind, and the writes (none when nothing changed).
#include "quiet_stderr.hpp"
#include "sim_desk.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/displays.hpp>

#include <platform/sim/desktop.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

namespace sim = platform::sim;
using namespace velloran;

constexpr int APPS = 10;
constexpr int WINDOWS_PER_APP = 10;
constexpr int WINDOWS = APPS * WINDOWS_PER_APP;

std::uint32_t number_of(int app, int window) { return static_cast<std::uint32_t>(1000 + app * 100 + window); }

void fill(sim::Desktop& desktop) {
  bench::plug_display(desktop, 1, "MAIN", "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1055});
  bench::plug_display(desktop, 2, "SIDE", "Side", {1920, 280, 1280, 800}, {1920, 280, 1280, 800});
  bench::launch_apps(desktop, APPS, WINDOWS_PER_APP, number_of, [](int, int w) {
    return sim::Frame{double(40 + 10 * w), double(60 + 10 * w), 700, 500};
  });
}

void BM_SettledCycle(benchmark::State& state) {
  const auto data = bench::use_data_folder("velloran-cycle-bench");
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  fill(desktop);
  bench::CountedRuntime run(desktop, clock);
  bench::AxTally& tally = run.tally;
  bench::CountingBackend& backend = *run.backend;
  auto& rt = run.rt;
  for (std::size_t i = 0; i < workspace::WorkspaceId::COUNT; ++i) {
    rt->workspaces.enabled.insert(workspace::WorkspaceId::from_index(i));
  }
  const auto outputs = *macos::displays::outputs(desktop);
  // Window n of the desktop goes to workspace n mod 36, on its workspace's display.
  for (int n = 0; n < WINDOWS; ++n) {
    const auto w = workspace::WorkspaceId::from_index(static_cast<std::size_t>(n % 36));
    const model::PhysicalWindowId id{{100 + n / WINDOWS_PER_APP, bench::LAUNCH_MS},
                                     number_of(n / WINDOWS_PER_APP, n % WINDOWS_PER_APP)};
    bench::adopt_tile(*rt, id, w, outputs);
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
  bench::shut_down(rt, data);
}
BENCHMARK(BM_SettledCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
