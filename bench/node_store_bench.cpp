// The node store over a large retained tree (about 100,000 nodes: an app root, 100 groups,
// 10 unkeyed lists each, 99 rows per list with keys of which every tenth needs escaping).
// Measures building the paths as flatten does, giving ids and rebuilding the id index,
// and the look-ups readers make between commits: by path, by id, by name and subtree ends.
// Reports heap allocations per operation; the look-ups should make none.
#include <veda/runtime/flight.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/types.hpp>

#include <base/testing/alloc_count.hpp>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>


namespace {

namespace path = veda::runtime::commit::path;
using veda::runtime::Node;
using veda::runtime::TreeState;

constexpr int GROUPS = 100, LISTS = 10, ROWS = 99;

std::string row_key(int g, int l, int r) {
  std::string k = "row-";
  k += std::to_string(g * 10000 + l * 100 + r);
  if (r % 10 == 0) k += "/half";  // written escaped
  return k;
}

// Appends a node and its path, the way flatten walks: push a segment, truncate after.
void add_node(std::vector<Node>& out, std::string& buf, std::optional<std::size_t> parent,
              std::optional<std::string> key, std::size_t sibling) {
  const std::size_t mark = buf.size();
  std::optional<std::string_view> k;
  if (key) k = *key;
  path::push_segment(buf, k, sibling);
  Node n;
  n.parent = parent;
  n.key = std::move(key);
  n.path = buf;
  out.push_back(std::move(n));
  buf.resize(mark);
}

std::vector<Node> build_nodes() {
  std::vector<Node> nodes;
  nodes.reserve(1 + GROUPS * (1 + LISTS * (1 + ROWS)));
  std::string buf;
  add_node(nodes, buf, std::nullopt, "app", 0);
  buf = "app";
  for (int g = 0; g < GROUPS; ++g) {
    const std::size_t gi = nodes.size();
    std::string key = "g";
    key += std::to_string(g);
    add_node(nodes, buf, 0, std::move(key), static_cast<std::size_t>(g));
    const std::size_t gmark = buf.size();
    buf = nodes[gi].path;
    for (int l = 0; l < LISTS; ++l) {
      const std::size_t li = nodes.size();
      add_node(nodes, buf, gi, std::nullopt, static_cast<std::size_t>(l));
      const std::size_t lmark = buf.size();
      buf = nodes[li].path;
      for (int r = 0; r < ROWS; ++r) add_node(nodes, buf, li, row_key(g, l, r), static_cast<std::size_t>(r));
      buf.resize(lmark);
    }
    buf.resize(gmark);
  }
  return nodes;
}

TreeState& tree() {
  static TreeState t = [] {
    TreeState s;
    s.nodes = build_nodes();
    s.assign_ids_and_index();
    return s;
  }();
  return t;
}

// Copies of every 37th path, so look-ups hash and compare real bytes.
const std::vector<std::string>& probe_paths() {
  static const std::vector<std::string> p = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tree().nodes.size(); i += 37) out.push_back(tree().nodes[i].path);
    return out;
  }();
  return p;
}

void report(benchmark::State& state, std::size_t before, std::size_t per_iteration) {
  const double ops = static_cast<double>(state.iterations()) * static_cast<double>(per_iteration);
  state.counters["allocs_per_op"] = static_cast<double>(test_alloc::count() - before) / ops;
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}

void BM_BuildPaths(benchmark::State& state) {
  std::size_t nodes = 0;
  const std::size_t before = test_alloc::count();
  for (auto _ : state) {
    std::vector<Node> n = build_nodes();
    nodes = n.size();
    benchmark::DoNotOptimize(n.data());
  }
  report(state, before, nodes);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_BuildPaths)->Unit(benchmark::kMillisecond);

// Ids for a tree seen before (every path remembered) and the index rebuilt.
void BM_AssignIdsAndIndex(benchmark::State& state) {
  TreeState& t = tree();
  const std::size_t before = test_alloc::count();
  for (auto _ : state) {
    for (Node& n : t.nodes) n.id = 0;
    t.assign_ids_and_index();
  }
  report(state, before, t.nodes.size());
  state.counters["overflow"] = static_cast<double>(t.index.overflow.size());
}
BENCHMARK(BM_AssignIdsAndIndex)->Unit(benchmark::kMillisecond);

void BM_IndexOfPath(benchmark::State& state) {
  const TreeState& t = tree();
  const auto& probes = probe_paths();
  const std::size_t before = test_alloc::count();
  for (auto _ : state)
    for (const std::string& p : probes) benchmark::DoNotOptimize(t.index_of_path(p));
  report(state, before, probes.size());
}
BENCHMARK(BM_IndexOfPath);

void BM_IdLookup(benchmark::State& state) {
  const TreeState& t = tree();
  const std::size_t before = test_alloc::count();
  for (auto _ : state)
    for (std::size_t i = 0; i < t.nodes.size(); i += 37) benchmark::DoNotOptimize(t.index.get(t.nodes[i].id));
  report(state, before, (t.nodes.size() + 36) / 37);
}
BENCHMARK(BM_IdLookup);

// A subtree of the size given: the whole tree, a group, a list, a row.
void BM_SubtreeEnd(benchmark::State& state) {
  const TreeState& t = tree();
  const std::size_t first = static_cast<std::size_t>(state.range(0));
  const std::size_t before = test_alloc::count();
  std::size_t end = 0;
  for (auto _ : state) benchmark::DoNotOptimize(end = t.subtree_end(first));
  report(state, before, 1);
  state.counters["subtree"] = static_cast<double>(end - first + 1);
}
BENCHMARK(BM_SubtreeEnd)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// Names in the forms readers use: a bare key, and a keyed suffix with an escaped key.
void BM_Named(benchmark::State& state) {
  const TreeState& t = tree();
  const std::string bare = row_key(42, 3, 7), suffix = "g42/" + row_key(42, 3, 10);
  const std::size_t before = test_alloc::count();
  std::size_t hits = 0;
  for (auto _ : state)
    for (std::size_t i = 1; i < t.nodes.size(); i += 37) hits += t.nodes[i].named(bare) + t.nodes[i].named(suffix);
  benchmark::DoNotOptimize(hits);
  report(state, before, 2 * ((t.nodes.size() + 35) / 37));
}
BENCHMARK(BM_Named);

void BM_KeyedScope(benchmark::State& state) {
  const auto& probes = probe_paths();
  const std::size_t before = test_alloc::count();
  for (auto _ : state)
    for (const std::string& p : probes) benchmark::DoNotOptimize(path::keyed_scope(p));
  report(state, before, probes.size());
}
BENCHMARK(BM_KeyedScope);

}  // namespace

BENCHMARK_MAIN();
