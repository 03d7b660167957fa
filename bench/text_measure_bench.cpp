// Measuring text outside a lending, as view code sizing a pill from its label does: the
// thread's measurer is current, so a measurement is one atomic load and one cached layout,
// with no shaping and no allocation.
#include <base/testing/alloc_count.hpp>
#include <rivi_rodu/measure.hpp>
#include <zevo_zovi/marks.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

namespace {

std::uint64_t measure_bench_shaped() {
  std::uint64_t n = 0;
  for (const auto& c : zevo_zovi::marks::BOOK.counters()) {
    if (c.name == "text.shaped") n += c.amount;
  }
  return n;
}

void BM_MeasureAdvanceOutsideALending(benchmark::State& state) {
  constexpr std::array<std::string_view, 4> labels = {"Workspace 3", "Safari", "12:45", "Focus follows mouse"};
  rivi_rodu::layout::span::LayoutStyle style;
  style.size = 13;
  for (const std::string_view l : labels) rivi_rodu::measure::advance(l, style);  // the measurer and its layouts
  const std::uint64_t shaped_before = measure_bench_shaped();
  const std::size_t allocs_before = test_alloc::count();
  std::size_t ops = 0;
  for (auto _ : state) {
    for (const std::string_view l : labels) benchmark::DoNotOptimize(rivi_rodu::measure::advance(l, style));
    ops += labels.size();
  }
  state.counters["shaped_per_op"] =
      static_cast<double>(measure_bench_shaped() - shaped_before) / static_cast<double>(ops);
  state.counters["allocs_per_op"] = static_cast<double>(test_alloc::count() - allocs_before) / static_cast<double>(ops);
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}
BENCHMARK(BM_MeasureAdvanceOutsideALending);

}  // namespace

BENCHMARK_MAIN();
