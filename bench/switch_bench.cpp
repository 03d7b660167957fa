// Switching back and forth between two workspaces of 10 windows each on one display:
// every switch reveals the 10 parked windows of the incoming workspace, lays them out
// and parks the 10 of the outgoing one. Reports, per switch, the Accessibility calls and
// the virtual time the switch waits (reveal polling, focus confirmation), the writes
// and the parked-window file writes.
#include "quiet_stderr.hpp"
#include "sim_desk.hpp"

#include <velloran/app/focus/tracker.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/spaces.hpp>

#include <platform/sim/desktop.hpp>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace sim = platform::sim;
using namespace velloran;
using workspace::WorkspaceId;

constexpr int APPS = 5;
constexpr int WINDOWS_PER_APP = 4;
constexpr int WINDOWS = APPS * WINDOWS_PER_APP;  // 10 on each workspace

std::uint32_t number_of(int n) {
  return static_cast<std::uint32_t>(1000 + (n / WINDOWS_PER_APP) * 100 + n % WINDOWS_PER_APP);
}
std::int32_t pid_of(int n) { return 100 + n / WINDOWS_PER_APP; }

// `lag`: how long the window server takes to show a window's move (0: at once).
void fill(sim::Desktop& desktop, base::Duration lag) {
  bench::plug_display(desktop, 1, "MAIN", "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1055});
  bench::launch_apps(
      desktop, APPS, WINDOWS_PER_APP, [](int a, int w) { return number_of(a * WINDOWS_PER_APP + w); },
      [](int a, int w) { return sim::Frame{double(40 + 20 * w), double(60 + 20 * a), 700, 500}; }, lag);
}

void BM_SwitchTwoWorkspaces(benchmark::State& state) {
  const auto data = bench::use_data_folder("velloran-switch-bench-" + std::to_string(::getpid()));
  ::unsetenv("VELLORAN_CONFIG");
  macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });

  base::VirtualClock clock;
  macos::spaces::epoch(clock);
  sim::Desktop desktop(clock);
  fill(desktop, std::chrono::milliseconds(state.range(0)));
  desktop.move_pointer({5, 5});
  bench::CountedRuntime run(desktop, clock);
  bench::AxTally& tally = run.tally;
  bench::CountingBackend& backend = *run.backend;
  auto& rt = run.rt;
  const auto outputs = *macos::displays::outputs(desktop);
  rt->displays.current = outputs;

  const WorkspaceId one = WorkspaceId::from_index(0);
  const WorkspaceId two = WorkspaceId::from_index(1);
  // Even windows tile workspace 1, odd ones workspace 2: both hold windows of every app.
  for (int n = 0; n < WINDOWS; ++n) {
    const model::PhysicalWindowId id{{pid_of(n), bench::LAUNCH_MS}, number_of(n)};
    bench::adopt_tile(*rt, id, n % 2 == 0 ? one : two, outputs);
  }
  desktop.set_focused_window(pid_of(0), desktop.window_key(number_of(0)));
  desktop.activate(pid_of(0));

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  bench::QuietStderr quiet;  // two log lines per switch
  // Settle: workspace 1 tiled on screen, workspace 2's windows parked in a corner.
  for (int i = 0; i < 3; ++i) {
    (void)rt->cycle(outputs, cancel);
    clock.advance(std::chrono::seconds(3));
  }
  for (int n = 1; n < WINDOWS; n += 2) {
    if (!rt->parked.contains_key({{pid_of(n), bench::LAUNCH_MS}, number_of(n)})) {
      state.SkipWithError("the hidden workspace's windows were not parked");
      bench::shut_down(rt, data);
      return;
    }
  }

  std::uint64_t calls = 0;
  std::uint64_t waited_nanos = 0;
  std::uint64_t switches = 0;
  std::uint64_t failed = 0;
  bench::AxTally::Counts kinds;
  const auto parked_before = backend.parked_writes;
  const auto state_before = backend.state_writes;
  bool to_two = true;
  for (auto _ : state) {
    const auto before_calls = desktop.ax_call_count();
    const auto kinds_before = tally.counts();
    const auto before = clock.now();
    auto result = rt->switch_with(to_two ? two : one, outputs, cancel, false, app::focus::POINTER_STAYS);
    waited_nanos += static_cast<std::uint64_t>(clock.now().saturating_since(before).count());
    calls += desktop.ax_call_count() - before_calls;
    kinds += tally.counts() - kinds_before;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    failed += result->failed;
    ++switches;
    to_two = !to_two;
    // The user pauses between switches; no focus request is still young at the next one.
    clock.advance(std::chrono::seconds(1));
  }
  // The last switch really showed its workspace (to_two names the next target).
  const auto shown = rt->visible_workspaces(outputs);
  if (switches > 0 && (shown.empty() || shown.front().workspace != (to_two ? one : two))) {
    state.SkipWithError("the last switch did not show its workspace");
  }
  if (switches > 0) {
    state.counters["ax_calls_per_switch"] = double(calls) / double(switches);
    // Each switch moves every window of both workspaces once.
    state.counters["ax_calls_per_window"] = double(calls) / double(switches) / WINDOWS;
    state.counters["virtual_ms_per_switch"] = double(waited_nanos) / 1e6 / double(switches);
    state.counters["failed_per_switch"] = double(failed) / double(switches);
    state.counters["writes_per_switch"] = double(kinds.writes) / double(switches);
    state.counters["batch_reads_per_switch"] = double(kinds.batch_reads) / double(switches);
    state.counters["single_reads_per_switch"] = double(kinds.reads) / double(switches);
    // Every restore and park writes the parked-window file whole, synced.
    state.counters["parked_writes_per_switch"] = double(backend.parked_writes - parked_before) / double(switches);
    state.counters["state_writes_per_switch"] = double(backend.state_writes - state_before) / double(switches);
  }
  bench::shut_down(rt, data);
}
// With the window server showing moves at once, and 40 ms late (the reveal polls for them).
BENCHMARK(BM_SwitchTwoWorkspaces)->ArgName("server_lag_ms")->Arg(0)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
