// Layout engine: full solves, warm re-solves and re-solves after one leaf changed, over a
// large flex tree, a 100 x 100 grid (and a 32 x 32 one) and a block tree. Time per node is
// reported as items_per_second (nodes laid out per second).
#include <benchmark/benchmark.h>

#include <flexgrid/owned_tree.hpp>

namespace {

using namespace flexgrid;

const Size<AvailableSpace> VIEWPORT{AvailableSpace::definite(1200), AvailableSpace::definite(800)};

Style flex_style(FlexDirection dir, float grow) {
  Style s;
  s.display = Display::Flex;
  s.flex_direction = dir;
  s.flex_grow = grow;
  s.padding = {Dim::length(2), Dim::length(2), Dim::length(1), Dim::length(1)};
  s.column_gap = Dim::length(2);
  return s;
}

// A flex tree `fanout` wide and `depth` deep: rows and columns alternate, leaves have fixed
// heights and share their row by growing.
NodeId flex_tree(OwnedTree& t, int depth, int fanout, std::vector<NodeId>& leaves) {
  if (depth == 0) {
    Style leaf;
    leaf.flex_grow = 1;
    leaf.height = Dim::length(12);
    leaf.min_width = Dim::length(1);
    NodeId n = t.add(leaf);
    leaves.push_back(n);
    return n;
  }
  std::vector<NodeId> kids;
  for (int i = 0; i < fanout; ++i) kids.push_back(flex_tree(t, depth - 1, fanout, leaves));
  return t.add(flex_style(depth % 2 ? FlexDirection::Row : FlexDirection::Column, 1), std::move(kids));
}

NodeId grid_tree(OwnedTree& t, int n, std::vector<NodeId>& leaves) {
  Style g;
  g.display = Display::Grid;
  g.grid_template_columns.push_back({RepeatKind::Count, static_cast<std::uint16_t>(n),
                                     {TrackSize{Breadth::automatic(), Breadth::fr(1)}}, {}});
  g.grid_auto_rows.push_back(TrackSize::of(Breadth::length(10)));
  g.column_gap = Dim::length(1);
  std::vector<NodeId> cells;
  for (int i = 0; i < n * n; ++i) {
    Style c;
    c.display = Display::Block;
    NodeId id = t.add(c);
    cells.push_back(id);
    leaves.push_back(id);
  }
  return t.add(g, std::move(cells));
}

NodeId block_tree(OwnedTree& t, int depth, int fanout, std::vector<NodeId>& leaves) {
  Style b;
  b.display = Display::Block;
  if (depth == 0) {
    b.height = Dim::length(10);
    b.margin.top = Dim::length(4);
    b.margin.bottom = Dim::length(6);
    NodeId n = t.add(b);
    leaves.push_back(n);
    return n;
  }
  b.padding.left = Dim::length(3);
  b.margin.bottom = Dim::length(2);
  std::vector<NodeId> kids;
  for (int i = 0; i < fanout; ++i) kids.push_back(block_tree(t, depth - 1, fanout, leaves));
  return t.add(b, std::move(kids));
}

struct Built {
  OwnedTree tree;
  NodeId root = 0;
  std::vector<NodeId> leaves;
};

Built build(int kind, int scale) {
  Built b;
  switch (kind) {
    case 0: b.root = flex_tree(b.tree, scale, 10, b.leaves); break;        // 10^scale leaves
    case 1: b.root = grid_tree(b.tree, scale, b.leaves); break;            // scale x scale cells
    default: b.root = block_tree(b.tree, scale, 10, b.leaves); break;
  }
  return b;
}

void full_solve(benchmark::State& state) {
  Built b = build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    b.tree.clear_caches();
    b.tree.compute(b.root, VIEWPORT);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.tree.size()));
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

void warm_solve(benchmark::State& state) {
  Built b = build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  b.tree.compute(b.root, VIEWPORT);
  b.tree.counters = {};
  for (auto _ : state) b.tree.compute(b.root, VIEWPORT);
  state.counters["calls_per_solve"] =
      static_cast<double>(b.tree.counters.calls) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

void one_leaf_changed(benchmark::State& state) {
  Built b = build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  b.tree.compute(b.root, VIEWPORT);
  std::size_t i = 0;
  for (auto _ : state) {
    NodeId leaf = b.leaves[(i++ * 7919) % b.leaves.size()];
    b.tree.style_mut(leaf).min_height = Dim::length(static_cast<float>(i % 3));
    b.tree.mark_dirty(leaf);  // empties the leaf's cache and its ancestors'
    b.tree.compute(b.root, VIEWPORT);
  }
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

// kind (0 flex, 1 grid, 2 block), scale
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({0, 3})->Args({0, 4})->Args({0, 5})->Args({1, 32})->Args({1, 100})->Args({2, 3})->Args({2, 4});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(full_solve)->Apply(sizes);
BENCHMARK(warm_solve)->Apply(sizes);
BENCHMARK(one_leaf_changed)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
