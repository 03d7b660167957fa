#include <rivi_rodu/text_system.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using rivi_rodu::atlas::GlyphQuad;

using GreyImage = test_golden::Image;

// Coverage from the atlas pages under every mask quad, composited "over", dark on white.
GreyImage composite(const rivi_rodu::atlas::Atlas& atlas, const std::vector<GlyphQuad>& quads, std::uint32_t width,
                    std::uint32_t height) {
  std::vector<std::uint32_t> cover(std::size_t{width} * height, 0);
  for (const GlyphQuad& q : quads) {
    EXPECT_EQ(q.kind, 0u);
    EXPECT_EQ(q.slot_kind, 0);
    const auto page = static_cast<std::size_t>(q.uv[1]) / 2048;
    const auto sx = static_cast<std::uint32_t>(q.uv[0]), sy = static_cast<std::uint32_t>(q.uv[1]) % 2048;
    const auto& src = atlas.page(page).pixels;
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(q.rect[3]); ++r) {
      for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(q.rect[2]); ++c) {
        const auto x = static_cast<std::int64_t>(q.rect[0]) + c, y = static_cast<std::int64_t>(q.rect[1]) + r;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const std::uint32_t a = src[std::size_t{sy + r} * 2048 + sx + c];
        std::uint32_t& b = cover[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
        b = a + (b * (255 - a) + 127) / 255;
      }
    }
  }
  GreyImage out{width, height, 1, std::vector<std::uint8_t>(cover.size())};
  for (std::size_t i = 0; i < cover.size(); ++i) out.pixels[i] = static_cast<std::uint8_t>(255 - std::min(cover[i], 255u));
  return out;
}

TEST(GlyphGolden, ParagraphFromTheAtlas) {
  const std::string_view text =
      "Glyphs of a paragraph, wrapped at a width: quick brown foxes jump over the lazy dog, "
      "while 0123456789 and (punctuation!) keep their places; fi fl ffi.";
  struct Case {
    std::uint8_t mode;
    const char* file;
  };
  const Case cases[] = {{0, "paragraph_mode0.png"}, {4, "paragraph_mode4.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
    ts.set_font_smoothing(c.mode);
    ASSERT_NE(ts.atlas.outlines.support, 1);  // the CPU fill, not a reservation
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 14;
    r.wrap = 1;
    r.width = 280;
    const rivi_rodu::SharedLayout layout = ts.layout_keyed(r);
    ASSERT_GT(layout->lines().size(), 2u);
    ts.begin_frame_pinned(0);
    ts.set_glyph_inks({0, 0, 0}, {});
    std::vector<GlyphQuad> quads;
    ts.glyphs_for_layout(*layout, {6.3f, 4}, false, quads);
    ASSERT_GT(quads.size(), 100u);
    const GreyImage got = composite(ts.atlas, quads, 300, static_cast<std::uint32_t>(layout->height()) + 10);

    const std::string path = std::string(GLYPH_GOLDENS) + "/" + c.file;
    if (std::getenv("VELLORAN_UPDATE_GOLDENS") != nullptr) {
      ASSERT_TRUE(test_golden::write_png(path, got));
    }
    EXPECT_TRUE(test_golden::image_matches(got, path));
  }
}

}  // namespace
