// Layout engine: full solves, warm re-solves and re-solves after one leaf changed, over a
// large flex tree, a 100 x 100 grid (and a 32 x 32 one) and a block tree. Time per node is
// reported as items_per_second (nodes laid out per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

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

// The shape of a list of settings rows: a 1,200-wide column of rows, each row ten growing
// columns of nine fixed leaves, with paddings and margins (about 100 nodes a row). `zero_min`
// sets every min-width and min-height to 0, which is what the automatic minimum size costs
// against.
Built rows_tree(int nodes, bool zero_min) {
  Built b;
  auto min0 = [&](Style& s) {
    if (zero_min) s.min_width = s.min_height = Dim::zero();
  };
  const int rows = std::max(1, nodes / 101);
  b.tree.reserve(static_cast<std::size_t>(rows) * 101 + 1);
  std::vector<NodeId> row_ids;
  for (int r = 0; r < rows; ++r) {
    std::vector<NodeId> columns;
    for (int c = 0; c < 10; ++c) {
      std::vector<NodeId> leaves;
      for (int l = 0; l < 9; ++l) {
        Style leaf;
        leaf.width = Dim::length(static_cast<float>(20 + (l + c) % 5));
        leaf.height = Dim::length(static_cast<float>(10 + l % 3));
        leaf.margin = {Dim::length(1), Dim::length(1), Dim::length(0), Dim::length(2)};
        min0(leaf);
        NodeId n = b.tree.add(leaf);
        leaves.push_back(n);
        b.leaves.push_back(n);
      }
      Style column = flex_style(FlexDirection::Column, 1);
      column.margin = {Dim::length(2), Dim::length(2), Dim::length(1), Dim::length(1)};
      min0(column);
      columns.push_back(b.tree.add(column, std::move(leaves)));
    }
    Style row = flex_style(FlexDirection::Row, 0);
    row.padding = {Dim::length(4), Dim::length(4), Dim::length(3), Dim::length(3)};
    row.margin.bottom = Dim::length(2);
    min0(row);
    row_ids.push_back(b.tree.add(row, std::move(columns)));
  }
  Style root = flex_style(FlexDirection::Column, 0);
  root.width = Dim::length(1200);
  min0(root);
  b.root = b.tree.add(root, std::move(row_ids));
  return b;
}

// A wrapping row of fixed items.
Built wrap_tree(int items, bool zero_min) {
  Built b;
  b.tree.reserve(static_cast<std::size_t>(items) + 1);
  std::vector<NodeId> kids;
  for (int i = 0; i < items; ++i) {
    Style item;
    item.width = Dim::length(static_cast<float>(30 + i % 7));
    item.height = Dim::length(static_cast<float>(12 + i % 3));
    item.margin = {Dim::length(1), Dim::length(1), Dim::length(1), Dim::length(1)};
    if (zero_min) item.min_width = item.min_height = Dim::zero();
    NodeId n = b.tree.add(item);
    kids.push_back(n);
    b.leaves.push_back(n);
  }
  Style root = flex_style(FlexDirection::Row, 0);
  root.flex_wrap = FlexWrap::Wrap;
  root.width = Dim::length(1200);
  if (zero_min) root.min_width = root.min_height = Dim::zero();
  b.root = b.tree.add(root, std::move(kids));
  return b;
}

Built build_shape(const benchmark::State& state) {
  const bool zero_min = state.range(2) != 0;
  const int n = static_cast<int>(state.range(1));
  return state.range(0) == 0 ? rows_tree(n, zero_min) : wrap_tree(n, zero_min);
}

// shape (0 rows, 1 wrapping row), nodes, every minimum 0
void shape_full_solve(benchmark::State& state) {
  Built b = build_shape(state);
  for (auto _ : state) {
    b.tree.clear_caches();
    b.tree.compute(b.root, VIEWPORT);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.tree.size()));
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

void shape_one_leaf_changed(benchmark::State& state) {
  Built b = build_shape(state);
  b.tree.compute(b.root, VIEWPORT);
  std::size_t i = 0;
  for (auto _ : state) {
    NodeId leaf = b.leaves[(i++ * 7919) % b.leaves.size()];
    b.tree.style_mut(leaf).height = Dim::length(static_cast<float>(10 + i % 3));
    b.tree.mark_dirty(leaf);
    b.tree.compute(b.root, VIEWPORT);
  }
  state.counters["nodes"] = static_cast<double>(b.tree.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int zero : {0, 1}) b->Args({0, 10'000, zero})->Args({0, 100'000, zero})->Args({1, 10'000, zero});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(shape_full_solve)->Apply(shapes);
BENCHMARK(shape_one_leaf_changed)->Apply(shapes);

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
