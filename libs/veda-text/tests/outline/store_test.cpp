#include "outline/record_util.hpp"

#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/store.hpp>

#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace build = rivi_rodu::outline::build;
namespace store = rivi_rodu::outline::store;
using rivi_rodu::outline::Command;
using rivi_rodu::outline::extract;
using store::MAX_TEXELS;
using store::OutlineStore;
using store::Texel;

TEST(OutlineStore, FirstRecordSitsAtOneWithAbsolutePositions) {
  OutlineStore s = OutlineStore::make();
  EXPECT_EQ(s.texels.size(), 1024u);
  std::vector<build::Element> els;
  for (int i = 0; i < 11; ++i) els.push_back({{{double(i), 0}, {double(i), 5}, {double(i), 10}}, 0x66});
  const auto rec = build::bands(els, 0, 10);
  const auto pos = s.push(rec, true);
  ASSERT_EQ(pos, 1u);
  EXPECT_EQ(s.texels[1][0], 2u);
  EXPECT_EQ(s.texels[2][0], rec[1][0] + 1);  // band entries relocated too
  EXPECT_EQ(s.texels[3][0], rec[2][0] + 1);
  EXPECT_EQ(s.texels[4], rec[3]);             // pieces are not
  EXPECT_EQ(s.used, 1 + rec.size());
  // Read back through absolute positions, the record is the same.
  const auto a = record_util::read_bands(s.texels, 1, false);
  const auto b = record_util::read_bands(rec);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[1].size(), b[1].size());
  // A run that is not a glyph record is copied as it is.
  const Texel raw[1] = {{7, 8, 9, 10}};
  const auto at = s.push(raw, false);
  ASSERT_TRUE(at);
  EXPECT_EQ(s.texels[*at], raw[0]);
}

TEST(OutlineStore, PushUpToTheLastTexel) {
  struct Case {
    std::uint64_t used;
    std::size_t count;
    bool ok;
  };
  const Case cases[] = {{MAX_TEXELS - 4, 4, true}, {MAX_TEXELS - 4, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    OutlineStore s = OutlineStore::make();
    s.used = c.used;
    const std::vector<Texel> run(c.count, Texel{1, 2, 3, 4});
    const auto pos = s.push(run, false);
    EXPECT_EQ(pos.has_value(), c.ok);
    EXPECT_EQ(s.full, !c.ok);
    if (c.ok) {
      EXPECT_EQ(s.texels.size(), MAX_TEXELS);
      EXPECT_EQ(s.texels.back(), run[0]);
      EXPECT_EQ(s.used, MAX_TEXELS);
    } else {
      EXPECT_EQ(s.texels.size(), 1024u);  // nothing written
      EXPECT_EQ(s.used, c.used);
      EXPECT_FALSE(s.dirty.pending);
      s.used = MAX_TEXELS - 2;  // three hint texels no longer fit
      EXPECT_EQ(s.hint({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 0u);
      EXPECT_TRUE(s.hints.empty());
    }
  }
}

TEST(OutlineStore, DirtyRowsMergeAndStopAtTheEnd) {
  OutlineStore s = OutlineStore::make();
  s.used = 3 * 1024 + 5;
  ASSERT_TRUE(s.push(std::vector<Texel>(2), false));
  s.used = 10 * 1024 + 7;
  ASSERT_TRUE(s.push(std::vector<Texel>(1), false));
  EXPECT_EQ(s.dirty, (store::DirtyRows{true, 3, 11}));
  EXPECT_EQ(s.texels.size(), 11u * 1024);
  const auto up = s.take_dirty();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->first_row, 3u);
  EXPECT_EQ(up->bytes.size(), 8u * 1024 * 16);
  EXPECT_EQ(up->bytes.data(), reinterpret_cast<const std::uint8_t*>(&s.texels[3 * 1024]));
  EXPECT_FALSE(s.take_dirty());

  // Ending on a row boundary marks no row past it.
  OutlineStore t = OutlineStore::make();
  t.used = 1000;
  ASSERT_TRUE(t.push(std::vector<Texel>(24), false));
  EXPECT_EQ(t.dirty, (store::DirtyRows{true, 0, 1}));
  EXPECT_EQ(t.texels.size(), 1024u);

  t.mark_all_dirty();
  EXPECT_EQ(t.dirty, (store::DirtyRows{true, 0, 1}));
}

TEST(OutlineStore, HintRecordsAreSharedByEqualValues) {
  OutlineStore s = OutlineStore::make();
  const std::array<double, 11> v = {-0.25, 1, 5.5, 6, 6.2, 6.5, 7, 7, 1.1, 0.9, 1};
  const std::uint32_t a = s.hint(v);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(s.hint(v), a);
  EXPECT_EQ(s.used, 4u);
  EXPECT_EQ(s.texels[a], (Texel{store::bits(-0.25f), store::bits(1.0f), store::bits(5.5f), store::bits(6.0f)}));
  EXPECT_EQ(s.texels[a + 2], (Texel{store::bits(1.1f), store::bits(0.9f), store::bits(1.0f), 0}));
  auto other = v;
  other[0] = -0.5;  // −d is not read by the shader but keys the record
  EXPECT_EQ(s.hint(other), 4u);
  EXPECT_EQ(s.hints.size(), 2u);
}

struct OutlineStoreGlyphs : testing::Test {
  void SetUp() override {
    std::string err;
    auto blob = typeset::read_font_file(FONT_DEJAVU_SANS, &err);
    ASSERT_TRUE(blob) << err;
    face = *typeset::Face::load(*blob, 0, &err);
  }
  store::GlyphLookup look(OutlineStore& s, std::uint32_t gid) {
    const store::Key key{face.ref().blob_id, 0, gid, 0, 0, 0};
    return s.glyph(key, face, {}, static_cast<std::uint16_t>(gid), 0, 0, 0);
  }
  typeset::Face face;
};

TEST_F(OutlineStoreGlyphs, FoundMissingAndFull) {
  OutlineStore s = OutlineStore::make();
  const std::uint32_t o = *face.glyph(U'o');
  const auto first = look(s, o);
  ASSERT_EQ(first.result, store::Lookup::Found);
  EXPECT_EQ(first.glyph.record, 1u);
  EXPECT_EQ(first.glyph.units_per_em, 2048.0f);
  EXPECT_EQ(s.texels[1][0], 2u);
  const std::uint64_t used = s.used;
  EXPECT_EQ(look(s, o).glyph, first.glyph);
  EXPECT_EQ(s.used, used);

  // A glyph without an outline is remembered as such.
  const std::uint32_t space = *face.glyph(U' ');
  EXPECT_EQ(look(s, space).result, store::Lookup::NoOutline);
  ASSERT_EQ(s.glyphs.size(), 2u);
  const store::Key key{face.ref().blob_id, 0, space, 0, 0, 0};
  EXPECT_EQ(s.glyphs.at(key), std::nullopt);
  EXPECT_EQ(look(s, space).result, store::Lookup::NoOutline);

  // Full: nothing stored, so a later frame tries again.
  s.used = MAX_TEXELS - 2;
  const std::uint32_t e = *face.glyph(U'e');
  EXPECT_EQ(look(s, e).result, store::Lookup::Full);
  EXPECT_TRUE(s.full);
  EXPECT_EQ(s.glyphs.size(), 2u);
  s.reset();
  EXPECT_EQ(look(s, e).result, store::Lookup::Found);
  EXPECT_EQ(s.glyphs.size(), 1u);
}

}  // namespace
