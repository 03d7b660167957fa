// Virtual-list windowing on 100,000 rows: choosing the window and the visible range at a
// scroll offset. Goal: 10 µs or less each; every query is a binary search over cached sums.
#include <veda/el/virtual_list.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

veda::el::virtual_list::VirtualList big_list() {
  veda::el::virtual_list::VirtualList list;
  constexpr std::size_t ROWS = 100000;
  for (std::size_t i = 0; i < ROWS; ++i) {
    list.keys.push_back("row-" + std::to_string(i));
    list.extents.push_back(18.0f + static_cast<float>(i % 7));
    list.measured.emplace_back(i % 3 == 0, 0.0f);
    list.born.push_back(0);
  }
  list.viewport = 800;
  list.gap = 2;
  list.places.build(list.keys);
  list.prefix_sums();
  return list;
}

void BM_VisibleRange(benchmark::State& state) {
  auto list = big_list();
  float x = 0;
  for (auto _ : state) {
    x = x > 2000000 ? 0 : x + 997;
    benchmark::DoNotOptimize(list.visible_range(false, x));
  }
}
BENCHMARK(BM_VisibleRange);

void BM_Select(benchmark::State& state) {
  auto list = big_list();
  float x = 0;
  for (auto _ : state) {
    x = x > 2000000 ? 0 : x + 997;
    list.select(false, nullptr, x);
    benchmark::DoNotOptimize(list.window_start);
  }
}
BENCHMARK(BM_Select);

}  // namespace

BENCHMARK_MAIN();
