#include <rivi_rodu/atlas/glyph_emit.hpp>
#include <rivi_rodu/atlas/render_mode.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace emit = rivi_rodu::atlas::glyph_emit;
namespace gc = rivi_rodu::atlas::glyph_cache;
using rivi_rodu::TextSystem;
using rivi_rodu::atlas::GlyphQuad;
using EmitTag = emit::Outcome::Tag;

TEST(GlyphSnap, PhasesAndPixels) {
  struct Case {
    float x, ppem;
    std::uint8_t mode;
    float ox;
    std::int32_t px;
    std::uint8_t phase;
  };
  const Case cases[] = {
      {10.49f, 40, 0, 0, 10, 0},  {10.51f, 40, 0, 0, 10, 0},    // one bin above 33.34 ppem
      {10.49f, 9, 0, 0, 10, 15},  {10.51f, 9, 0, 0, 10, 30},    // four bins
      {10.99f, 9, 0, 0, 10, 45},  {-0.3f, 9, 0, 0, -1, 30},     // bins floor, below zero too
      {10.374f, 12, 3, 0, 10, 30}, {10.374f, 12, 8, 0, 10, 30},  // quarter grid, 0.125 rounding
      {10.37f, 12, 5, 0, 10, 15}, {10.9f, 12, 4, 0, 11, 0},
      {10.0f, 12, 4, 0.25f, 10, 15},                             // frame offset in quarter pixels
      {10.5f, 12, 0, 0.25f, 10, 35}, {10.75f, 9, 0, 0.25f, 11, 0},  // added to the bin phase, carrying
      {10.75f, 7, 0, 0.25f, 10, 51},                             // five bins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " at " << c.ppem << " ppem, mode " << int{c.mode});
    const emit::Snap s = emit::snap(c.x, 20.4f, c.ppem, c.mode, {c.ox, 0});
    EXPECT_EQ(s.x, c.px);
    EXPECT_EQ(s.x_phase, c.phase);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.y_phase, 0);
  }
  const emit::Snap down = emit::snap(0, 20, 12, 0, {0, -0.25f});
  EXPECT_EQ(down.y, 19);
  EXPECT_EQ(down.y_phase, 3);
}

