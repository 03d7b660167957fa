// One frame of a 2,000-node (and a 20,000-node) window at 920 × 660 points on the fixture's
// manual clock: a frame with nothing changed (no commit may run), and a frame after one text
// changed through the app handle (commit, layout and the fixture's paint build). Reports
// commits per frame. The cost of one changed text should follow the change, not the tree.
// The "Glyphs" variants set the texts in the built-in faces, so that the paint build draws
// their glyphs; the others use the fixture's fixed-metric face, which draws none.
// "Every text changed" rebuilds the whole tree each frame, none of it kept.
// The "Windowed" variants show the same cards the way an application shows a long list: as
// index-built rows of a virtual list in a scroll area, so that only the rows near the
// viewport are built, flattened and laid out.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using veda::el::El;

constexpr int LEAVES = 19;

struct Board {
  int cards = 100;  // of LEAVES texts each: 2,001 nodes, or 20,001 with 1,000
  int edits = 0;
};

// One card, unkeyed: a virtual list keys its rows itself. Inlined, so that the plain board's
// figures compare with those of its earlier, hand-inlined loop.
[[gnu::always_inline]] inline El card_of(const Board& board, int c) {
  El card;
  card.style.flow = 1;
  for (int l = 0; l < LEAVES; ++l) {
    const bool edited = c == 0 && l == 0;
    El t = veda::el::text(edited ? "edit " + std::to_string(board.edits) : std::to_string(c * LEAVES + l));
    t.text.make_mut().style.size = 10;
    card.push_child(std::move(t));
  }
  return card;
}

El board_view(Board& board, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  for (int c = 0; c < board.cards; ++c) {
    El card = card_of(board, c);
    card.key_text.assign(std::to_string(c));
    root.push_child(std::move(card));
  }
  return root;
}

// The same cards, every text showing the edit.
El every_view(Board& board, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  for (int c = 0; c < board.cards; ++c) {
    El card;
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text("edit " + std::to_string(board.edits) + " " + std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    card.key_text.assign(std::to_string(c));
    root.push_child(std::move(card));
  }
  return root;
}

// The cards as the rows of a virtual list filling the window.
El windowed_view(Board& board, veda::runtime::cx::CxCore&) {
  veda::el::virtual_rows::RowSource source;
  source.count = static_cast<std::size_t>(board.cards);
  source.version = static_cast<std::uint64_t>(board.cards);  // the keys never change
  source.key = veda::el::Fn<std::string(veda::States, std::size_t)>::make(
      [](veda::States, std::size_t i) { return std::to_string(i); });
  source.build = veda::el::Fn<El(veda::States, std::size_t)>::make(
      [](veda::States s, std::size_t i) { return card_of(s.as<Board>(), static_cast<int>(i)); });
  El list;
  list.style.flow = 1;
  list.style.set_flex_shrink(0);
  list = std::move(list).virtual_rows(std::move(source)).virtualize(LEAVES * 12.0f).growth(veda::el::GrowthSpec{});
  El area;
  area.style.flow = 1;
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(920));
  area.style.set_height(flexgrid::Dim::length(660));
  area.style.set_flex_shrink(0);
  area.push_child(std::move(list).key("list"));
  El root;
  root.style.flow = 1;
  root.push_child(std::move(area).key("area"));
  return root;
}

struct Window {
  veda::testkit::Harness<Board> kit;

  static veda::runtime::driver::RuntimeHooks<Board> hooks(bool windowed, bool every) {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = every ? every_view : windowed ? windowed_view : board_view;
    return h;
  }
  explicit Window(bool glyphs, int cards, bool windowed = false, bool every = false)
      : kit(Board{cards}, hooks(windowed, every), 920, 660, 2) {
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

void one_text_changed(benchmark::State& state, bool windowed, bool every = false) {
  Window w(state.range(0) != 0, static_cast<int>(state.range(1)), windowed, every);
  const auto handle = w.kit.handle();
  const auto commits = w.kit.core.commit.commits;
  for (auto _ : state) {
    handle.update([](Board& b, veda::el::Tx&) { ++b.edits; });
    w.kit.pump();
    benchmark::DoNotOptimize(w.kit.step());
  }
  // The last frame must show the last edit, or the figures time a frame that missed it.
  const std::string shown = "edit " + std::to_string(w.kit.app().edits) + (every ? " 0" : "");
  const bool found = std::any_of(w.kit.core.tree.nodes.begin(), w.kit.core.tree.nodes.end(),
                                 [&](const auto& n) { return n.text && n.text->text == shown; });
  if (!found) state.SkipWithError("the edited text is not in the committed tree");
  state.counters["commits_per_frame"] =
      static_cast<double>(w.kit.core.commit.commits - commits) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["glyphs"] = static_cast<double>(w.kit.core.paint.content.glyphs);
}

void BM_FrameOneTextChanged(benchmark::State& state) { one_text_changed(state, false); }
void BM_FrameOneTextChangedWindowed(benchmark::State& state) { one_text_changed(state, true); }
void BM_FrameEveryTextChanged(benchmark::State& state) { one_text_changed(state, false, true); }

BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond)->Args({0, 100})->Args({0, 1000})->ArgNames({"glyphs", "cards"});
// Both faces at 2,000 and at 20,000 nodes.
void text_cases(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->Args({0, 100})->Args({1, 100})->Args({0, 1000})->Args({1, 1000});
  b->ArgNames({"glyphs", "cards"});
}

BENCHMARK(BM_FrameOneTextChanged)->Apply(text_cases);
BENCHMARK(BM_FrameOneTextChangedWindowed)->Apply(text_cases);
BENCHMARK(BM_FrameEveryTextChanged)->Unit(benchmark::kMicrosecond)->Args({0, 100})->ArgNames({"glyphs", "cards"});

}  // namespace

BENCHMARK_MAIN();
