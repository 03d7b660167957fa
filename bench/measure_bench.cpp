// The layout half of a commit over a view of about 10,000 nodes (a column of 100 groups of 99
// text rows): flatten into the layout store and solve. Measures a full measure from nothing,
// an unchanged rebuild and a rebuild with one changed text leaf of the same size, reporting
// the slots whose layouts were computed (not answered by their caches), the path strings
// allocated (not carried over from the old tree) and the heap allocations per build. An unchanged rebuild should compute no slot; a changed leaf only
// its ancestor chain.
#include <veda/el/el.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/types.hpp>

#include <base/testing/alloc_count.hpp>
#include <benchmark/benchmark.h>
#include <rivi_rodu/text_system.hpp>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace commit = veda::runtime::commit;
namespace flatten = veda::runtime::commit::flatten;
using veda::el::El;

constexpr int GROUPS = 100, ROWS = 99;

El mb_view(int changed_row) {
  El root;
  root.style.flow = 1;
  for (int g = 0; g < GROUPS; ++g) {
    std::string group_key = "group-";
    group_key += std::to_string(g + 1000);
    El group = El().key(group_key);
    group.style.flow = 1;
    for (int r = 0; r < ROWS; ++r) {
      const int n = g * ROWS + r;
      // The changed row keeps its length, so its size stays.
      std::string label = "row " + std::to_string(n + 100000);
      if (n == changed_row) label[0] = 'R';
      // Keys long enough that paths live on the heap, so that fresh path strings show.
      std::string key = "row-";
      key += std::to_string(r + 100000);
      group.push_child(veda::el::text(std::move(label)).key(key));
    }
    root.push_child(std::move(group));
  }
  return root;
}

// One window's retained state: the committed tree and its layout store.
struct MbWindow {
  veda::runtime::TreeState tree;
  veda_layout::LayoutStore store;
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::new_local({}, {});

  std::size_t build(El root) {
    commit::Measurement m;
    m.viewport = {800, 600};
    m.tree = &tree;
    m.old_nodes = &tree.nodes;
    root.style.set_width(flexgrid::Dim::length(800));
    store.begin_pass();
    std::vector<veda::runtime::Node> nodes = std::move(tree.spare);
    nodes.clear();
    nodes.reserve(std::max<std::size_t>(tree.nodes.size(), 32));
    // Applying a tree lets every committed node lend its path to the next build.
    auto scratch = flatten::FlattenScratch::over(tree, nullptr, tree.nodes.size(), true);
    const auto [slot, dirty] = flatten::flatten_owned(std::move(root), flatten::Incoming::root(1), store, nodes, scratch);
    store.finish_flatten();
    auto [solved, laid] = m.solve(text, std::move(store), slot, std::move(nodes));
    // Install as apply does.
    store = std::move(solved);
    tree.spare = std::move(tree.nodes);
    tree.nodes = std::move(laid);
    tree.assign_ids_and_index();
    std::uint32_t root_slot = tree.nodes[0].layout;
    store.compact_with_root(root_slot, [&](std::uint32_t n, std::uint32_t s) { tree.nodes[n].layout = s; });
    return m.computed;
  }
};

// Heap path buffers of the committed tree.
std::unordered_set<const char*> mb_path_buffers(const veda::runtime::TreeState& tree) {
  std::unordered_set<const char*> out;
  for (const auto& n : tree.nodes)
    if (n.path.capacity() > 15) out.insert(n.path.data());
  return out;
}

// New trees' heap paths that no old node's buffer carried over.
std::size_t mb_fresh_paths(const veda::runtime::TreeState& tree, const std::unordered_set<const char*>& old) {
  std::size_t fresh = 0;
  for (const auto& n : tree.nodes)
    if (n.path.capacity() > 15 && !old.contains(n.path.data())) ++fresh;
  return fresh;
}

void report(benchmark::State& state, std::size_t computed, std::size_t allocs, std::size_t nodes,
            std::size_t paths) {
  state.counters["paths_allocated"] = static_cast<double>(paths);
  state.counters["slots_computed"] = static_cast<double>(computed);
  state.counters["allocs_per_build"] = static_cast<double>(allocs);
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_FullMeasure(benchmark::State& state) {
  std::size_t computed = 0, allocs = 0, nodes = 0, paths = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MbWindow w;
    El view = mb_view(-1);
    state.ResumeTiming();
    const std::size_t before = test_alloc::count();
    computed = w.build(std::move(view));
    allocs = test_alloc::count() - before;
    nodes = w.tree.nodes.size();
    state.PauseTiming();
    paths = mb_fresh_paths(w.tree, {});
    { MbWindow gone = std::move(w); }
    state.ResumeTiming();
  }
  report(state, computed, allocs, nodes, paths);
}
BENCHMARK(BM_FullMeasure)->Unit(benchmark::kMillisecond);

void rebuild(benchmark::State& state, int changed_row) {
  MbWindow w;
  w.build(mb_view(-1));
  std::size_t computed = 0, allocs = 0, paths = 0;
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    // A changed leaf alternates between two texts so that every build changes it.
    El view = mb_view(changed_row >= 0 && (flip = !flip) ? changed_row : -1);
    const auto old_paths = mb_path_buffers(w.tree);
    state.ResumeTiming();
    const std::size_t before = test_alloc::count();
    computed = w.build(std::move(view));
    allocs = test_alloc::count() - before;
    state.PauseTiming();
    paths = mb_fresh_paths(w.tree, old_paths);
    state.ResumeTiming();
  }
  report(state, computed, allocs, w.tree.nodes.size(), paths);
}

void BM_UnchangedRebuild(benchmark::State& state) { rebuild(state, -1); }
BENCHMARK(BM_UnchangedRebuild)->Unit(benchmark::kMillisecond);

void BM_OneTextLeafChanged(benchmark::State& state) { rebuild(state, 4321); }
BENCHMARK(BM_OneTextLeafChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