TEST(GlyphInks, SpansFlattenLaterWins) {
  using rivi_rodu::layout::span::Span;
  const auto span = [](std::uint32_t a, std::uint32_t b, bool colored) {
    Span s;
    s.range = {a, b};
    if (colored) s.color = rivi_rodu::layout::span::Rgba{1, 0, 0, 1};
    return s;
  };
  struct Case {
    const char* name;
    std::vector<Span> spans;
    std::vector<emit::InkSpan> want;
  };
  const Case cases[] = {
      {"ordered", {span(0, 3, true), span(3, 5, false), span(5, 9, true)}, {{0, 3, 1}, {5, 9, 3}}},
      {"empty range dropped", {span(4, 4, true), span(4, 6, true)}, {{4, 6, 2}}},
      {"overlap", {span(0, 10, true), span(4, 6, true)}, {{0, 4, 1}, {4, 6, 2}, {6, 10, 1}}},
      {"out of order, gap", {span(8, 12, true), span(0, 4, true)}, {{0, 4, 2}, {8, 12, 1}}},
      {"covered twice, same ink joins", {span(0, 4, true), span(2, 8, true), span(2, 4, true), span(4, 8, true)},
       {{0, 2, 1}, {2, 4, 3}, {4, 8, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emit::ink_spans(c.spans), c.want);
  }
  const std::vector<emit::InkSpan> t = {{0, 4, 1}, {4, 6, 2}, {8, 10, 3}};
  std::size_t last = 0;
  EXPECT_EQ(emit::ink_search(t, 5, last), 2u);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(emit::ink_search(t, 7, last), 0u);
  EXPECT_EQ(emit::ink_search(t, 9, last), 3u);
  EXPECT_EQ(emit::ink_search(t, 0, last), 1u);
  EXPECT_EQ(emit::ink_search(t, 99, last), 0u);
}

TEST(RenderModes, TableAndGpuReports) {
  namespace v = rivi_rodu::raster::voduvoze;
  struct Case {
    std::uint8_t requested, support, dual;
    bool user;
    v::ModeSettings want;
  };
  const Case cases[] = {
      {8, 0, 0, true, {4, 0, 0, 1}}, {8, 1, 2, true, {4, 0, 0, 1}}, {8, 2, 1, true, {4, 0, 0, 1}},
      {8, 1, 1, true, {8, 0, 1, 1}}, {9, 1, 1, true, {2, 0, 0, 1}}, {0, 0, 0, true, {0, 1, 0, 0}},
      {0, 0, 0, false, {0, 0, 0, 0}}, {3, 0, 0, false, {3, 1, 0, 0}}, {4, 1, 1, true, {4, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << int{c.requested});
    EXPECT_EQ(v::settle_mode(c.requested, c.support, c.dual, c.user), c.want);
  }
  // Smoothing switched off by the user gives the style of modes 1 and 2.
  EXPECT_EQ(v::key_style(0, 0, 1, 1), 6);
  EXPECT_EQ(v::key_style(1, 0, 1, 1), 6);
  EXPECT_EQ(v::key_style(0, 1, 1, 1), 7);
  EXPECT_EQ(v::key_style(8, 0, 1, 1), 0x45);

  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_NEAR(v::coverage_exponent(4, grey), 0.785f, 1e-6);
  EXPECT_EQ(v::coverage_exponent(2, grey), 1.0f);
  EXPECT_NEAR(v::coverage_exponent(8, {0, 0, 0, 1}), 1.12f, 1e-6);
  EXPECT_NEAR(v::coverage_exponent(5, {0.5f, 0.5f, 0.5f, 0.5f}), 0.45f, 1e-6);  // white, premultiplied
  EXPECT_EQ(v::coverage_exponent(4, {0, 0, 0, 0}), 1.0f);
}

TEST(RenderModes, RequestEightFollowsDualSource) {
  namespace support = rivi_rodu::raster::support;
  support::DUAL.store(0);
  TextSystem ts = TextSystem::empty();
  ts.atlas.outlines.set_support(1);
  EXPECT_EQ(support::OUTLINES.load(), 1);
  ts.set_font_smoothing(8);
  EXPECT_EQ(ts.effective_mode, 4);
  EXPECT_EQ(ts.atlas.subpixel_wanted, 1);
  EXPECT_EQ(ts.atlas.subpixel, 0);
  support::note_dual_source(true);
  EXPECT_EQ(ts.effective_mode, 4);  // only a frame start looks again
  ts.begin_frame_pinned(0);
  EXPECT_EQ(ts.effective_mode, 8);
  EXPECT_EQ(ts.atlas.subpixel, 1);
  const std::uint64_t key = ts.emit_key();
  support::note_dual_source(false);
  ts.begin_frame_pinned(0);
  EXPECT_EQ(ts.effective_mode, 4);
  EXPECT_NE(ts.emit_key(), key);
  ts.set_font_smoothing(9);
  support::note_dual_source(true);
  ts.begin_frame_pinned(0);
  EXPECT_EQ(ts.effective_mode, 2);
  support::DUAL.store(0);
  ts.atlas.outlines.set_support(0);
}

// A text system over the built-in sans face with one line set in it.
struct Emission : testing::Test {
  TextSystem ts = TextSystem::new_local({}, {"Inter", "Inter"});

  rivi_rodu::SharedLayout line(std::string_view text, float size = 13) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = size;
    return ts.layout_keyed(r);
  }
  emit::Face face_of(const rivi_rodu::SharedLayout& l) {
    std::vector<std::int16_t> coords;
    return emit::Face::of(*l, l->lines().at(0).runs.at(0), coords);
  }
  std::uint32_t glyph_of(const rivi_rodu::SharedLayout& l, std::size_t i = 0) { return l->glyphs().at(i).id; }
};

TEST_F(Emission, OneBinOneKeyAndBlanksRecordedOnce) {
  const auto l = line("o ", 40);
  const emit::Face face = face_of(l);
  std::vector<GlyphQuad> quads;
  const emit::Outcome a = ts.push_glyph(face, {}, glyph_of(l), {10.49f, 30}, 1, 0, 0, quads);
  const emit::Outcome b = ts.push_glyph(face, {}, glyph_of(l), {10.51f, 30}, 1, 0, 0, quads);
  ASSERT_EQ(a.tag, EmitTag::Placed);
  EXPECT_EQ(b.tag, EmitTag::Placed);
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_EQ(ts.atlas.residency.size(), 1u);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0], quads[1]);
  EXPECT_EQ(quads[0].uv[1], static_cast<float>(a.slot.y));

  // At 9 ppem two keys, one per phase.
  const emit::Outcome c = ts.push_glyph(face, {}, glyph_of(l), {10.49f, 30}, 9.0f / 40, 0, 0, quads);
  const emit::Outcome d = ts.push_glyph(face, {}, glyph_of(l), {10.51f, 30}, 9.0f / 40, 0, 0, quads);
  EXPECT_EQ(c.x_phase, 15);
  EXPECT_EQ(d.x_phase, 30);
  EXPECT_EQ(ts.atlas.residency.size(), 3u);

  const std::uint32_t space = glyph_of(l, 1);
  EXPECT_EQ(ts.push_glyph(face, {}, space, {40, 30}, 1, 0, 0, quads).tag, EmitTag::Blank);
  const std::size_t recorded = ts.atlas.residency.size();
  ts.atlas.evict_page(0);
  EXPECT_EQ(ts.push_glyph(face, {}, space, {40, 30}, 1, 0, 0, quads).tag, EmitTag::Blank);
  EXPECT_EQ(ts.atlas.residency.size(), 1u);  // the blank outlives the eviction
  EXPECT_LT(ts.atlas.residency.size(), recorded);
}

