// Paragraph layout with typeset (build: segment, itemise, resolve faces, shape; then break
// and align) against raw HarfBuzz shaping of the same text in the same face.
#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
class RawProse {
 public:
  explicit RawProse(std::string text) : f_(fonts().sans), buf_(hb_buffer_create()), t_(std::move(text)) {}
  ~RawProse() { hb_buffer_destroy(buf_); }
  RawProse(const RawProse&) = delete;
  RawProse& operator=(const RawProse&) = delete;

  unsigned shape() {
    hb_buffer_clear_contents(buf_);
    hb_buffer_add_utf8(buf_, t_.data(), static_cast<int>(t_.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf_);
    hb_shape(f_.font, buf_, nullptr, 0);
    return hb_buffer_get_length(buf_);
  }

 private:
  RawFont f_;
  hb_buffer_t* buf_;
  std::string t_;
};

void bench_raw(benchmark::State& state, const char* text) {
  RawProse raw(text);
  unsigned glyphs = 0;
  for (auto _ : state) {
    glyphs = raw.shape();
    benchmark::DoNotOptimize(glyphs);
  }
  state.counters["glyphs"] = glyphs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::strlen(text)));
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
class RawMixed {
 public:
  explicit RawMixed(std::string text)
      : f_(fonts().wide), bidi_(ubidi_open(), ubidi_close), t_(std::move(text)), lang_(hb_language_get_default()) {}
  ~RawMixed() {
    for (hb_buffer_t* b : bufs_) hb_buffer_destroy(b);
  }
  RawMixed(const RawMixed&) = delete;
  RawMixed& operator=(const RawMixed&) = delete;

  unsigned shape() {
    raw_itemise(t_, bidi_.get(), u16_, runs_);
    while (bufs_.size() < runs_.size()) bufs_.push_back(hb_buffer_create());
    unsigned glyphs = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      hb_buffer_t* buf = bufs_[r];
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, t_.data(), static_cast<int>(t_.size()), static_cast<unsigned>(runs_[r].start),
                         runs_[r].end - runs_[r].start);
      hb_buffer_set_direction(buf, runs_[r].rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, runs_[r].script);
      hb_buffer_set_language(buf, lang_);
      hb_shape(f_.font, buf, nullptr, 0);
      glyphs += hb_buffer_get_length(buf);
    }
    return glyphs;
  }
  std::size_t runs() const { return runs_.size(); }

 private:
  RawFont f_;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi_;
  std::string t_;
  hb_language_t lang_;
  std::vector<UChar> u16_;
  std::vector<RawRun> runs_;
  std::vector<hb_buffer_t*> bufs_;
};

void bench_raw_mixed(benchmark::State& state, const char* text) {
  RawMixed raw(text);
  unsigned glyphs = 0;
  for (auto _ : state) {
    glyphs = raw.shape();
    benchmark::DoNotOptimize(glyphs);
  }
  state.counters["glyphs"] = glyphs;
  state.counters["runs"] = static_cast<double>(raw.runs());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::strlen(text)));
}

// Ours and raw shaping timed in alternating batches of one process, which goes first
// swapping each time. Noise on a shared host lands on one benchmark of a sequential pair
// and skews their ratio by tens of percent; here it lands on both sides alike, and the
// ratio of their tenth percentiles holds to a percent or two.
template <class Raw>
void bench_paired(benchmark::State& state, const char* text, const char* family) {
  constexpr int BATCH = 10;
  const std::string t = text;
  Raw raw(t);
  std::vector<double> ours_us, raw_us;
  std::size_t sink = 0;
  const auto time_batch = [&](bool ours) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < BATCH; ++i) sink += ours ? bench_layout(t, family).glyphs().size() : raw.shape();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - t0;
    (ours ? ours_us : raw_us).push_back(took.count() / BATCH);
  };
  for (auto _ : state) {
    const bool ours_first = (ours_us.size() & 1) == 0;
    time_batch(ours_first);
    time_batch(!ours_first);
  }
  benchmark::DoNotOptimize(sink);
  std::sort(ours_us.begin(), ours_us.end());
  std::sort(raw_us.begin(), raw_us.end());
  const auto quantile = [](const std::vector<double>& v, double q) {
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  const double ours10 = quantile(ours_us, 0.1), raw10 = quantile(raw_us, 0.1);
  state.counters["ours_us"] = ours10;
  state.counters["raw_us"] = raw10;
  state.counters["ratio"] = ours10 / raw10;
  state.counters["ratio_median"] = quantile(ours_us, 0.5) / quantile(raw_us, 0.5);
}

void BM_TypesetProse(benchmark::State& s) { bench_ours(s, PROSE, "Inter"); }
void BM_RawHarfBuzzProse(benchmark::State& s) { bench_raw(s, PROSE); }
void BM_TypesetMixed(benchmark::State& s) { bench_ours(s, MIXED, "DejaVu Sans"); }
void BM_RawHarfBuzzMixed(benchmark::State& s) { bench_raw_mixed(s, MIXED); }
void BM_PairedProse(benchmark::State& s) { bench_paired<RawProse>(s, PROSE, "Inter"); }
void BM_PairedMixed(benchmark::State& s) { bench_paired<RawMixed>(s, MIXED, "DejaVu Sans"); }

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
BENCHMARK(BM_PairedProse)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedMixed)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebreak);
BENCHMARK(BM_FaceQuery);

BENCHMARK_MAIN();
