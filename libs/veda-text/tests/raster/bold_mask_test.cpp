#include <rivi_rodu/raster/mask.hpp>
#include <rivi_rodu/raster/synthetic_bold.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster_fonts.hpp"

namespace raster_bold_mask_test {

namespace mask = rivi_rodu::raster::mask;
namespace bold = rivi_rodu::raster::synthetic_bold;
using V = typeset::Outline::Verb;

typeset::Outline box_path(float x0, float y0, float x1, float y1) {
  return {{V::Move, V::Line, V::Line, V::Line, V::Close}, {x0, y0, x1, y0, x1, y1, x0, y1}};
}

TEST(MaskRenderer, FillPlacementAndCoverage) {
  std::optional<mask::Mask> m = mask::fill(box_path(0.5f, 1, 2.5f, 3));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->left, 0);
  EXPECT_EQ(m->top, 3);
  EXPECT_EQ(m->width, 3u);
  EXPECT_EQ(m->height, 2u);
  // Half-covered edge columns, a full middle column.
  EXPECT_NEAR(m->bytes[0], 128, 1);
  EXPECT_EQ(m->bytes[1], 255);
  EXPECT_NEAR(m->bytes[2], 128, 1);

  // Non-zero: two squares drawn the same way round overlap as ink, not as a hole.
  typeset::Outline twice = box_path(0, 0, 2, 2);
  const typeset::Outline again = box_path(0, 0, 2, 2);
  twice.verbs.insert(twice.verbs.end(), again.verbs.begin(), again.verbs.end());
  twice.points.insert(twice.points.end(), again.points.begin(), again.points.end());
  std::optional<mask::Mask> both = mask::fill(twice);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->bytes, std::vector<std::uint8_t>(4, 255));
}

TEST(MaskRenderer, EmptyAndBadPaths) {
  std::optional<mask::Mask> empty = mask::fill({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
  EXPECT_FALSE(mask::fill(box_path(0, 0, std::numeric_limits<float>::quiet_NaN(), 1)));
  EXPECT_FALSE(mask::fill(box_path(0, 0, 40000, 2)));  // beyond the side limit
  EXPECT_FALSE(mask::fill({{V::Move, V::Line}, {0, 0}}));  // a verb without its point
  // A box cuts what lies outside it.
  std::optional<mask::Mask> cut = mask::fill_box(box_path(-5, -5, 5, 5), 0, 0, 2, 2);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes, std::vector<std::uint8_t>(4, 255));
}

TEST(MaskRenderer, StrokeMitresCorners) {
  // Width 2 around a 10 × 10 square: mitred corners reach one pixel out on every side.
  std::optional<mask::Mask> s = mask::stroke(box_path(0, 0, 10, 10), 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->left, -1);
  EXPECT_EQ(s->top, 11);
  EXPECT_EQ(s->width, 12u);
  EXPECT_EQ(s->height, 12u);
  EXPECT_EQ(s->bytes[0], 255);                     // the corner is square, not rounded
  EXPECT_EQ(s->bytes[6 * 12 + 6], 0);              // the inside stays open
  EXPECT_EQ(s->bytes[6 * 12 + 0], 255);            // the left side's band
}

TEST(SyntheticBold, StrokeWidths) {
  struct Case {
    float size, width;
  };
  const Case cases[] = {{4, 4.0f / 24}, {9, 0.375f}, {22.5f, 0.8203125f}, {36, 1.125f}, {72, 2.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_NEAR(bold::stroke_width(c.size), c.width, 1e-5);
  }
}

class SyntheticBoldGlyphs : public testing::Test {
 protected:
  typeset::Face face = raster_test::face_at(FONT_DEJAVU_SANS);
  std::uint32_t glyph(char32_t c) { return face.glyph(c).value_or(0); }
};

TEST_F(SyntheticBoldGlyphs, NeverLessThanTheRegularFill) {
  for (float size : {9.0f, 22.5f, 36.0f}) {
    SCOPED_TRACE(size);
    std::optional<mask::Mask> b = bold::mask(face, {}, glyph(U'e'), 0, size, 0.25f, 0.5f);
    std::optional<typeset::Outline> o = face.outline(glyph(U'e'), {}, typeset::Hinting::None, size);
    ASSERT_TRUE(b && o);
    for (std::size_t i = 0; i + 1 < o->points.size(); i += 2) {
      o->points[i] += 0.25f;
      o->points[i + 1] -= 0.5f;
    }
    std::optional<mask::Mask> regular = mask::fill(*o);
    ASSERT_TRUE(regular);
    EXPECT_LE(b->left, regular->left);
    EXPECT_GE(b->top, regular->top);
    std::uint64_t more = 0;
    for (std::uint32_t y = 0; y < regular->height; ++y) {
      for (std::uint32_t x = 0; x < regular->width; ++x) {
        const std::uint32_t bx = x + static_cast<std::uint32_t>(regular->left - b->left);
        const std::uint32_t by = y + static_cast<std::uint32_t>(b->top - regular->top);
        const std::uint8_t r = regular->bytes[y * regular->width + x], e = b->bytes[by * b->width + bx];
        ASSERT_GE(e, r) << x << "," << y;
        more += e - r;
      }
    }
    EXPECT_GT(more, 255u);
  }
}

TEST_F(SyntheticBoldGlyphs, ObliqueAndEmpty) {
  // 12 degrees leans the glyph right by 0.2126 × y: its top moves right of the upright one.
  std::optional<mask::Mask> upright = bold::mask(face, {}, glyph(U'l'), 0, 40, 0, 0);
  std::optional<mask::Mask> slanted = bold::mask(face, {}, glyph(U'l'), 12, 40, 0, 0);
  ASSERT_TRUE(upright && slanted);
  EXPECT_EQ(slanted->top, upright->top);
  const float lean = std::tan(12 * 0.0174532924f) * static_cast<float>(upright->top);
  EXPECT_NEAR(static_cast<float>(slanted->width) - static_cast<float>(upright->width), lean, 1.5f);
  EXPECT_FALSE(bold::mask(face, {}, glyph(U' '), 0, 20, 0, 0));
  EXPECT_FALSE(bold::mask(face, {}, glyph(U'l'), 0, std::numeric_limits<float>::quiet_NaN(), 0, 0));
}

}  // namespace raster_bold_mask_test