TEST_F(Emission, MasksTooLargeForAPageAreRecordedOnce) {
  const auto l = line("M", 13);
  emit::Face face = face_of(l);
  face.size = 4000;
  std::vector<GlyphQuad> quads;
  // No outline way: not drawable, and not rasterized again.
  EXPECT_EQ(ts.push_glyph(face, {}, glyph_of(l), {0, 3000}, 1, 0, 0, quads).tag, EmitTag::Blank);
  ASSERT_EQ(ts.atlas.residency.size(), 1u);
  EXPECT_EQ(ts.atlas.residency.begin()->second.tag, rivi_rodu::atlas::fill::Residency::Tag::Blank);
  EXPECT_TRUE(ts.atlas.pages.empty());
  EXPECT_EQ(ts.push_glyph(face, {}, glyph_of(l), {0, 3000}, 1, 0, 0, quads).tag, EmitTag::Blank);
  EXPECT_TRUE(quads.empty());

  // Where the GPU draws outlines, the glyph is drawn as one, every frame, without a slot.
  TextSystem gpu = TextSystem::new_local({}, {"Inter", "Inter"});
  gpu.atlas.outlines.set_support(1);
  gpu.set_font_smoothing(4);
  for (int frame = 0; frame < 2; ++frame) {
    gpu.begin_frame_pinned(0);
    quads.clear();
    EXPECT_EQ(gpu.push_glyph(face, {}, glyph_of(l), {0, 3000}, 1, 0, 0, quads).tag, EmitTag::Elsewhere);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].kind, 1u);
    EXPECT_GT(quads[0].rect[3], 2046.0f);
    EXPECT_TRUE(gpu.atlas.residency.empty());
    EXPECT_FALSE(gpu.atlas.has_pending_fills());
  }
  EXPECT_EQ(gpu.oversized.size(), 1u);
  gpu.atlas.outlines.set_support(0);
}

TEST_F(Emission, OutlineModesFillOnTheCpuOrReserve) {
  const auto l = line("o", 13);
  const emit::Face face = face_of(l);
  std::vector<GlyphQuad> quads;
  ts.set_font_smoothing(4);
  const emit::Outcome cpu = ts.push_glyph(face, {}, glyph_of(l), {10.374f, 20}, 1, 0, 0, quads);
  ASSERT_EQ(cpu.tag, EmitTag::Placed);
  EXPECT_EQ(cpu.x_phase, 30);
  EXPECT_EQ(ts.atlas.residency.begin()->second.tag, rivi_rodu::atlas::fill::Residency::Tag::Resident);
  EXPECT_EQ(ts.atlas.residency.begin()->first.style, 0x41);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].rect[0], 10.0f + static_cast<float>(cpu.slot.left));

  TextSystem gpu = TextSystem::new_local({}, {"Inter", "Inter"});
  gpu.atlas.outlines.set_support(1);
  rivi_rodu::raster::support::note_dual_source(true);
  gpu.set_font_smoothing(8);
  quads.clear();
  const emit::Outcome reserved = gpu.push_glyph(face, {}, glyph_of(l), {10.374f, 20}, 1, 0, 0, quads);
  ASSERT_EQ(reserved.tag, EmitTag::Placed);
  EXPECT_EQ(reserved.slot.kind, 1);
  EXPECT_EQ(quads.at(0).slot_kind, 1);
  EXPECT_EQ(quads[0].rect[2], static_cast<float>(reserved.slot.w / 3));
  EXPECT_EQ(gpu.atlas.residency.begin()->second.source.coverage, 3u);
  EXPECT_TRUE(gpu.atlas.has_pending_fills());

  // The outline way proper: an outline quad, nothing placed.
  gpu.begin_text(7, true);
  ASSERT_EQ(gpu.outline_text, 1);
  quads.clear();
  EXPECT_EQ(gpu.push_glyph(face, {}, glyph_of(l), {10.374f, 20}, 1, 0, 0, quads).tag, EmitTag::Elsewhere);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].kind, 1u);
  EXPECT_EQ(quads[0].coverage, 2u);
  EXPECT_EQ(quads[0].origin[0], 10.5f);
  rivi_rodu::raster::support::DUAL.store(0);
  gpu.atlas.outlines.set_support(0);
}

