// The developer tooling's costs on the frame path: an unchanged frame of a 2,000-node window
// with interaction telemetry off and on, the tracker's frame machine through one interaction,
// the watchdog's step through a slow 30 ms frame, a roll-up of a known signature, and one
// allocation through the counting allocator. Each reports allocations per iteration from the
// counting allocator's thread counters: telemetry off should cost nothing, the steps allocate
// nothing.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/frame.hpp>
#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/rollup.hpp>
#include <veda/runtime/interaction/watchdog.hpp>

#include <heapscout/alloc.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using veda::el::El;
namespace ti = veda::tooling::interaction;

constexpr int CARDS = 100, LEAVES = 19;

struct Board {};

El board_view(Board&, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text(std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    root.push_child(std::move(card));
  }
  return root;
}

veda::runtime::driver::RuntimeHooks<Board> hooks() {
  veda::runtime::driver::RuntimeHooks<Board> h;
  h.view = board_view;
  return h;
}

// Allocations of this thread since `from`, per iteration.
void report_allocs(benchmark::State& state, const heapscout::alloc::ThreadCounts& from) {
  const auto now = heapscout::alloc::thread_counts();
  const auto n = static_cast<double>(state.iterations());
  state.counters["allocs_per_iter"] = static_cast<double>(now.allocs - from.allocs) / n;
  state.counters["bytes_per_iter"] = static_cast<double>(now.bytes - from.bytes) / n;
}

void BM_FrameUnchanged(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  ti::gate::STATE = on ? ti::gate::ON : ti::gate::OFF;
  {
    veda::testkit::Harness<Board> kit{Board{}, hooks(), 920, 660, 2};
    kit.step_until_idle(60);
    kit.step();  // the tracker exists once telemetry ran a frame
    const auto from = heapscout::alloc::thread_counts();
    for (auto _ : state) benchmark::DoNotOptimize(kit.step());
    report_allocs(state, from);
    state.counters["nodes"] = static_cast<double>(kit.core.tree.nodes.size());
  }
  ti::gate::STATE = 0;
}

void BM_FrameMachineInteraction(benchmark::State& state) {
  namespace fm = ti::frame;
  ti::Names names;
  const auto route = names.route(std::nullopt, std::nullopt);
  const auto control = names.control("root/list/row:7/button");
  fm::Frame machine;
  base::Instant t{1'000'000};
  const auto from = heapscout::alloc::thread_counts();
  for (auto _ : state) {
    t = t + std::chrono::milliseconds(16);
    (void)fm::step(machine, fm::Event{fm::event::FrameBegins{true, t, true}});
    ti::Note note{route.first, route.second, control.first, control.second, "on_press", 3};
    auto began = fm::step(machine, fm::Event{fm::event::Handled{t, std::move(note), t, std::chrono::microseconds(300)}});
    benchmark::DoNotOptimize(began);
    (void)fm::step(machine, fm::Event{fm::event::Committed{1}});
    (void)fm::step(machine, fm::Event{fm::event::Built{true, 2.0, std::nullopt, t, {}, 4}});
    auto taken = fm::step(machine, fm::Event{fm::event::Take{}});
    benchmark::DoNotOptimize(taken);
  }
  report_allocs(state, from);
}

void BM_WatchdogSlowFrame(benchmark::State& state) {
  namespace wd = ti::watchdog;
  wd::State machine;
  std::uint64_t seq = 0;
  wd::Nanos start = 1;
  const auto from = heapscout::alloc::thread_counts();
  for (auto _ : state) {
    ++seq;
    // Ticks every millisecond of a 30 ms frame; samples taken when asked.
    for (wd::Nanos ms = 0; ms <= 30; ++ms) {
      const wd::Nanos now = start + ms * 1'000'000;
      const auto c = wd::step(machine, wd::Event{wd::Tick{true, seq, start, wd::FIRST_US, now}});
      if (std::holds_alternative<wd::SampleNow>(c)) (void)wd::step(machine, wd::Event{wd::SampleTaken{seq, now}});
    }
    benchmark::DoNotOptimize(wd::step(machine, wd::Event{wd::Tick{false, seq, 0, wd::FIRST_US, start + 31'000'000}}));
    start += 50'000'000;
  }
  report_allocs(state, from);
}

void BM_RollupAdd(benchmark::State& state) {
  ti::Names names;
  const auto route = names.route(std::string_view("root/settings"), std::nullopt);
  const auto control = names.control("root/settings/general/toggle");
  ti::Rollup rollup;
  rollup.add(route, control, "on_press", false, false, 1);
  double ms = 0.5;
  const auto from = heapscout::alloc::thread_counts();
  for (auto _ : state) {
    rollup.add(route, control, "on_press", ms > 16, false, ms);
    ms = ms > 40 ? 0.5 : ms * 1.3;
  }
  report_allocs(state, from);
  state.counters["rolls"] = static_cast<double>(rollup.size());
}

void BM_CountedAllocation(benchmark::State& state) {
  const auto from = heapscout::alloc::thread_counts();
  for (auto _ : state) {
    auto* p = new std::array<char, 64>;
    benchmark::DoNotOptimize(p);
    delete p;
  }
  report_allocs(state, from);
  state.counters["installed"] = heapscout::alloc::COUNTERS.installed.load() ? 1 : 0;
}

BENCHMARK(BM_FrameUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMachineInteraction);
BENCHMARK(BM_WatchdogSlowFrame);
BENCHMARK(BM_RollupAdd);
BENCHMARK(BM_CountedAllocation);

}  // namespace

BENCHMARK_MAIN();
