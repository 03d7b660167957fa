// Glyph masks on the CPU: the smoothing rasterizer (dilated, hinted, flattened) and the
// synthetic-bold rasterizer, one lower-case alphabet of DejaVu Sans per iteration.
#include <rivi_rodu/raster/smoothing.hpp>
#include <rivi_rodu/raster/synthetic_bold.hpp>
#include <typeset/font.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct RasterBenchFace {
  typeset::Face face;
  std::vector<std::uint16_t> glyphs;
  RasterBenchFace() {
    std::string error;
    if (auto blob = typeset::read_font_file(BENCH_FACE, &error)) {
      if (auto f = typeset::Face::load(*blob, 0, &error)) face = *f;
    }
    if (face.valid())
      for (char32_t c = U'a'; c <= U'z'; ++c) glyphs.push_back(static_cast<std::uint16_t>(face.glyph(c).value_or(0)));
  }
};

const RasterBenchFace& raster_bench_face() {
  static const RasterBenchFace f;
  return f;
}

void BM_SmoothingMask(benchmark::State& state) {
  const RasterBenchFace& f = raster_bench_face();
  if (!f.face.valid()) return state.SkipWithError("no face");
  rivi_rodu::raster::macos::smoothing::Smoothing s;
  s.dilate = 1;
  rivi_rodu::raster::macos::smoothing::Request r;
  r.face = &f.face;
  r.font_id = f.face.blob().id();
  r.ppem = static_cast<float>(state.range(0));
  r.d = 0.2;
  r.fx = 0.25f;
  for (auto _ : state) {
    for (std::uint16_t g : f.glyphs) {
      r.glyph = g;
      benchmark::DoNotOptimize(s.mask(r));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.glyphs.size()));
}
BENCHMARK(BM_SmoothingMask)->Arg(13)->Arg(24)->Arg(64);

void BM_SyntheticBoldMask(benchmark::State& state) {
  const RasterBenchFace& f = raster_bench_face();
  if (!f.face.valid()) return state.SkipWithError("no face");
  for (auto _ : state) {
    for (std::uint16_t g : f.glyphs)
      benchmark::DoNotOptimize(rivi_rodu::raster::synthetic_bold::mask(f.face, {}, g, 0, 24, 0.25f, 0));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.glyphs.size()));
}
BENCHMARK(BM_SyntheticBoldMask);

}  // namespace

BENCHMARK_MAIN();
