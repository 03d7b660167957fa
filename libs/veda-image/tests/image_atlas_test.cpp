#include <rizo_zozod/decode.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <rizo_zozod/place.hpp>

#include <gtest/gtest.h>

#include <string>

namespace image_atlas_test {

using namespace rizo_zozod;
using pixels::ImageAtlas;
using pixels::Pixels;
using pixels::Placement;

Pixels image(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 9) {
  Pixels p = Pixels::make();
  p.set(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill));
  return p;
}

// An image decoded from an SVG document of w × h units at its natural size (twice the units).
Pixels svg_image(int w, int h) {
  std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\"><rect width=\"100%\" height=\"100%\" fill=\"#336699\"/></svg>";
  auto rgba = svg_rgba({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, 0);
  EXPECT_TRUE(rgba) << rgba.error();
  Pixels p = Pixels::make();
  p.set(rgba->width, rgba->height, std::move(rgba->pixels));
  return p;
}

TEST(ImageAtlas, SharedShelvesAndOwnPages) {
  ImageAtlas atlas;
  Pixels a = svg_image(50, 15), b = svg_image(500, 15);
  EXPECT_EQ(a.size(), (Size{100, 30}));
  EXPECT_EQ(atlas.place(a, {0, 0}, 0), (Placement{0, 0, 0, 100, 30}));
  ASSERT_EQ(atlas.pages.size(), 1u);
  EXPECT_EQ(atlas.pages[0].width, 1024u);
  EXPECT_EQ(atlas.pages[0].height, 128u);
  EXPECT_EQ(atlas.place(b, {0, 0}, 0), (Placement{0, 0, 30, 1000, 30}));
  EXPECT_EQ(atlas.pages[0].dirty, (pixels::DirtyRows{true, 0, 60}));
  // Painting's animation flag and time change nothing: one frame, straight alpha, still.
  const auto animated = atlas.place_at(b, {10, 10}, true, 7.5);
  EXPECT_EQ(animated, (Placement{0, 0, 30, 1000, 30}));
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->format, 0);
  EXPECT_FALSE(animated->next_frame);
  // The page holds the copied bytes.
  EXPECT_EQ(atlas.pages[0].pixels[(30 * 1024 + 5) * 4 + 3], 255);

  Pixels square = image(1024, 1024);
  auto s = atlas.place(square, {0, 0}, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->page, 1u);
  EXPECT_EQ(atlas.pages[1].height, 1024u);

  Pixels wide = image(1025, 10);
  auto w = atlas.place(wide, {0, 0}, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(atlas.pages[w->page].width, 1025u);
  EXPECT_EQ(atlas.pages[w->page].height, 10u);

  EXPECT_TRUE(atlas.place(image(8192, 1), {0, 0}, 0));
  EXPECT_FALSE(atlas.place(image(8193, 1), {0, 0}, 0));
  EXPECT_FALSE(atlas.place(image(0, 5), {0, 0}, 0));
  EXPECT_FALSE(atlas.place(Pixels::make(), {0, 0}, 0));
}

TEST(ImageAtlas, GrowingPageToItsLimit) {
  ImageAtlas atlas;
  atlas.place(image(10, 100), {0, 0}, 0);
  atlas.place(image(1020, 200), {0, 0}, 0);  // closes the shelf: rows 100 to 300
  EXPECT_EQ(atlas.pages[0].height, 512u);
  EXPECT_EQ(atlas.pages[0].dirty.end, 512u);
}

TEST(ImageAtlas, CopiesOnlyWhatChanged) {
  ImageAtlas atlas;
  Pixels a = image(10, 10), b = image(10, 10);
  atlas.place(a, {0, 0}, 0);
  atlas.place(b, {0, 0}, 0);
  atlas.pages[0].dirty = {};
  atlas.place(a, {0, 0}, 0);
  EXPECT_FALSE(atlas.pages[0].dirty.pending);
  b.set(10, 10, std::vector<std::uint8_t>(400, 77));
  auto again = atlas.place(b, {0, 0}, 0);
  EXPECT_EQ(again, (Placement{0, 10, 0, 10, 10}));
  EXPECT_EQ(atlas.pages[0].dirty, (pixels::DirtyRows{true, 0, 10}));
  EXPECT_EQ(atlas.pages[0].pixels[10 * 4], 77);
  b.set(20, 5, std::vector<std::uint8_t>(400, 1));
  EXPECT_EQ(atlas.place(b, {0, 0}, 0), (Placement{0, 20, 0, 20, 5}));
}

TEST(ImageAtlas, FramesAndRest) {
  ImageAtlas atlas;
  Pixels on0 = image(1000, 600), big = image(1500, 10), on2 = image(1000, 600);
  atlas.place(on0, {0, 0}, 0);
  atlas.place(big, {0, 0}, 0);
  atlas.place(on2, {0, 0}, 0);
  ASSERT_EQ(atlas.pages.size(), 3u);
  atlas.end_frame();
  atlas.place(big, {0, 0}, 0);
  atlas.end_frame();
  // Page 0 is small: its slot outlives undrawn frames. Page 2 went unused: its slot goes and
  // the list shrinks to the own page still drawn.
  EXPECT_TRUE(atlas.slots.contains(on0.id));
  EXPECT_FALSE(atlas.slots.contains(on2.id));
  EXPECT_EQ(atlas.pages.size(), 2u);
  atlas.end_frame();
  EXPECT_FALSE(atlas.slots.contains(big.id));
  EXPECT_EQ(atlas.pages.size(), 1u);
  atlas.rest();
  EXPECT_TRUE(atlas.slots.empty());
  EXPECT_TRUE(atlas.pages.empty());
}

TEST(ImageAtlas, RecyclesAPageIdleForTwoFrames) {
  ImageAtlas atlas;
  Pixels first = image(1000, 1000), second = image(1000, 1000), third = image(1000, 1000);
  atlas.place(first, {0, 0}, 0);
  atlas.place(second, {0, 0}, 0);  // no room on page 0's rows: page 1
  ASSERT_EQ(atlas.pages.size(), 2u);
  atlas.end_frame();
  atlas.place(second, {0, 0}, 0);
  atlas.end_frame();
  atlas.place(second, {0, 0}, 0);
  // Page 0 went undrawn for two frames; its slot stayed (small page 0), yet it is recycled.
  auto p = atlas.place(third, {0, 0}, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->page, 0u);
  EXPECT_EQ(atlas.pages.size(), 2u);
  EXPECT_FALSE(atlas.slots.contains(first.id));
}

TEST(Place, FitIn) {
  using place::Box;
  using place::FitMode;
  const std::uint32_t centred = (1u << 8) | (1u << 16);
  auto contain = place::fit_in(FitMode::Contain, centred, {0, 0, 100, 100}, 200, 100, 0);
  EXPECT_EQ(contain.rect, (Box{0, 25, 100, 50}));
  EXPECT_EQ(contain.uv, (std::array<float, 4>{0, 0, 1, 1}));
  auto cover = place::fit_in(FitMode::Cover, centred, {0, 0, 100, 100}, 200, 100, 0);
  EXPECT_EQ(cover.rect, (Box{0, 0, 100, 100}));
  EXPECT_EQ(cover.uv, (std::array<float, 4>{0.25f, 0, 0.75f, 1}));
  auto tiny = place::fit_in(FitMode::Contain, 0, {0, 0, 0.5f, 0.5f}, 200, 100, 0);
  EXPECT_EQ(tiny.rect, (Box{0, 0, 0.5f, 0.5f}));
  auto fill = place::fit_in(FitMode::Fill, 0, {1, 2, 3, 4}, 200, 100, 0);
  EXPECT_EQ(fill.rect, (Box{1, 2, 3, 4}));
  // Snapping onto whole pixels: 3 × 1 in a 10 × 10 box, centred, gives 3.5 before snapping.
  auto soft = place::fit_in(FitMode::Contain, centred, {0, 0, 10, 10}, 7, 3, 0);
  auto snapped = place::fit_in(FitMode::Contain, centred, {0, 0, 10, 10}, 7, 3, 1);
  EXPECT_FLOAT_EQ(soft.rect.y, 10 * (1 - 3.0f / 7) / 2);
  EXPECT_EQ(snapped.rect.height, 4);
  EXPECT_EQ(snapped.rect.y, 3);
  auto natural = place::fit_in(FitMode::Contain, 1 | (2u << 8), {0, 0, 50, 50}, 100, 20, 0);
  EXPECT_EQ(natural.rect, (Box{0, 0, 50, 20}));
  EXPECT_EQ(natural.uv, (std::array<float, 4>{0.5f, 0, 1, 1}));
}

TEST(Place, ImageRectRoundsUnscaledPositions) {
  const std::uint32_t natural_centred = 1 | (1u << 8);
  EXPECT_EQ(place::image_rect({0, 0, 31, 10}, 10, 10, false, natural_centred).x, 11);
  EXPECT_EQ(place::image_rect({-21, 0, 31, 10}, 10, 10, false, natural_centred).x, -11);
  auto scaled = place::image_rect({0, 0, 100, 100}, 200, 100, true, 0);
  EXPECT_EQ(scaled.width, 200);
  EXPECT_EQ(scaled.height, 100);
}

}  // namespace image_atlas_test
