// Paragraph layout with typeset (build: segment, itemise, resolve faces, shape; then break
// and align) against raw HarfBuzz shaping of the same text in the same face.
#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <vector>

namespace {

const char* const PROSE =
    "The quick brown fox jumps over the lazy dog, and then it wanders off into the woods where "
    "the light falls through the leaves in long, slow bands. Nobody follows it there; the path is "
    "narrow and the afternoon is warm. A window manager tiles its windows the same way a careful "
    "typesetter fills a page: every line gets its measure, every word its place, and nothing "
    "overlaps the margin. Efficient layout means shaping once and breaking as often as needed.";

const char* const MIXED =
    "Shalom is \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D in Hebrew and salaam is \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 in Arabic; "
    "numbers like 2024 stay left to right inside \xD7\x94\xD7\x9E\xD7\xA9\xD7\xA4\xD7\x98 \xD7\x96\xD7\x94 and "
    "\xD9\x87\xD8\xB0\xD9\x87 \xD8\xA7\xD9\x84\xD8\xAC\xD9\x85\xD9\x84\xD8\xA9. Greek \xCE\xB1\xCE\xB2\xCE\xB3 and "
    "Cyrillic \xD0\xB4\xD0\xB0 sit beside them, all in one face.";

struct BenchFonts {
  typeset::FontCollection fc;
  typeset::Face sans, wide;
  BenchFonts() {
    sans = fc.family_faces(fc.load_file(BENCH_SANS).families.at(0))[0];
    wide = fc.family_faces(fc.load_file(BENCH_WIDE).families.at(0))[0];
  }
};

BenchFonts& fonts() {
  static BenchFonts f;
  return f;
}

typeset::Layout bench_layout(const std::string& text, const char* family) {
  typeset::LayoutContext ctx(&fonts().fc);
  typeset::RangedBuilder b = ctx.ranged_builder(text, 2);
  b.push_default(typeset::prop::FontStack{{family}});
  b.push_default(typeset::prop::FontSize{14});
  typeset::Layout l = b.build();
  l.break_all_lines(600);
  l.align(600, typeset::Alignment::Start);
  return l;
}

void bench_ours(benchmark::State& state, const char* text, const char* family) {
  const std::string t = text;
  for (auto _ : state) benchmark::DoNotOptimize(bench_layout(t, family));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

// Raw shaping: one buffer for the paragraph, properties guessed, the face's own font.
void bench_raw(benchmark::State& state, const char* text, bool sans) {
  const typeset::Blob& blob = (sans ? fonts().sans : fonts().wide).blob();
  hb_blob_t* hb = hb_blob_create(reinterpret_cast<const char*>(blob.data()), static_cast<unsigned>(blob.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(hb, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, 28 * 64, 28 * 64);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string t = text;
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, t.data(), static_cast<int>(t.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(hb);
}

void BM_TypesetProse(benchmark::State& s) { bench_ours(s, PROSE, "Inter"); }
void BM_RawHarfBuzzProse(benchmark::State& s) { bench_raw(s, PROSE, true); }
void BM_TypesetMixed(benchmark::State& s) { bench_ours(s, MIXED, "DejaVu Sans"); }
void BM_RawHarfBuzzMixed(benchmark::State& s) { bench_raw(s, MIXED, false); }

void BM_Rebreak(benchmark::State& state) {
  typeset::Layout l = bench_layout(PROSE, "Inter");
  float width = 300;
  for (auto _ : state) {
    l.break_all_lines(width);
    l.align(width, typeset::Alignment::Justify);
    width = width == 300 ? 450 : 300;
    benchmark::DoNotOptimize(l.lines().size());
  }
}

void BM_FaceQuery(benchmark::State& state) {
  const std::vector<std::string> stack{"Missing", "inter"};
  for (auto _ : state) benchmark::DoNotOptimize(fonts().fc.query(stack, {500, 100, typeset::FontStyle::Normal}));
}

}  // namespace

BENCHMARK(BM_TypesetProse);
BENCHMARK(BM_RawHarfBuzzProse);
BENCHMARK(BM_TypesetMixed);
BENCHMARK(BM_RawHarfBuzzMixed);
BENCHMARK(BM_Rebreak);
BENCHMARK(BM_FaceQuery);

BENCHMARK_MAIN();
