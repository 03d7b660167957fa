// The tree is placed, refitted and synced on every reconcile cycle of every shown workspace.
#include <benchmark/benchmark.h>
#include <velloran/layout_tree/layout_tree.hpp>

#include <vector>

namespace {

using velloran::geometry::Axis;
using velloran::geometry::Rect;
using velloran::layout_tree::LayoutTree;
using velloran::layout_tree::MinimumSizes;
using velloran::layout_tree::Placement;
using velloran::model::Slot;

const Rect AREA{0, 0, 2560, 1440};

std::vector<Slot> slots_of(std::size_t n) {
  std::vector<Slot> out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back(Slot{i, velloran::model::Bound{}});
  return out;
}

// Dwindle-grown, each window arriving at an earlier tile so the tree stays bushy.
LayoutTree tree_of(std::size_t n) {
  LayoutTree tree;
  std::vector<Slot> slots;
  for (std::size_t i = 1; i <= n; ++i) {
    std::optional<velloran::model::SlotId> at;
    if (i > 1) at = (i * 7) % (i - 1) + 1;
    slots.push_back(Slot{i, velloran::model::Bound{}});
    tree.sync_shown(Axis::Horizontal, slots, at, false, AREA, nullptr);
  }
  return tree;
}

MinimumSizes minimums_of(std::size_t n) {
  MinimumSizes mins;
  for (std::size_t i = 1; i <= n; ++i) mins[i] = {static_cast<int>(40 + i % 300), static_cast<int>(30 + i % 200)};
  return mins;
}

void BM_Place(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const LayoutTree tree = tree_of(n);
  Placement out;
  out.reserve(n);
  for (auto _ : state) {
    out.clear();
    velloran::layout_tree::place(tree.root, AREA, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Place)->Arg(8)->Arg(64)->Arg(512);

void BM_Fitted(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const LayoutTree tree = tree_of(n);
  const MinimumSizes mins = minimums_of(n);
  for (auto _ : state) {
    auto fitted = tree.fitted(AREA, mins);
    benchmark::DoNotOptimize(fitted);
  }
}
BENCHMARK(BM_Fitted)->Arg(8)->Arg(64)->Arg(512)->Arg(4096);

// The engine's steady state: the tree was refitted on an earlier cycle and nothing moves.
void BM_FittedUnchanged(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  LayoutTree tree = tree_of(n);
  const MinimumSizes mins = minimums_of(n);
  for (int i = 0; i < 8; ++i) {
    auto refit = tree.fitted(AREA, mins);
    if (!refit) break;
    tree = std::move(*refit);
  }
  if (tree.fitted(AREA, mins)) state.SkipWithError("the fit did not settle");
  for (auto _ : state) {
    auto fitted = tree.fitted(AREA, mins);
    benchmark::DoNotOptimize(fitted);
  }
}
BENCHMARK(BM_FittedUnchanged)->Arg(8)->Arg(64)->Arg(512)->Arg(4096);

// The common case: nothing changed.
void BM_SyncShownUnchanged(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  LayoutTree tree = tree_of(n);
  const std::vector<Slot> slots = slots_of(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.sync_shown(Axis::Horizontal, slots, std::nullopt, false, AREA, nullptr));
  }
}
BENCHMARK(BM_SyncShownUnchanged)->Arg(8)->Arg(64)->Arg(512);

// One window arrives (the copy of the tree is inside the timing).
void BM_SyncShownAddOne(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const LayoutTree tree = tree_of(n);
  const std::vector<Slot> slots = slots_of(n + 1);
  for (auto _ : state) {
    LayoutTree copy = tree;
    benchmark::DoNotOptimize(copy.sync_shown(Axis::Horizontal, slots, n / 2, false, AREA, nullptr));
  }
}
BENCHMARK(BM_SyncShownAddOne)->Arg(8)->Arg(64)->Arg(512);

// One window leaves (the copy of the tree is inside the timing).
void BM_SyncShownRemoveOne(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const LayoutTree tree = tree_of(n);
  std::vector<Slot> slots = slots_of(n);
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(n / 2));
  for (auto _ : state) {
    LayoutTree copy = tree;
    benchmark::DoNotOptimize(copy.sync_shown(Axis::Horizontal, slots, std::nullopt, false, AREA, nullptr));
  }
}
BENCHMARK(BM_SyncShownRemoveOne)->Arg(8)->Arg(64)->Arg(512);

void BM_CopyTree(benchmark::State& state) {
  const LayoutTree tree = tree_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    LayoutTree copy = tree;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyTree)->Arg(8)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
