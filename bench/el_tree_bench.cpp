// Builds, clones and drops a view-sized element tree: a panel of 24 rows, each a row
// container with an icon slot, a title, a detail text, a pressable button and a spacer
// (about 150 elements). Reports time and heap allocations per element.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/text_spec.hpp>

#include <base/testing/alloc_count.hpp>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>


namespace {

namespace el = veda::el;
using el::El;

struct Ui {
  int selected = 0;
};

constexpr int ROWS = 24;

El row(int i) {
  El r = El().key("row");
  r.children.reserve(5);
  r.push_child(El().key("icon"));
  r.push_child(el::text("Workspace title").key("title"));
  r.push_child(el::text("3 windows").key("detail"));
  r.push_child(El().key("pick").on_press<Ui>([i](Ui& ui) { ui.selected = i; }));
  r.push_child(El());
  return r;
}

El view() {
  El root = El().key("panel");
  root.children.reserve(ROWS);
  for (int i = 0; i < ROWS; ++i) root.push_child(row(i));
  return root;
}

std::size_t count(const El& e) {
  std::size_t n = 1;
  for (const El& c : e.children) n += count(c);
  return n;
}

const double ELEMENTS = static_cast<double>(count(view()));

void report(benchmark::State& state, std::size_t allocs) {
  const double per_iteration = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["elements"] = ELEMENTS;
  state.counters["allocs_per_el"] = per_iteration / ELEMENTS;
  state.counters["ns_per_el"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ELEMENTS, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}

void BM_BuildTree(benchmark::State& state) {
  const std::size_t before = test_alloc::count();
  for (auto _ : state) {
    El tree = view();
    benchmark::DoNotOptimize(tree);
  }
  // Dropping each tree allocates nothing (BM_DropTree), so the count is the build's.
  report(state, test_alloc::count() - before);
}
BENCHMARK(BM_BuildTree);

void BM_CloneTree(benchmark::State& state) {
  const El tree = view();
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = test_alloc::count();
    El copy = tree;
    allocs += test_alloc::count() - before;
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    { El gone = std::move(copy); }
    state.ResumeTiming();
  }
  report(state, allocs);
}
BENCHMARK(BM_CloneTree);

void BM_DropTree(benchmark::State& state) {
  std::size_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    El tree = view();
    state.ResumeTiming();
    const std::size_t before = test_alloc::count();
    { El gone = std::move(tree); }
    allocs += test_alloc::count() - before;
  }
  report(state, allocs);
}
BENCHMARK(BM_DropTree);

}  // namespace

BENCHMARK_MAIN();
