// A window resize of a 2,000-node view (a column of 100 fixed-width cards of 19 text leaves
// beside a growing side panel): the measure step with a relayout request, which re-solves the
// kept tree, against the full build of the same view at the same sizes. Reports the view runs
// per resize (0 for the re-solve) and, for the re-solve, the child layouts the solve computed
// rather than answered from caches.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <rivi_rodu/text_system.hpp>
#include <benchmark/benchmark.h>

#include <string>

namespace {

using flexgrid::Dim;
using veda::el::El;
namespace commit = veda::runtime::commit;

constexpr int CARDS = 100, LEAVES = 19;

struct App {
  std::size_t views = 0;
};

El view() {
  El root;
  root.style.flow = 0;  // a row: the card column, then the growing panel
  El column;
  column.style.flow = 1;
  column.style.set_width(Dim::length(240));
  column.style.flex_shrink = 0;
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    card.style.set_width(Dim::length(220));
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text(std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    column.push_child(std::move(card));
  }
  El panel;
  panel.style.flex_grow = 1;
  root.push_child(std::move(column));
  root.push_child(std::move(panel));
  return root;
}

struct Window {
  veda::runtime::RuntimeCore core{
      true, veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics())), 800, 600, 2};
  App app;
  veda::runtime::driver::RuntimeHooks<App> hooks;
  veda::runtime::driver::AppRefMut<App> driver{app, hooks};
  bool flip = false;

  Window() {
    core.host.title_bar.chrome = 2;
    hooks.view = [](App& a, veda::runtime::cx::CxCore&) {
      ++a.views;
      return view();
    };
    install(measure());
  }

  commit::Measured measure() {
    veda::el::Tx tx;
    return core.measure_commit(driver, tx);
  }

  // What apply does with the store and the node vectors at the end of a commit.
  void install(commit::Measured m) {
    core.tree.spare = std::move(core.tree.nodes);
    core.tree.nodes = std::move(m.nodes);
    core.tree.assign_ids_and_index();
    core.commit.layout = std::move(m.layout);
    std::uint32_t root = core.tree.nodes[0].layout;
    core.commit.layout.compact_with_root(root, [&](std::uint32_t node, std::uint32_t slot) {
      if (node < core.tree.nodes.size()) core.tree.nodes[node].layout = slot;
    });
    core.commit.measured_scale = core.scale;
    core.commit.measured_blending = 0;
    core.commit.kept = true;
    core.commit.relayout = false;
  }

  // One resize between two widths, measured by the re-solve or by a full build.
  std::size_t resize(bool relayout) {
    flip = !flip;
    core.change_viewport(flip ? 900 : 800, 600, 2);
    if (!relayout) core.commit.relayout = false;
    commit::Measurement m = core.measurement(driver, true);
    commit::Measured out;
    if (relayout) {
      out = std::move(*commit::Measurement::relayout(m, *core.text));
    } else {
      veda::el::Tx tx;
      out = commit::Measurement::finish_from(std::move(m), *core.text, tx, 0);
    }
    // A full build's measurement moved into the build; only the re-solve's count is known.
    const std::size_t computed = relayout ? m.computed : 0;
    install(std::move(out));
    return computed;
  }
};

void run(benchmark::State& state, bool relayout) {
  Window w;
  std::size_t computed = 0;
  const std::size_t views_before = w.app.views;
  for (auto _ : state) computed += w.resize(relayout);
  const double n = static_cast<double>(state.iterations());
  state.counters["view_runs"] = static_cast<double>(w.app.views - views_before) / n;
  if (relayout) state.counters["computed_slots"] = static_cast<double>(computed) / n;
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
}

void BM_ResizeReSolve(benchmark::State& state) { run(state, true); }
void BM_ResizeFullBuild(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ResizeReSolve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeFullBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
