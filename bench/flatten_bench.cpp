// Flattening a 10,000-node view (an app root, 100 keyed groups of 99 text leaves) into the
// retained tree: the first build, a rebuild of the same view and a rebuild in which one
// text leaf changed. Reports the slots the layout store marked touched (new or changed
// since the last commit), whether the root's cache was emptied (a change reached it), and
// the node path strings allocated: an unchanged rebuild should touch none, keep the root's
// cache and allocate no path; one changed leaf should touch only itself, its ancestors'
// caches being emptied on the way up.
#include <veda/el/el.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/store.hpp>

#include <base/testing/alloc_count.hpp>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

namespace fl = veda::runtime::commit::flatten;
using veda::el::El;
using veda::runtime::Node;

constexpr int GROUPS = 100, LEAVES = 99;

El view(int changed_leaf) {
  El root = El().key("app");
  root.children.reserve(GROUPS);
  for (int g = 0; g < GROUPS; ++g) {
    std::string group_key = "g";
    group_key += std::to_string(g);
    El group = El().key(group_key);
    group.children.reserve(LEAVES);
    for (int l = 0; l < LEAVES; ++l) {
      const int n = g * LEAVES + l;
      std::string label = "leaf ";
      label += std::to_string(n);
      group.push_child(veda::el::text(n == changed_leaf ? std::string("changed!") : std::move(label)));
    }
    root.push_child(std::move(group));
  }
  return root;
}

struct Commit {
  veda::runtime::TreeState tree;
  veda_layout::LayoutStore store;
  veda::memo::MemoCache cache;
  std::size_t recomputed = 0;
  bool root_dirty = false;
  std::size_t paths_allocated = 0;

  void run(El root) {
    store.begin_pass();
    auto scratch = fl::FlattenScratch::over(tree, &cache.flattened, cache.match_limit, true);
    std::vector<Node> nodes;
    nodes.reserve(tree.nodes.size() + 1);
    root_dirty = fl::flatten_owned(std::move(root), fl::Incoming::root(2), store, nodes, scratch).second;
    store.finish_flatten();
    recomputed = store.touched.size();
    paths_allocated = nodes.size() - scratch.matches.size();
    // What apply and compaction do at the end of a commit.
    for (std::uint32_t s : store.touched) store.slot_mut(s).child_word &= ~veda_layout::RetainedSlot::TOUCHED;
    store.touched.clear();
    tree.nodes = std::move(nodes);
    tree.index.rebuild(tree.nodes);
    cache.commit_flattened(tree.nodes, tree.nodes.size(), std::move(scratch.pending), std::move(scratch.moved),
                           std::move(scratch.matches));
  }
};

void report(benchmark::State& state, const Commit& c, std::size_t allocs, std::size_t ops) {
  state.counters["nodes"] = static_cast<double>(c.tree.nodes.size());
  state.counters["slots_touched"] = static_cast<double>(c.recomputed);
  state.counters["root_dirty"] = c.root_dirty ? 1 : 0;
  state.counters["paths_allocated"] = static_cast<double>(c.paths_allocated);
  state.counters["allocs_per_op"] = static_cast<double>(allocs) / static_cast<double>(ops);
}

void BM_FirstBuild(benchmark::State& state) {
  Commit c;
  std::size_t allocs = 0, ops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c = Commit();
    El root = view(-1);
    state.ResumeTiming();
    const std::size_t before = test_alloc::count();
    c.run(std::move(root));
    allocs += test_alloc::count() - before;
    ++ops;
  }
  report(state, c, allocs, ops);
}

void rebuild(benchmark::State& state, int changed_leaf) {
  Commit c;
  c.run(view(-1));
  std::size_t allocs = 0, ops = 0;
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    El root = view(changed_leaf >= 0 && flip ? changed_leaf : -1);
    flip = !flip;
    state.ResumeTiming();
    const std::size_t before = test_alloc::count();
    c.run(std::move(root));
    allocs += test_alloc::count() - before;
    ++ops;
  }
  report(state, c, allocs, ops);
}

void BM_UnchangedRebuild(benchmark::State& state) { rebuild(state, -1); }
// The leaf alternates between two texts, so every pass changes it.
void BM_OneLeafChanged(benchmark::State& state) { rebuild(state, 5000); }

BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLeafChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