TEST_F(Emission, OnePieceOfASingleLine) {
  rivi_rodu::layout::span::LayoutStyle style;
  style.size = 13;
  const auto run = ts.run_layout(rivi_rodu::layout::run::Run::make("Tab"), style, 1);
  ASSERT_GE(run->graphemes.size(), 4u);
  std::vector<GlyphQuad> whole;
  ts.glyphs_for_layout(*run->layout, {5.2f, 3}, false, whole);
  ASSERT_EQ(whole.size(), 3u);
  for (std::uint32_t piece = 0; piece < 3; ++piece) {
    SCOPED_TRACE(piece);
    std::vector<GlyphQuad> one;
    ts.glyphs_in_scaled(*run, run->graphemes[piece].start, {5.2f, 3}, one, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].byte, run->graphemes[piece].start);
    EXPECT_EQ(one[0].rect, whole[piece].rect);
    EXPECT_EQ(one[0].uv, whole[piece].uv);
  }
  std::vector<GlyphQuad> none;
  ts.glyphs_in_scaled(*run, 99, {0, 0}, none, 1);
  ts.glyphs_in_scaled(*run, 3, {0, 0}, none, 1);  // the closing row is no piece
  EXPECT_TRUE(none.empty());
}

std::string emoji_path() {
#ifdef FONT_NOTO_COLOR_EMOJI
  return FONT_NOTO_COLOR_EMOJI;
#else
  return "";
#endif
}

// DejaVu Sans with its OS/2 table claiming the CJK ideographs, so it is classed CJK before
// its font program makes it TrueType-hinted.
std::optional<typeset::Face> cjk_flagged_face() {
  std::ifstream in(FONT_DEJAVU_SANS, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12) return std::nullopt;
  const auto be16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1]); };
  const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  for (std::uint32_t i = 0; i < be16(4); ++i) {
    const std::size_t rec = 12 + 16 * std::size_t{i};
    if (be32(rec) != typeset::make_tag("OS/2")) continue;
    bytes.at(be32(rec + 8) + 46) |= 0x08;  // range bit 59, CJK Unified Ideographs
  }
  std::string error;
  return typeset::Face::load(typeset::Blob(std::move(bytes)), 0, &error);
}

TEST_F(Emission, FaceKindsAndSizeHintedOutlines) {
  namespace v = rivi_rodu::raster::voduvoze;
  const auto l = line("o", 13);
  const emit::Face inter = face_of(l);
  EXPECT_EQ(v::face_kind(inter.font), v::FaceKind::Plain);
  std::string error;
  const auto dejavu = typeset::read_font_file(FONT_DEJAVU_SANS, &error);
  ASSERT_TRUE(dejavu) << error;
  EXPECT_EQ(v::face_kind(*typeset::Face::load(*dejavu, 0, &error)), v::FaceKind::TrueTypeHinted);
  const std::optional<typeset::Face> cjk = cjk_flagged_face();
  ASSERT_TRUE(cjk);
  ASSERT_EQ(v::face_kind(*cjk), v::FaceKind::Cjk);

  emit::Face face;
  face.font = *cjk;
  face.font_id = cjk->blob().id();
  ts.set_font_smoothing(4);
  const std::uint32_t o = *cjk->glyph(U'o');
  struct Case {
    float ppem;
    bool hinted;
  };
  for (const Case c : {Case{24, true}, Case{24.5f, false}, Case{12, true}}) {
    SCOPED_TRACE(c.ppem);
    const v::Outline found = ts.find_outline(face, {}, c.ppem, o);
    ASSERT_EQ(found.kind, v::Outline::Kind::Found);
    EXPECT_EQ(found.hinted_at_size, c.hinted);
  }
  EXPECT_EQ(ts.find_outline(face, {}, 24, *cjk->glyph(U' ')).kind, v::Outline::Kind::Empty);
  // Hinted at its size, an outline glyph snaps to whole pixels across.
  ts.atlas.outlines.set_support(1);
  ts.begin_text(3, true);
  face.size = 24;
  std::vector<GlyphQuad> quads;
  ts.push_glyph(face, {}, o, {10.6f, 20}, 1, 0, 0, quads);
  ts.push_glyph(face, {}, o, {10.4f, 20}, 1.0f / 24 * 24.5f, 0, 0, quads);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].origin[0], 11.0f);
  EXPECT_EQ(quads[1].origin[0], 10.5f);
  ts.atlas.outlines.set_support(0);
}

