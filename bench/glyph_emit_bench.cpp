// A screen of text through the glyph quad cache: the first frame rasterizes every glyph,
// steady frames replay cached quads (phase, ink and page touch per glyph, no map lookup).
#include <rivi_rodu/text_system.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// About 60 lines of 100 characters at 13 px: a full window of text.
std::string screen_text() {
  const std::string words =
      "The quick brown fox jumps over the lazy dog while 0123456789 numbers, (brackets) and "
      "punctuation; keep their places. ";
  std::string text;
  while (text.size() < 6000) text += words;
  return text;
}

struct Screen {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  rivi_rodu::SharedLayout layout;
  std::vector<rivi_rodu::atlas::GlyphQuad> quads;

  explicit Screen(std::uint8_t mode) {
    ts.set_font_smoothing(mode);
    static const std::string text = screen_text();
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 13;
    r.wrap = 1;
    r.width = 720;
    layout = ts.layout_keyed(r);
  }
  void frame() {
    ts.begin_frame_pinned(0);
    ts.set_glyph_inks({0, 0, 0}, {});
    quads.clear();
    ts.glyphs_in_band_cached(layout, {8.3f, 6}, false, quads, 1, 0, 1e9f);
  }
};

void set_counters(benchmark::State& state, std::size_t glyphs, std::size_t rasterized) {
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["rasterized"] = static_cast<double>(rasterized);
  state.counters["per_glyph"] = benchmark::Counter(static_cast<double>(glyphs),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Mode 0 rasterizes with the smoothing rasterizer, mode 4 with the CPU outline fill.
void BM_FirstFrame(benchmark::State& state) {
  const auto mode = static_cast<std::uint8_t>(state.range(0));
  std::size_t glyphs = 0, rasterized = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = std::make_unique<Screen>(mode);
    state.ResumeTiming();
    screen->frame();
    glyphs = screen->quads.size();
    rasterized = screen->ts.atlas.residency.size();
    benchmark::DoNotOptimize(screen->quads.data());
    state.PauseTiming();
    screen.reset();
    state.ResumeTiming();
  }
  set_counters(state, glyphs, rasterized);
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SteadyFrame(benchmark::State& state) {
  Screen screen(static_cast<std::uint8_t>(state.range(0)));
  screen.frame();
  screen.frame();
  const std::size_t placed = screen.ts.atlas.residency.size();
  for (auto _ : state) {
    screen.frame();
    benchmark::DoNotOptimize(screen.quads.data());
  }
  set_counters(state, screen.quads.size(), screen.ts.atlas.residency.size() - placed);
}
BENCHMARK(BM_SteadyFrame)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same screen emitted without the cache: a residency lookup per glyph.
void BM_SteadyUncached(benchmark::State& state) {
  Screen screen(static_cast<std::uint8_t>(state.range(0)));
  screen.frame();
  for (auto _ : state) {
    screen.ts.begin_frame_pinned(0);
    screen.quads.clear();
    screen.ts.glyphs_in_band(*screen.layout, {8.3f, 6}, false, screen.quads, 1, 0, 1e9f);
    benchmark::DoNotOptimize(screen.quads.data());
  }
  set_counters(state, screen.quads.size(), 0);
}
BENCHMARK(BM_SteadyUncached)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
