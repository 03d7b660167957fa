#include <rivi_rodu/raster/colr.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>

#include "raster_fonts.hpp"

namespace raster_colr_test {

namespace colr = rivi_rodu::raster::colr;
using typeset::colr::Extend;

struct ColrRgba {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

bool colr_write_png(const std::string& path, const ColrRgba& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

class ColrGlyphs : public testing::Test {
 protected:
  std::optional<colr::Image> draw(const char* name, float size = 32) {
    return colr::rasterize(face, raster_test::named(face, name), {}, size);
  }
  static ColrRgba bytes_of(const colr::Image& img) {
    std::lock_guard lock(img.pixels.frame->mutex);
    return {img.width, img.height, img.pixels.frame->frame->rgba};
  }
  static std::array<std::uint8_t, 4> pixel(const ColrRgba& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
  }
  typeset::Face face = raster_test::fixture("Colr.ttf");
};

// Images are compared byte for byte with the checked-in goldens; VELLORAN_WRITE_GOLDENS=1
// rewrites them.
TEST_F(ColrGlyphs, GoldenImages) {
  std::vector<std::string> names = {"solid",      "solid_ffff", "radial_cone", "sweep_equal", "transform",
                                    "translate",  "scale",      "rotate",      "skew",        "clip_glyph",
                                    "nested",     "colr_glyph", "singular",    "noclip"};
  for (const char* kind : {"linear_", "radial_", "sweep_"})
    for (const char* e : {"pad", "repeat", "reflect"}) names.push_back(std::string(kind) + e);
  for (int m = 0; m < 28; ++m) names.push_back("comp_" + std::to_string(m));
  const bool write = std::getenv("VELLORAN_WRITE_GOLDENS") != nullptr;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::optional<colr::Image> img = draw(name.c_str());
    ASSERT_TRUE(img);
    const ColrRgba got = bytes_of(*img);
    // Appended rather than concatenated: g++ 12 at -O2 warns falsely on `string + literal`.
    std::string path = TEST_DATA_DIR;
    path.append("/colr/").append(name).append(".png");
    if (write) {
      ASSERT_TRUE(colr_write_png(path, got));
    }
    EXPECT_TRUE(test_golden::image_matches({got.width, got.height, 4, got.rgba}, path));
  }
}

TEST_F(ColrGlyphs, Bounds) {
  std::optional<colr::Image> clipped = draw("solid");
  ASSERT_TRUE(clipped);
  // Clip box (0, −200)–(1000, 800) at 32 px per 1000 units.
  EXPECT_EQ(clipped->left, 0);
  EXPECT_EQ(clipped->top, 26);
  EXPECT_EQ(clipped->width, 32u);
  EXPECT_EQ(clipped->height, 33u);
  // No clip box: origin to advance, a quarter of the size below the baseline to the size above.
  std::optional<colr::Image> free = draw("noclip");
  ASSERT_TRUE(free);
  EXPECT_EQ(free->left, 0);
  EXPECT_EQ(free->top, 32);
  EXPECT_EQ(free->width, 32u);
  EXPECT_EQ(free->height, 40u);
  // A clip box 1024 units wide at one pixel a unit renders; 1025 does not.
  std::optional<colr::Image> wide = draw("wide1024", 1000);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 1024u);
  EXPECT_FALSE(draw("wide1025", 1000));
}

TEST_F(ColrGlyphs, GraphsThatGiveNone) {
  for (const char* name : {"cycle_self", "cycle_a", "deep_0"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(draw(name));
  }
  EXPECT_TRUE(draw("deep_40"));  // a shorter tail of the same chain
  EXPECT_FALSE(colr::rasterize(face, raster_test::named(face, "square"), {}, 32));  // no graph
  EXPECT_FALSE(colr::rasterize(raster_test::face_at(FONT_DEJAVU_SANS), 36, {}, 32));  // no COLR
}

TEST_F(ColrGlyphs, BrushEdgeCases) {
  // Index 0xFFFF is past the three colours: the green square under it shows through.
  const ColrRgba ffff = bytes_of(*draw("solid_ffff"));
  EXPECT_EQ(pixel(ffff, 16, 13), (std::array<std::uint8_t, 4>{0, 153, 51, 255}));
  // A singular brush transform paints nothing over the green square.
  const ColrRgba singular = bytes_of(*draw("singular"));
  EXPECT_EQ(pixel(singular, 16, 13), (std::array<std::uint8_t, 4>{0, 153, 51, 255}));
  // Equal sweep angles: t = 0 everywhere, the first stop's red.
  const ColrRgba sweep = bytes_of(*draw("sweep_equal"));
  for (std::uint32_t x : {5u, 16u, 26u}) EXPECT_EQ(pixel(sweep, x, 13), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(ColrGlyphs, BlendModesWithoutTheirOwnRuleAreSourceOver) {
  const ColrRgba over = bytes_of(*draw("comp_3"));
  for (int m : {14, 15, 24}) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(bytes_of(*draw(("comp_" + std::to_string(m)).c_str())).rgba == over.rgba);
  }
  EXPECT_FALSE(bytes_of(*draw("comp_23")).rgba == over.rgba);
}

TEST_F(ColrGlyphs, LayerBytesAreCapped) {
  // 1024 × 1024: the base takes 20 MiB, each layer 16 MiB more, within 128 MiB.
  colr::Painter painter(face, {}, {}, 1024, 1024, {1, 0, 0, -1, 0, 1024});
  int pushed = 0;
  while (pushed < 10 && painter.push_layer(3)) ++pushed;
  EXPECT_EQ(pushed, 6);
  EXPECT_TRUE(painter.over_budget());
  for (int i = 0; i < pushed; ++i) painter.pop_layer();
  painter.pop_layer();  // never the base
  EXPECT_EQ(painter.base().rgba.size(), std::size_t{1024} * 1024 * 4);
}

TEST(ColrMerge, Table) {
  const colr::Color s{0.2f, 0.1f, 0.0f, 0.5f}, d{0.0f, 0.3f, 0.6f, 0.75f};
  struct Case {
    std::uint8_t mode;
    colr::Color out;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {1, s},
      {2, d},
      {3, {0.2f, 0.25f, 0.3f, 0.875f}},
      {4, {0.05f, 0.325f, 0.6f, 0.875f}},
      {5, {0.15f, 0.075f, 0, 0.375f}},
      {6, {0, 0.15f, 0.3f, 0.375f}},
      {7, {0.05f, 0.025f, 0, 0.125f}},
      {8, {0, 0.15f, 0.3f, 0.375f}},
      {9, {0.15f, 0.225f, 0.3f, 0.75f}},
      {10, {0.05f, 0.175f, 0.3f, 0.5f}},
      {11, {0.05f, 0.175f, 0.3f, 0.5f}},
      {12, {0.2f, 0.4f, 0.6f, 1.0f}},
      {13, {0.2f, 0.37f, 0.6f, 0.875f}},
      {23, {0.05f, 0.205f, 0.3f, 0.875f}},
      {14, {0.2f, 0.25f, 0.3f, 0.875f}},
      {27, {0.2f, 0.25f, 0.3f, 0.875f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    colr::Layer src{{s.begin(), s.end()}, c.mode}, dst{{d.begin(), d.end()}, 3};
    colr::merge(src, dst);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(dst.rgba[k], c.out[k], 1e-6) << k;
  }
}

TEST(ColrGradient, ExtendAndTable) {
  struct Case {
    float t;
    Extend mode;
    float out;
  };
  const Case cases[] = {{1.25f, Extend::Reflect, 0.75f}, {-0.25f, Extend::Reflect, 0.25f}, {2.5f, Extend::Reflect, 0.5f},
                        {1.25f, Extend::Repeat, 0.25f},  {-0.25f, Extend::Repeat, 0.75f},  {1.25f, Extend::Pad, 1.0f},
                        {-0.25f, Extend::Pad, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " mode " << int(c.mode));
    EXPECT_FLOAT_EQ(colr::extend(c.t, c.mode), c.out);
  }
  colr::Palette pal;
  pal.records = {{1, 0, 0, 1}, {0, 0, 1, 0.5f}};
  const typeset::colr::ColorStop stops[] = {{0.25f, {0, 1}}, {0.75f, {1, 1}}};
  const auto table = colr::gradient_table(stops, pal);
  EXPECT_EQ(table[0], (colr::Color{1, 0, 0, 1}));    // before the first stop
  EXPECT_EQ(table[63], (colr::Color{0, 0, 0.5f, 0.5f}));  // past the last, premultiplied
  const colr::Color mid = table[32];                 // t = 32/63, between the stops
  const float f = (32.0f / 63 - 0.25f) / 0.5f;
  EXPECT_NEAR(mid[0], 1 - f, 1e-6);
  EXPECT_NEAR(mid[2], 0.5f * f, 1e-6);
  EXPECT_NEAR(mid[3], 1 - 0.5f * f, 1e-6);
  EXPECT_EQ(colr::gradient_table({}, pal)[10], (colr::Color{0, 0, 0, 0}));
}

TEST(ColrPalette, RecordsAndRanges) {
  // Version 0, 2 entries, 1 palette, 3 records at 14, palette 0 from record 1.
  std::vector<std::uint8_t> cpal = {0, 0, 0, 2, 0, 1, 0, 3, 0, 0, 0, 14, 0, 1,
                                    10, 20, 30, 255, 0, 0, 255, 255, 255, 0, 0, 128};
  const colr::Palette p = colr::read_palette(cpal);
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.first, 1u);
  EXPECT_EQ(p.color(0, 1), (colr::Color{1, 0, 0, 1}));  // stored blue, green, red, alpha
  EXPECT_FALSE(p.color(2, 1)[3] > 0);                    // past the records: transparent
  EXPECT_FALSE(p.color(0xFFFF, 1)[3] > 0);
  EXPECT_TRUE(colr::read_palette(std::span(cpal).first(11)).records.empty());
}

// Variable paints drawn at a location paint what their static twins do: "def_" at the default
// (and below it, where the font's one region does not reach), "max_" at the heaviest weight.
// The heaviest images are kept beside the others.
class VarColrGlyphs : public ColrGlyphs {
 protected:
  std::optional<colr::Image> draw_at(const std::string& name, std::int16_t coord) {
    const std::int16_t coords[] = {coord};
    return colr::rasterize(var_face, raster_test::named(var_face, name.c_str()), coords, 32);
  }
  typeset::Face var_face = raster_test::fixture("VarColr.ttf");
};

TEST_F(VarColrGlyphs, PaintTheirTwinsAtEachLocation) {
  const bool write = std::getenv("VELLORAN_WRITE_GOLDENS") != nullptr;
  for (const std::string name : {"solid", "linear", "radial", "sweep", "translate", "scale", "scale_uniform", "rotate",
                                 "skew", "transform"}) {
    SCOPED_TRACE(name);
    const auto at = [&](const std::string& glyph, std::int16_t coord) {
      std::optional<colr::Image> img = draw_at(glyph, coord);
      EXPECT_TRUE(img) << glyph << " at " << coord;
      return img ? bytes_of(*img).rgba : std::vector<std::uint8_t>{};
    };
    EXPECT_TRUE(at("var_" + name, 0) == at("def_" + name, 0));
    EXPECT_TRUE(at("var_" + name, -16384) == at("def_" + name, 0));
    EXPECT_TRUE(at("var_" + name, 16384) == at("max_" + name, 0));
    EXPECT_FALSE(at("var_" + name, 16384) == at("var_" + name, 0));  // the deltas show
    std::optional<colr::Image> heaviest = draw_at("var_" + name, 16384);
    ASSERT_TRUE(heaviest);
    const ColrRgba got = bytes_of(*heaviest);
    std::string path = TEST_DATA_DIR;
    path.append("/colr/var_").append(name).append(".png");
    if (write) {
      ASSERT_TRUE(colr_write_png(path, got));
    }
    EXPECT_TRUE(test_golden::image_matches({got.width, got.height, 4, got.rgba}, path));
  }
  // The clip box narrows with the weight: 1000 units wide at the default, 500 at the heaviest.
  EXPECT_EQ(draw_at("var_clip", 0)->width, 32u);
  EXPECT_EQ(draw_at("var_clip", 16384)->width, 16u);
}

}  // namespace raster_colr_test
