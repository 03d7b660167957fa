// Switching back and forth between two workspaces of 10 windows each on one display:
// every switch reveals the 10 parked windows of the incoming workspace, lays them out
// and parks the 10 of the outgoing one. Reports, per switch, the Accessibility calls and
// round trips (every call but a time-out setting, window-number look-ups included), the
// virtual time the switch waits (reveal polling, focus confirmation), the writes, the
// parked-window file writes and the time-outs paid to applications that do not answer.
// The hung case makes the last application (two windows on each side) stop answering.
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
  const bool hung = state.range(1) != 0;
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

  if (hung) desktop.set_hangs(pid_of(WINDOWS - 1), true);

  std::uint64_t calls = 0;
  std::uint64_t waited_nanos = 0;
  std::uint64_t attempts = 0;
  std::uint64_t switches = 0;
  std::uint64_t refused = 0;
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
    ++attempts;
    clock.advance(std::chrono::seconds(1));
    if (!result) {
      // A hung application may make the switch roll back; that is what the case measures.
      if (!hung) {
        state.SkipWithError(result.error().c_str());
        break;
      }
      ++refused;
      continue;
    }
    failed += result->failed;
    ++switches;
    to_two = !to_two;
    // The user pauses between switches (above): no focus request is still young at the next one.
  }
  // The last switch really showed its workspace (to_two names the next target).
  const auto shown = rt->visible_workspaces(outputs);
  if (switches > 0 && (shown.empty() || shown.front().workspace != (to_two ? one : two))) {
    state.SkipWithError("the last switch did not show its workspace");
  }
  if (attempts > 0) {
    const double n = double(attempts);
    // Each switch moves every window of both workspaces once.
    const double round_trips = double(calls - kinds.timeouts - kinds.observers);
    state.counters["ax_calls_per_switch"] = double(calls) / n;
    state.counters["ax_calls_per_window"] = double(calls) / n / WINDOWS;
    state.counters["round_trips_per_switch"] = round_trips / n;
    state.counters["round_trips_per_window"] = round_trips / n / WINDOWS;
    state.counters["number_lookups_per_switch"] = (round_trips - double(kinds.round_trips())) / n;
    state.counters["timeout_settings_per_switch"] = double(kinds.timeouts) / n;
    state.counters["virtual_ms_per_switch"] = double(waited_nanos) / 1e6 / n;
    state.counters["failed_per_switch"] = double(failed) / n;
    state.counters["refused_switches"] = double(refused) / n;
    state.counters["timeouts_paid_per_switch"] = double(kinds.late) / n;
    state.counters["writes_per_switch"] = double(kinds.writes) / n;
    state.counters["batch_reads_per_switch"] = double(kinds.batch_reads) / n;
    state.counters["single_reads_per_switch"] = double(kinds.reads) / n;
    // The parked-window file is written whole and synced, each time.
    state.counters["parked_writes_per_switch"] = double(backend.parked_writes - parked_before) / n;
    state.counters["state_writes_per_switch"] = double(backend.state_writes - state_before) / n;
  }
  bench::shut_down(rt, data);
}
// With the window server showing moves at once, and 40 ms late (the reveal polls for them);
// then with one application hung.
BENCHMARK(BM_SwitchTwoWorkspaces)
    ->ArgNames({"server_lag_ms", "hung"})
    ->Args({0, 0})
    ->Args({40, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
