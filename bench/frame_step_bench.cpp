// One frame of a 2,000-node (and a 20,000-node) window at 920 × 660 points on the fixture's
// manual clock: a frame with nothing changed (no commit may run), and a frame after one text
// changed through the app handle (commit, layout and the fixture's paint build). Reports
// commits per frame. The cost of one changed text should follow the change, not the tree.
// The "Glyphs" variants set the texts in the built-in faces, so that the paint build draws
// their glyphs; the others use the fixture's fixed-metric face, which draws none.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/testkit/kit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using veda::el::El;

constexpr int LEAVES = 19;

struct Board {
  int cards = 100;  // of LEAVES texts each: 2,001 nodes, or 20,001 with 1,000
  int edits = 0;
};

El board_view(Board& board, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  for (int c = 0; c < board.cards; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      const bool edited = c == 0 && l == 0;
      El t = veda::el::text(edited ? "edit " + std::to_string(board.edits) : std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    root.push_child(std::move(card));
  }
  return root;
}

struct Window {
  veda::testkit::Harness<Board> kit;

  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = board_view;
    return h;
  }
  explicit Window(bool glyphs, int cards) : kit(Board{cards}, hooks(), 920, 660, 2) {
    if (glyphs)
      kit.core.text =
          veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step_until_idle(60);
  }
};

void BM_FrameUnchanged(benchmark::State& state) {
  Window w(state.range(0) != 0, static_cast<int>(state.range(1)));
  const auto commits = w.kit.core.commit.commits;
  for (auto _ : state) benchmark::DoNotOptimize(w.kit.step());
  state.counters["commits_per_frame"] =
      static_cast<double>(w.kit.core.commit.commits - commits) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["glyphs"] = static_cast<double>(w.kit.core.paint.content.glyphs);
}

void BM_FrameOneTextChanged(benchmark::State& state) {
  Window w(state.range(0) != 0, static_cast<int>(state.range(1)));
  const auto handle = w.kit.handle();
  const auto commits = w.kit.core.commit.commits;
  for (auto _ : state) {
    handle.update([](Board& b, veda::el::Tx&) { ++b.edits; });
    w.kit.pump();
    benchmark::DoNotOptimize(w.kit.step());
  }
  state.counters["commits_per_frame"] =
      static_cast<double>(w.kit.core.commit.commits - commits) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["glyphs"] = static_cast<double>(w.kit.core.paint.content.glyphs);
}

BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond)->Args({0, 100})->Args({0, 1000})->ArgNames({"glyphs", "cards"});
BENCHMARK(BM_FrameOneTextChanged)
    ->Unit(benchmark::kMicrosecond)
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->ArgNames({"glyphs", "cards"});

}  // namespace

BENCHMARK_MAIN();
