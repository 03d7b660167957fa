// One live snapshot and one apply of 50 windows across 10 applications on the
// simulated desktop, with the Accessibility calls each window costs.
#include "sim_desk.hpp"

#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_cache.hpp>

#include <platform/sim/desktop.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

namespace sim = platform::sim;
using namespace velloran;

constexpr int APPS = 10;
constexpr int WINDOWS_PER_APP = 5;

void fill(sim::Desktop& desktop) {
  bench::plug_display(desktop, 1, std::nullopt, "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  for (int a = 0; a < APPS; ++a) {
    sim::AppSpec app;
    app.pid = 100 + a;
    app.launch_date = bench::LAUNCH + a;
    app.name = fmt::format("App{}", a);
    app.bundle_id = fmt::format("com.example.{}", app.name);
    for (int w = 0; w < WINDOWS_PER_APP; ++w) {
      sim::WindowSpec window;
      window.number = static_cast<std::uint32_t>(1000 + a * WINDOWS_PER_APP + w);
      window.frame = {double(20 * w), double(20 * a), 600, 400};
      window.title = fmt::format("Window {}", w);
      app.windows.push_back(window);
    }
    app.focused = 1000 + a * WINDOWS_PER_APP;
    desktop.launch(app);
  }
}

void BM_SnapshotThenApply(benchmark::State& state) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  fill(desktop);
  platform::Services services = desktop.services();
  const geometry::Rect screen{0, 0, 1920, 1080};
  reconcile::Settings settings;
  settings.frame = screen;
  settings.tolerance = 2;
  std::uint64_t calls = 0;
  std::uint64_t snapshot_calls = 0;
  std::uint64_t rounds = 0;
  bool flip = false;
  for (auto _ : state) {
    macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
    std::uint64_t before = desktop.ax_call_count();
    auto taken = macos::snapshot_in_output(services, screen);
    snapshot_calls += desktop.ax_call_count() - before;
    std::vector<reconcile::Placement> placements;
    int i = 0;
    for (const auto& app : taken->first.apps)
      for (const auto& w : std::get<observation::Observed>(app).windows) {
        reconcile::Placement p;
        p.window = w.window;
        // Alternate targets so every round really writes.
        p.frame = {(i % 10) * 190 + (flip ? 5 : 0), (i / 10) * 200, 190, 200};
        placements.push_back(p);
        ++i;
      }
    auto results = macos::apply::apply_managed(services, placements, settings, std::nullopt, [] { return false; });
    benchmark::DoNotOptimize(results);
    calls += desktop.ax_call_count() - before;
    ++rounds;
    flip = !flip;
  }
  const double per = double(rounds) * double(APPS * WINDOWS_PER_APP);
  state.counters["ax_calls_per_window"] = double(calls) / per;
  state.counters["snapshot_calls_per_window"] = double(snapshot_calls) / per;
  state.counters["apply_calls_per_window"] = double(calls - snapshot_calls) / per;
}
BENCHMARK(BM_SnapshotThenApply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