TEST_F(Emission, ColorEmojiIsAnImageAtWholePixels) {
  if (emoji_path().empty()) GTEST_SKIP() << "Noto Color Emoji is not installed";
  std::string error;
  const std::optional<typeset::Blob> blob = typeset::read_font_file(emoji_path(), &error);
  ASSERT_TRUE(blob) << error;
  const std::optional<typeset::Face> font = typeset::Face::load(*blob, 0, &error);
  ASSERT_TRUE(font) << error;
  const std::optional<std::uint32_t> glyph = font->glyph(U'\U0001F600');
  ASSERT_TRUE(glyph);
  emit::Face face;
  face.font = *font;
  face.font_id = blob->id();
  face.size = 20;
  ts.origin_offset = {0.25f, 0};
  for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{4}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{mode});
    ts.set_font_smoothing(mode);
    ts.begin_text(1, true);
    std::vector<GlyphQuad> quads;
    for (float x : {10.3f, 10.6f}) {
      EXPECT_EQ(ts.push_glyph(face, {}, *glyph, {x, 30.2f}, 1, 0, 0, quads).tag, EmitTag::Elsewhere);
    }
    ASSERT_EQ(quads.size(), 2u);
    for (const GlyphQuad& q : quads) {
      EXPECT_EQ(q.kind, 0u);
      EXPECT_EQ(q.image, 1u);
      EXPECT_EQ(q.rect[0] - 0.25f, std::round(q.rect[0] - 0.25f));
      EXPECT_EQ(q.rect[1], std::round(q.rect[1]));
      EXPECT_GT(q.rect[2], 10.0f);
      EXPECT_LT(q.rect[2], 40.0f);
    }
    EXPECT_EQ(quads[1].rect[0] - quads[0].rect[0], 1.0f);
  }
  EXPECT_EQ(ts.color_images.size(), 1u);
  EXPECT_TRUE(ts.atlas.residency.empty());
}

TEST(ColorImages, TrimRenumbersAndMovesTheClock) {
  TextSystem ts = TextSystem::empty();
  const auto key = [](std::uint32_t g) {
    rivi_rodu::atlas::GlyphKey k;
    k.glyph = g;
    return k;
  };
  for (std::uint32_t g = 1; g <= 3; ++g) ts.add_color_glyph(key(g), rizo_zozod::pixels::Pixels::make(), 0, 0, 1024, 1024 + g);
  ts.begin_frame_pinned(0);  // 12 MiB: under budget, flags cleared
  EXPECT_EQ(ts.color_images.size(), 3u);
  ts.add_color_glyph(key(4), rizo_zozod::pixels::Pixels::make(), 0, 0, 1024, 1024);
  ts.color_glyphs[key(3)].used = true;
  const rizo_zozod::pixels::Pixels image3 = ts.color_images[2];
  const std::uint64_t clock = ts.atlas.clock;
  const std::uint64_t before = ts.emit_key();
  ts.begin_frame_pinned(0);
  ASSERT_EQ(ts.color_glyphs.size(), 2u);
  EXPECT_FALSE(ts.color_glyphs.contains(key(1)));
  ASSERT_EQ(ts.color_images.size(), 2u);
  for (const auto& [k, cg] : ts.color_glyphs) EXPECT_FALSE(cg.used);
  const rivi_rodu::atlas::ColorGlyph& three = ts.color_glyphs[key(3)];
  EXPECT_EQ(ts.color_images[three.id - 1], image3);
  EXPECT_EQ(ts.color_bytes, 1024ull * 1027 * 4 + 1024ull * 1024 * 4);
  EXPECT_GT(ts.atlas.clock, clock);
  EXPECT_NE(ts.emit_key(), before);
}

