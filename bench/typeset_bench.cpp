// Paragraph layout with typeset (build: segment, itemise, resolve faces, shape; then break
// and align) against raw HarfBuzz shaping of the same text in the same face.
#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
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
  std::size_t glyphs = 0;
  for (auto _ : state) {
    typeset::Layout l = bench_layout(t, family);
    glyphs = l.glyphs().size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

// The face's own HarfBuzz font at the layout's pixel size.
struct RawFont {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  explicit RawFont(const typeset::Face& f) {
    const typeset::Blob& b = f.blob();
    blob = hb_blob_create(reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()), HB_MEMORY_MODE_READONLY,
                          nullptr, nullptr);
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    hb_font_set_scale(font, 28 * 64, 28 * 64);
  }
  ~RawFont() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  RawFont(const RawFont&) = delete;
  RawFont& operator=(const RawFont&) = delete;
};

// Raw shaping of one-script text: one buffer for the paragraph, properties guessed.
void bench_raw(benchmark::State& state, const char* text) {
  RawFont f(fonts().sans);
  hb_buffer_t* buf = hb_buffer_create();
  const std::string t = text;
  unsigned glyphs = 0;
  for (auto _ : state) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, t.data(), static_cast<int>(t.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f.font, buf, nullptr, 0);
    glyphs = hb_buffer_get_length(buf);
    benchmark::DoNotOptimize(glyphs);
  }
  state.counters["glyphs"] = glyphs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  hb_buffer_destroy(buf);
}

struct RawRun {
  int start, end;  // bytes
  hb_script_t script;
  bool rtl;
};

// Runs of one bidi level and one script, as HarfBuzz alone needs them: ICU's levels per
// UTF-16 unit, HarfBuzz's script per character; Common and Inherited characters join the
// run they are in, and a run that starts with them takes the first real script after.
void raw_itemise(const std::string& t, UBiDi* bidi, std::vector<UChar>& u16, std::vector<RawRun>& runs) {
  runs.clear();
  UErrorCode status = U_ZERO_ERROR;
  int32_t n16 = 0;
  u16.resize(t.size() + 1);
  u_strFromUTF8(u16.data(), static_cast<int32_t>(u16.size()), &n16, t.data(), static_cast<int32_t>(t.size()), &status);
  ubidi_setPara(bidi, u16.data(), n16, UBIDI_DEFAULT_LTR, nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
  if (U_FAILURE(status) || levels == nullptr) {
    runs.push_back({0, static_cast<int>(t.size()), HB_SCRIPT_COMMON, false});
    return;
  }
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  const auto* s = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto len = static_cast<int32_t>(t.size());
  int32_t i = 0, u = 0;
  while (i < len) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) c = 0xFFFD;
    const UBiDiLevel level = u < n16 ? levels[u] : 0;
    u += U16_LENGTH(c);
    hb_script_t script = hb_unicode_script(ufuncs, static_cast<hb_codepoint_t>(c));
    const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    const bool rtl = (level & 1) != 0;
    if (!runs.empty() && runs.back().rtl == rtl) {
      RawRun& r = runs.back();
      if (neutral || r.script == script || r.script == HB_SCRIPT_COMMON) {
        if (!neutral) r.script = script;
        r.end = i;
        continue;
      }
    }
    runs.push_back({at, i, neutral ? HB_SCRIPT_COMMON : script, rtl});
  }
}

// Raw shaping of mixed scripts: each run in its own buffer with its script, direction and
// the default language, the whole paragraph given as context.
void bench_raw_mixed(benchmark::State& state, const char* text) {
  RawFont f(fonts().wide);
  const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
  const std::string t = text;
  std::vector<UChar> u16;
  std::vector<RawRun> runs;
  std::vector<hb_buffer_t*> bufs;
  const hb_language_t lang = hb_language_get_default();
  unsigned glyphs = 0;
  for (auto _ : state) {
    raw_itemise(t, bidi.get(), u16, runs);
    while (bufs.size() < runs.size()) bufs.push_back(hb_buffer_create());
    glyphs = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      hb_buffer_t* buf = bufs[r];
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, t.data(), static_cast<int>(t.size()), static_cast<unsigned>(runs[r].start),
                         runs[r].end - runs[r].start);
      hb_buffer_set_direction(buf, runs[r].rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, runs[r].script);
      hb_buffer_set_language(buf, lang);
      hb_shape(f.font, buf, nullptr, 0);
      glyphs += hb_buffer_get_length(buf);
    }
    benchmark::DoNotOptimize(glyphs);
  }
  state.counters["glyphs"] = glyphs;
  state.counters["runs"] = static_cast<double>(runs.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  for (hb_buffer_t* b : bufs) hb_buffer_destroy(b);
}

void BM_TypesetProse(benchmark::State& s) { bench_ours(s, PROSE, "Inter"); }
void BM_RawHarfBuzzProse(benchmark::State& s) { bench_raw(s, PROSE); }
void BM_TypesetMixed(benchmark::State& s) { bench_ours(s, MIXED, "DejaVu Sans"); }
void BM_RawHarfBuzzMixed(benchmark::State& s) { bench_raw_mixed(s, MIXED); }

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
