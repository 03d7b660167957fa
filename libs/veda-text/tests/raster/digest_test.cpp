// The bytes of every CPU rasterizer, summed up in digests checked in below. The sanitizer build
// (-O1) and the optimized pass of `make test` (-O2) both run this, so a result that changes with
// the optimization level fails one of them.
#include <rivi_rodu/atlas/glyph_emit.hpp>
#include <rivi_rodu/raster/colr.hpp>
#include <rivi_rodu/raster/smoothing.hpp>
#include <rivi_rodu/raster/synthetic_bold.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "raster_fonts.hpp"

namespace raster_digest_test {

namespace smoothing = rivi_rodu::raster::macos::smoothing;
namespace hint = smoothing::hint;
namespace mask = rivi_rodu::raster::mask;

// FNV-1a over everything fed, in order.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void byte(std::uint8_t b) { h = (h ^ b) * 0x100000001b3ull; }
  void bytes(std::span<const std::uint8_t> b) {
    for (std::uint8_t v : b) byte(v);
  }
  void word(std::int64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  void real(double v) { word(std::bit_cast<std::int64_t>(v)); }
  void mask(const std::optional<mask::Mask>& m) {
    if (!m) return word(-1);
    word(m->left);
    word(m->top);
    word(m->width);
    word(m->height);
    bytes(m->bytes);
  }
};

constexpr std::u32string_view DIGEST_CHARS = U"aeglosxRQ&@0%fi";

struct DigestFaces {
  typeset::Face dejavu = raster_test::face_at(FONT_DEJAVU_SANS);
  typeset::Face inter = raster_test::face_at(FONT_INTER_REGULAR);
  typeset::Face colr = raster_test::fixture("Colr.ttf");
};

// The mask path with the smoothing look: dilation, the vertical hint and flattening, at sizes
// whole and fractional and at every phase a glyph can take.
void digest_smoothing(Digest& d, const DigestFaces& f, bool dilate, bool hinted) {
  smoothing::Smoothing s;
  s.dilate = dilate ? 1 : 0;
  s.hinting = hinted ? 1 : 0;
  for (const typeset::Face* face : {&f.dejavu, &f.inter}) {
    for (char32_t ch : DIGEST_CHARS) {
      for (float ppem : {9.0f, 14.0f, 17.5f}) {
        for (std::uint8_t skew : {0, 12}) {
          for (int phase = 0; phase < 3; ++phase) {
            smoothing::Request r;
            r.face = face;
            r.font_id = face->blob().id();
            r.glyph = static_cast<std::uint16_t>(face->glyph(ch).value_or(0));
            r.ppem = ppem;
            r.fx = static_cast<float>(phase * 20) / 60.0f;
            r.fy = static_cast<float>(phase) / 4.0f;
            r.d = dilate ? rivi_rodu::atlas::glyph_emit::smoothing_dilation(ppem, static_cast<std::uint8_t>(phase)) : 0;
            r.skew = skew;
            if (std::optional<smoothing::Cmds> cmds = s.outline(r)) {
              for (const smoothing::Cmd& c : *cmds) {
                d.byte(c.kind);
                for (double v : c.p) d.real(v);
              }
            }
            d.mask(s.mask(r));
          }
        }
      }
    }
  }
}

void digest_bold(Digest& d, const DigestFaces& f) {
  for (char32_t ch : DIGEST_CHARS) {
    for (float size : {9.0f, 13.5f, 24.0f}) {
      for (std::uint8_t skew : {0, 12}) {
        const std::uint32_t g = f.dejavu.glyph(ch).value_or(0);
        d.mask(rivi_rodu::raster::synthetic_bold::mask(f.dejavu, {}, g, skew, size, 0.25f, 0.5f));
      }
    }
  }
}

void digest_colr(Digest& d, const DigestFaces& f) {
  std::vector<std::string> names = {"solid", "radial_cone", "sweep_equal", "transform", "rotate", "skew",
                                    "clip_glyph", "nested", "colr_glyph"};
  for (const char* kind : {"linear_", "radial_", "sweep_"})
    for (const char* e : {"pad", "repeat", "reflect"}) names.push_back(std::string(kind) + e);
  for (int m = 0; m < 28; ++m) names.push_back("comp_" + std::to_string(m));
  for (const std::string& name : names) {
    for (float size : {17.0f, 32.0f}) {
      std::optional<rivi_rodu::raster::colr::Image> img =
          rivi_rodu::raster::colr::rasterize(f.colr, raster_test::named(f.colr, name.c_str()), {}, size);
      if (!img) {
        d.word(-1);
        continue;
      }
      d.word(img->left);
      d.word(img->top);
      std::lock_guard lock(img->pixels.frame->mutex);
      d.bytes(img->pixels.frame->frame->rgba);
    }
  }
}

void digest_autohint(Digest& d, const DigestFaces& f) {
  const std::optional<hint::HintMetrics> m = hint::truetype_metrics(f.dejavu, {});
  ASSERT_TRUE(m);
  for (int ppem = 7; ppem <= 18; ++ppem) {
    for (double dl : {0.0, 0.0812, 0.1, 0.2212, 0.3}) {
      const std::optional<hint::Hint> h = hint::autohint(*m, ppem, dl);
      if (!h) {
        d.word(-1);
        continue;
      }
      for (double v : *h) d.real(v);
      for (double y = -2; y < 16; y += 0.37) d.real(hint::map(*h, y));
    }
  }
}

// A paragraph through the text system in each mode: glyph placement, the CPU outline fill of
// the outline modes and the mask path, as the atlas holds them under the quads.
void digest_text(Digest& d) {
  for (std::uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
    rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
    ts.set_font_smoothing(mode);
    rivi_rodu::layout::shape::Request r;
    r.text = "Quick brown foxes, 0123 (ffi) & ligatures; wrapped at a width.";
    r.style.size = 13.5f;
    r.wrap = 1;
    r.width = 170;
    const rivi_rodu::SharedLayout layout = ts.layout_keyed(r);
    ts.begin_frame_pinned(0);
    ts.set_glyph_inks({0.2f, 0.2f, 0.2f}, {});
    std::vector<rivi_rodu::atlas::GlyphQuad> quads;
    ts.glyphs_for_layout(*layout, {3.7f, 2.25f}, false, quads);
    for (const rivi_rodu::atlas::GlyphQuad& q : quads) {
      for (float v : q.rect) d.real(v);
      d.word(q.kind);
      if (q.kind != 0) continue;
      const auto page = static_cast<std::size_t>(q.uv[1]) / 2048;
      const auto sx = static_cast<std::size_t>(q.uv[0]), sy = static_cast<std::size_t>(q.uv[1]) % 2048;
      const auto& src = ts.atlas.page(page).pixels;
      const auto w = static_cast<std::size_t>(q.rect[2]) * (q.slot_kind == 1 ? 3 : 1);
      for (std::size_t row = 0; row < static_cast<std::size_t>(q.rect[3]); ++row)
        d.bytes(std::span(src).subspan((sy + row) * 2048 + sx, w));
    }
  }
}

TEST(RasterDigest, EveryRasterizerGivesItsCheckedInBytes) {
  const DigestFaces faces;
  struct Case {
    const char* name;
    std::uint64_t want;
    std::function<void(Digest&)> run;
  };
  // A change meant to alter a rasterizer's bytes checks the goldens, then takes the new digest
  // from the failure message.
  const Case cases[] = {
      {"smoothing, dilated and hinted", 0xf13083ec46746452ull,
       [&](Digest& d) { digest_smoothing(d, faces, true, true); }},
      {"smoothing, plain", 0xa325ef271247a065ull,
       [&](Digest& d) { digest_smoothing(d, faces, false, false); }},
      {"synthetic bold", 0xc8d1b069d77b250cull,
       [&](Digest& d) { digest_bold(d, faces); }},
      {"COLR", 0x3fe1af4876b3ef79ull,
       [&](Digest& d) { digest_colr(d, faces); }},
      {"autohint", 0x83dccc49dea0c43eull,
       [&](Digest& d) { digest_autohint(d, faces); }},
      {"text in every mode", 0x65122aa440a80d9cull,
       [&](Digest& d) { digest_text(d); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Digest d;
    c.run(d);
    char got[32];
    std::snprintf(got, sizeof got, "0x%016" PRIx64 "ull", d.h);
    EXPECT_EQ(d.h, c.want) << "got " << got;
  }
}

}  // namespace raster_digest_test
