// A log of thousands of lines through the multi-paragraph layout: the first layout (a few
// lines shaped, the rest estimated), an edit in the middle (one paragraph shaped again), a
// width change (nothing shaped), and filling one screen band of estimates. Each step
// reports how many paragraphs it shaped ("text.shaped" per iteration).
#include <rivi_rodu/paragraphs/lazy.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t FLOW_BENCH_LINES = 5000;

std::string flow_bench_log(std::size_t lines, std::size_t edited = ~std::size_t{0}) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    s += "2026-12-16 02:" + std::to_string(10 + i % 50) + " tile " + std::to_string(i) +
         " moved to workspace " + std::to_string(i % 9) + (i == edited ? " (edited)" : "");
    if (i + 1 < lines) s += '\n';
  }
  return s;
}

std::uint64_t flow_bench_shaped() {
  std::uint64_t n = 0;
  for (const auto& c : zevo_zovi::marks::BOOK.counters()) {
    if (c.name == "text.shaped") n += c.amount;
  }
  return n;
}

rivi_rodu::paragraphs::LayoutInput flow_bench_input(const std::string& text) {
  rivi_rodu::paragraphs::LayoutInput in;
  in.style.size = 13;
  in.text = text;
  in.allow_paragraphs = true;
  return in;
}

void flow_bench_report(benchmark::State& state, std::uint64_t shaped) {
  state.counters["text.shaped"] =
      benchmark::Counter(static_cast<double>(shaped), benchmark::Counter::kAvgIterations);
}

void BM_FlowFirstLayout(benchmark::State& state) {
  const std::string text = flow_bench_log(FLOW_BENCH_LINES);
  std::uint64_t shaped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
    ts.ascii_line(flow_bench_input(text).style, false, 2);  // measured once per style, not per layout
    const std::uint64_t before = flow_bench_shaped();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ts.layout_text(flow_bench_input(text), false, true, 0, nullptr, 2, 1600));
    shaped += flow_bench_shaped() - before;
  }
  flow_bench_report(state, shaped);
}
BENCHMARK(BM_FlowFirstLayout)->Unit(benchmark::kMicrosecond);

// The edit lands where the reader is: paint has shaped that band before the keystroke.
void BM_FlowEditInTheMiddle(benchmark::State& state) {
  const std::string text = flow_bench_log(FLOW_BENCH_LINES);
  const std::string edited = flow_bench_log(FLOW_BENCH_LINES, FLOW_BENCH_LINES / 2);
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  const rivi_rodu::paragraphs::TextLayout first = ts.layout_text(flow_bench_input(text), false, true, 0, nullptr, 2, 1600);
  const float lh = first.paragraphs()->lazy->ascii->line_height;
  const float top = lh * FLOW_BENCH_LINES / 2 - 25 * lh;
  const auto painted = ts.fill_paragraphs(*first.paragraphs(), ~0ull, 999'999'999, top, top + 50 * lh, 0);
  const rivi_rodu::paragraphs::TextLayout shown{rivi_rodu::paragraphs::TextLayout::Paragraphs{painted->first}};
  std::uint64_t shaped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ts.paragraphs.clear();
    ts.forget_diff();
    const std::uint64_t before = flow_bench_shaped();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ts.layout_text(flow_bench_input(edited), false, true, 0, &shown, 2, 1600));
    shaped += flow_bench_shaped() - before;
  }
  flow_bench_report(state, shaped);
}
BENCHMARK(BM_FlowEditInTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_FlowWidthChange(benchmark::State& state) {
  const std::string text = flow_bench_log(FLOW_BENCH_LINES);
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  const rivi_rodu::paragraphs::TextLayout first = ts.layout_text(flow_bench_input(text), false, true, 0, nullptr, 2, 1600);
  std::uint64_t shaped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ts.paragraphs.clear();
    const std::uint64_t before = flow_bench_shaped();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ts.layout_text(flow_bench_input(text), false, true, 0, &first, 2, 1400));
    shaped += flow_bench_shaped() - before;
  }
  flow_bench_report(state, shaped);
}
BENCHMARK(BM_FlowWidthChange)->Unit(benchmark::kMicrosecond);

void BM_FlowFillScreenBand(benchmark::State& state) {
  const std::string text = flow_bench_log(FLOW_BENCH_LINES);
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  const rivi_rodu::paragraphs::TextLayout flow = ts.layout_text(flow_bench_input(text), false, true, 0, nullptr, 2, 1600);
  const rivi_rodu::paragraphs::ParagraphLayout& pl = *flow.paragraphs();
  const float lh = pl.lazy ? pl.lazy->ascii->line_height : 32;
  const float top = lh * FLOW_BENCH_LINES / 2;
  std::uint64_t shaped = 0;
  for (auto _ : state) {
    const std::uint64_t before = flow_bench_shaped();
    // A screen of 50 lines in the middle, shaped whole as paint does.
    benchmark::DoNotOptimize(ts.fill_paragraphs(pl, ~0ull, 999'999'999, top, top + 50 * lh, 0));
    shaped += flow_bench_shaped() - before;
  }
  flow_bench_report(state, shaped);
}
BENCHMARK(BM_FlowFillScreenBand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