struct QuadCache : Emission {
  void SetUp() override {
    ts.set_glyph_inks({0, 0, 0}, {});
    layout = line("Cache me twice", 14);
  }
  std::vector<GlyphQuad> cached(float scale = 1, std::array<float, 2> at = {3, 2}) {
    std::vector<GlyphQuad> quads;
    ts.glyphs_in_band_cached(layout, at, false, quads, scale, -1e9f, 1e9f);
    return quads;
  }
  std::vector<GlyphQuad> direct(float scale = 1, std::array<float, 2> at = {3, 2}) {
    std::vector<GlyphQuad> quads;
    ts.glyphs_in_band(*layout, at, false, quads, scale, -1e9f, 1e9f);
    return quads;
  }
  gc::Entry& entry() { return ts.glyph_cache.entries.begin()->second; }
  rivi_rodu::SharedLayout layout;
};

TEST_F(QuadCache, ReplaysWithoutTheResidencyMap) {
  ts.begin_frame_pinned(0);
  const std::vector<GlyphQuad> first = cached();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, direct());
  ts.begin_frame_pinned(0);
  ts.atlas.residency.clear();  // a replay must not look there
  EXPECT_EQ(cached(), first);
  EXPECT_TRUE(ts.atlas.residency.empty());
  EXPECT_EQ(ts.atlas.page(0).recency, 2);
}

TEST_F(QuadCache, EvictionReemitsOnceThenReplays) {
  ts.begin_frame_pinned(0);
  const std::vector<GlyphQuad> first = cached();
  ts.atlas.evict_page(0);
  ts.begin_frame_pinned(0);
  const std::vector<GlyphQuad> again = cached();
  EXPECT_EQ(again.size(), first.size());
  const std::size_t placed = ts.atlas.residency.size();
  EXPECT_GT(placed, 0u);
  ts.begin_frame_pinned(0);
  ts.atlas.residency.clear();
  EXPECT_EQ(cached(), again);
  EXPECT_TRUE(ts.atlas.residency.empty());
}

TEST_F(QuadCache, SecondScaleInAFrameBypasses) {
  ts.begin_frame_pinned(0);
  cached(1);
  const std::vector<GlyphQuad> doubled = cached(2);
  EXPECT_EQ(doubled, direct(2));
  EXPECT_EQ(ts.glyph_cache.entries.size(), 1u);
  EXPECT_EQ(entry().scale, 1.0f);
  // Unused for a frame, the entry is rebuilt for the new scale.
  ts.begin_frame_pinned(0);
  ts.begin_frame_pinned(0);
  EXPECT_EQ(cached(2), direct(2));
  EXPECT_EQ(entry().scale, 2.0f);
}

TEST_F(QuadCache, QuarterPixelMoveInOutlineModesRephases) {
  ts.set_font_smoothing(4);
  ts.begin_frame_pinned(0);
  const std::vector<GlyphQuad> at0 = cached(1, {3, 2});
  const std::size_t keys = ts.atlas.residency.size();
  const std::vector<GlyphQuad> moved = cached(1, {3.25f, 2});
  EXPECT_EQ(moved, direct(1, {3.25f, 2}));
  EXPECT_GT(ts.atlas.residency.size(), keys);
}

TEST(GlyphCacheBudget, OldestEntriesGoFirst) {
  gc::GlyphCache cache;
  std::vector<std::shared_ptr<typeset::Layout>> layouts;
  for (std::uint64_t i = 0; i < 4'097; ++i) {
    layouts.push_back(std::make_shared<typeset::Layout>());
    cache.frame = i;
    cache.note(layouts.back(), 0, 0);
  }
  cache.begin_frame();
  EXPECT_EQ(cache.entries.size(), 3'072u);
  std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [k, e] : cache.entries) oldest = std::min(oldest, e.last_frame);
  EXPECT_EQ(oldest, 4'097u - 3'072u);
  EXPECT_EQ(cache.bytes, 3'072u * 528);

  // A dropped layout's entry goes at the next frame start and lends its buffers.
  layouts.back().reset();
  cache.begin_frame();
  EXPECT_EQ(cache.entries.size(), 3'071u);
  ASSERT_TRUE(cache.spare);
  EXPECT_TRUE(cache.spare->layout.expired());
  cache.forget(layouts.front());
  cache.forget(layouts[2'000]);
  EXPECT_EQ(cache.entries.size(), 3'070u);
  layouts[2'001].reset();
  cache.drop_orphans();
  EXPECT_EQ(cache.entries.size(), 3'069u);
  EXPECT_FALSE(cache.spare);
  EXPECT_EQ(cache.bytes, 3'069u * 528);
}

}  // namespace
