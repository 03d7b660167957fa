// The text system's keyed layout: a frame that lays out unchanged text (full hit), a window
// resize (shape hit: a re-break of the shaped glyphs) and shaping from scratch, over real
// paragraphs in the built-in faces. The full hit should allocate nothing and a width change
// should shape nothing.
#include <base/testing/alloc_count.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& bench_paragraphs() {
  static const std::vector<std::string> texts = {
      "Windows tile themselves into columns and rows; a new window takes half of the focused one, and the "
      "layout tree remembers where each came from so closing it gives the space back.",
      "Keyboard shortcuts move focus between tiles, swap neighbours, resize splits by a tenth of the screen and "
      "send a window to another workspace without touching the mouse.",
      "The status bar lists workspaces, the focused application's name and the time; every element of it is "
      "laid out by the same text system as the settings panels.",
      "Settings are read from a plain configuration file and applied live: edit the gap between tiles and the "
      "next frame shows it, with no restart and no lost window positions.",
  };
  return texts;
}

rivi_rodu::layout::shape::Request bench_request(const std::string& text, float width) {
  rivi_rodu::layout::shape::Request r;
  r.text = text;
  r.style.size = 13;
  r.wrap = 1;
  r.width = width;
  return r;
}

std::uint64_t bench_shaped() {
  std::uint64_t n = 0;
  for (const auto& c : zevo_zovi::marks::BOOK.counters()) {
    if (c.name == "text.shaped") n += c.amount;
  }
  return n;
}

void BM_LayoutKeyedFullHit(benchmark::State& state) {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  std::vector<rivi_rodu::layout::shape::Request> reqs;
  for (const std::string& t : bench_paragraphs()) reqs.push_back(bench_request(t, 320));
  for (const auto& r : reqs) ts.layout_keyed(r);
  const std::size_t before = test_alloc::count();
  std::size_t ops = 0;
  for (auto _ : state) {
    for (const auto& r : reqs) benchmark::DoNotOptimize(ts.layout_keyed(r).get());
    ops += reqs.size();
  }
  state.counters["allocs_per_op"] = static_cast<double>(test_alloc::count() - before) / static_cast<double>(ops);
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}
BENCHMARK(BM_LayoutKeyedFullHit);

void BM_LayoutKeyedShapeHit(benchmark::State& state) {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  for (const std::string& t : bench_paragraphs()) ts.layout_keyed(bench_request(t, 320));
  const std::uint64_t shaped = bench_shaped();
  float width = 320;
  std::size_t ops = 0;
  for (auto _ : state) {
    // A resize: every paragraph at a new width, one commit per frame.
    width = width >= 480 ? 200 : width + 7;
    for (const std::string& t : bench_paragraphs()) benchmark::DoNotOptimize(ts.layout_keyed(bench_request(t, width)).get());
    ts.end_commit();
    ops += bench_paragraphs().size();
  }
  state.counters["shaped_per_op"] = static_cast<double>(bench_shaped() - shaped) / static_cast<double>(ops);
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}
BENCHMARK(BM_LayoutKeyedShapeHit);

void BM_LayoutKeyedShaping(benchmark::State& state) {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  std::size_t ops = 0;
  for (auto _ : state) {
    for (const std::string& t : bench_paragraphs()) {
      auto r = bench_request(t, 320);
      r.cache_mode = 1;
      benchmark::DoNotOptimize(ts.layout_keyed(r).get());
    }
    ops += bench_paragraphs().size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}
BENCHMARK(BM_LayoutKeyedShaping);

}  // namespace

BENCHMARK_MAIN();
