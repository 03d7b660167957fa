// The CPU outline fill per glyph, and building a glyph's outline record.
#include <rivi_rodu/outline/fill.hpp>
#include <rivi_rodu/outline/outline.hpp>
#include <rivi_rodu/outline/store.hpp>

#include <typeset/font.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FillGlyph {
  rivi_rodu::outline::fill::Params params;
  std::uint32_t w = 0, h = 0;
};

struct FillSet {
  typeset::Face face;
  rivi_rodu::outline::store::OutlineStore store = rivi_rodu::outline::store::OutlineStore::make();
  std::vector<FillGlyph> glyphs;
};

const typeset::Face& bench_face() {
  static const typeset::Face face = [] {
    std::string err;
    const auto blob = typeset::read_font_file(BENCH_WIDE, &err);
    if (!blob) std::abort();
    return *typeset::Face::load(*blob, 0, &err);
  }();
  return face;
}

// The printable ASCII letters at a pixel size, with masks sized from their bounds.
FillSet bench_set(float px) {
  FillSet set;
  set.face = bench_face();
  const float upem = set.face.metrics().units_per_em;
  for (char32_t c = U'!'; c <= U'~'; ++c) {
    const auto gid = set.face.glyph(c);
    if (!gid) continue;
    const auto rec = rivi_rodu::outline::extract(set.face, {}, static_cast<std::uint16_t>(*gid), 0, 0, 0);
    if (!rec) continue;
    const auto pos = set.store.push(rec->texels, true);
    if (!pos) continue;
    const float s = px / upem;
    FillGlyph g;
    g.params.record = *pos;
    g.params.scale = s;
    g.params.pen_x = 1 - std::floor(rec->bounds[0] * s);
    g.params.pen_y = std::ceil(rec->bounds[3] * s) + 1;
    g.w = static_cast<std::uint32_t>(std::ceil(rec->bounds[2] * s) - std::floor(rec->bounds[0] * s)) + 2;
    g.h = static_cast<std::uint32_t>(std::ceil(rec->bounds[3] * s) - std::floor(rec->bounds[1] * s)) + 2;
    set.glyphs.push_back(g);
  }
  return set;
}

void BM_FillMaskPerGlyph(benchmark::State& state) {
  const FillSet set = bench_set(static_cast<float>(state.range(0)));
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  for (auto _ : state) {
    const FillGlyph& g = set.glyphs[i++ % set.glyphs.size()];
    out.clear();
    rivi_rodu::outline::fill::fill_mask(set.store.texels, g.params, g.w, g.h, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("one glyph a iteration");
}
BENCHMARK(BM_FillMaskPerGlyph)->Arg(12)->Arg(16)->Arg(32)->Arg(64);

void BM_ExtractRecord(benchmark::State& state) {
  const typeset::Face& face = bench_face();
  const auto gid = static_cast<std::uint16_t>(*face.glyph(U'g'));
  for (auto _ : state) {
    auto rec = rivi_rodu::outline::extract(face, {}, gid, 0, 0, 0);
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_ExtractRecord);

}  // namespace

BENCHMARK_MAIN();
