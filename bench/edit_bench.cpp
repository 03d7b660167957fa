// Keystrokes through the editing model: a thousand typed letters into documents of 100 to
// 100,000 lines of 60 bytes, plain and rich (20 marks, 10 list items), at the end and in the
// middle, with one undo step at the end; and a bold word set on every line.
#include <dudo_veru/keys.hpp>
#include <dudo_veru/text_edit.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

dudo_veru::TextEdit document(int lines, bool rich) {
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 60);
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += '\n';
    text += "The quick brown fox jumps over the lazy dog, line ";
    const std::string n = std::to_string(i % 100000);
    text += n;
    text.append(59 - 50 - n.size(), '.');
  }
  dudo_veru::TextEdit e{std::string_view(text)};
  e.line_mode = dudo_veru::LineMode::Multi;
  if (rich) {
    e.rich = true;
    for (int k = 0; k < 20; ++k) {
      const std::size_t line = static_cast<std::size_t>(k) * static_cast<std::size_t>(lines) / 20;
      e.marks.push_back({dudo_veru::model::Mark{dudo_veru::model::Mark::Bold{}}, line * 60 + 4, line * 60 + 9});
    }
    for (int k = 0; k < 10; ++k) e.blocks.set(static_cast<std::size_t>(k) * static_cast<std::size_t>(lines) / 10, {1, 0});
    e.sync_invariants();
  }
  return e;
}

// args: lines, rich, middle
void Keystrokes(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool rich = state.range(1) != 0;
  const bool middle = state.range(2) != 0;
  const dudo_veru::TextEdit base = document(lines, rich);
  dudo_veru::keys::KeyEvent key;
  key.key.v = dudo_veru::keys::Key::Text{dudo_veru::Wiped("x")};
  for (auto _ : state) {
    state.PauseTiming();
    dudo_veru::TextEdit e = base.clone();
    e.history = std::make_shared<dudo_veru::history::History>();
    e.set_caret(middle ? e.text.size() / 2 + 3 : e.text.size());
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) e.key_in(key, nullptr);
    benchmark::DoNotOptimize(e.text.size());
    state.PauseTiming();
    if (e.history->undo.size() != 1u) state.SkipWithError("the keystrokes are not one undo step");
    state.ResumeTiming();
  }
  // Seconds per keystroke.
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Keystrokes)
    ->ArgsProduct({{100, 1000, 10000, 100000}, {0, 1}, {0, 1}})
    ->ArgNames({"lines", "rich", "middle"})
    ->Unit(benchmark::kMicrosecond);

// A bold word on every line, one set_mark each.
void BoldEveryLine(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const dudo_veru::TextEdit base = document(lines, true);
  for (auto _ : state) {
    state.PauseTiming();
    dudo_veru::TextEdit e = base.clone();
    state.ResumeTiming();
    for (int i = 0; i < lines; ++i) {
      e.set_selection(static_cast<std::size_t>(i) * 60 + 10, static_cast<std::size_t>(i) * 60 + 15);
      e.set_mark(dudo_veru::model::Mark{dudo_veru::model::Mark::Bold{}});
    }
    benchmark::DoNotOptimize(e.marks.size());
  }
}
BENCHMARK(BoldEveryLine)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
