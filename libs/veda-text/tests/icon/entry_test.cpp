#include "icon/icon_fixtures.hpp"

#include <base/testing/golden.hpp>
#include <rivi_rodu/icon/color.hpp>
#include <rivi_rodu/icon/entry.hpp>
#include <rivi_rodu/icon/reader.hpp>
#include <rivi_rodu/icon/swap.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace icon_entry_test {

using namespace rivi_rodu;
using icon::Icon;

constexpr Icon SQUARE{"square", R"~(<path d="M2 2h8v12H2z"/>)~", 16};
constexpr Icon OUTSIDE{"outside", R"~(<path d="M20 20h8v8h-8z"/>)~", 16};
constexpr Icon RED{"red", R"~(<rect x="2" y="2" width="12" height="12" fill="#ff0000"/>)~", 16};
constexpr Icon TINTABLE{"tintable",
                        R"~(<rect x="2" y="2" width="12" height="6" fill="#00ff00"/><rect x="2" y="8" width="12" height="6" fill="currentColor" opacity="0.5"/>)~",
                        16};
constexpr Icon BROKEN{"broken", R"~(<g><rect fill="#ff0000" width="4" height="4"/>)~", 16};

struct IconEntry : testing::Test {
  TextSystem ts = TextSystem::fixed_metrics();

  std::vector<std::uint8_t> slot_bytes(const atlas::GlyphQuad& q, std::uint32_t n) {
    const auto page = static_cast<std::size_t>(q.uv[1]) / atlas::PAGE_SIZE;
    const auto x0 = static_cast<std::size_t>(q.uv[0]);
    const auto y0 = static_cast<std::size_t>(q.uv[1]) % atlas::PAGE_SIZE;
    std::vector<std::uint8_t> out;
    const auto& px = ts.atlas.page(page).pixels;
    for (std::size_t y = 0; y < n; ++y) {
      for (std::size_t x = 0; x < n; ++x) out.push_back(px[(y0 + y) * atlas::PAGE_SIZE + x0 + x]);
    }
    return out;
  }
};

TEST_F(IconEntry, BlankIconsAreRememberedAsBlank) {
  EXPECT_FALSE(ts.icon_quad(SQUARE, 0, {0, 0}));
  ASSERT_EQ(ts.atlas.icons.size(), 1u);
  EXPECT_FALSE(ts.atlas.icons.begin()->second);
  EXPECT_FALSE(ts.icon_quad(SQUARE, 0, {0, 0}));
  EXPECT_EQ(ts.atlas.icons.size(), 1u);

  EXPECT_FALSE(ts.icon_quad(OUTSIDE, 16, {0, 0}));
  EXPECT_FALSE(ts.icon_quad(OUTSIDE, 24, {0, 0}));
  EXPECT_EQ(ts.atlas.icons.size(), 3u);
}

TEST_F(IconEntry, QuadAndCacheHit) {
  auto q = ts.icon_quad(SQUARE, 16, {3.5f, 4});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->kind, 0u);
  EXPECT_EQ(q->rect, (std::array<float, 4>{3.5f, 4, 16, 16}));
  auto bytes = slot_bytes(*q, 16);
  EXPECT_EQ(bytes[5 * 16 + 5], 255);
  EXPECT_EQ(bytes[5 * 16 + 12], 0);
  auto again = ts.icon_quad(SQUARE, 16, {0, 0});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->uv, q->uv);
  EXPECT_EQ(ts.atlas.icons.size(), 1u);
}

TEST_F(IconEntry, SizeLimit) {
  EXPECT_TRUE(ts.icon_quad(SQUARE, 2044, {0, 0}));
  EXPECT_FALSE(ts.icon_quad(SQUARE, 2045, {0, 0}));
  EXPECT_EQ(ts.atlas.icons.size(), 1u);
  // A size of 2^24 + 16 would pack into the key of size 16 at fraction 1.
  ASSERT_TRUE(ts.icon_quad_sized(SQUARE, 16, {0, 0}, false, 16 - 1.0f / 64));
  EXPECT_FALSE(ts.icon_quad(SQUARE, (1u << 24) + 16, {0, 0}));
}

TEST_F(IconEntry, FractionsAndFacing) {
  EXPECT_EQ(icon::icon_fraction(32, 32), 0u);
  EXPECT_EQ(icon::icon_fraction(32, 31.5f), 32u);
  EXPECT_EQ(icon::icon_fraction(32, 35), 0u);
  EXPECT_EQ(icon::icon_fraction(32, 30), 63u);

  auto plain = ts.icon_quad_facing(SQUARE, 16, {0, 0}, false);
  auto mirrored = ts.icon_quad_facing(SQUARE, 16, {0, 0}, true);
  ASSERT_TRUE(plain && mirrored);
  EXPECT_EQ(ts.atlas.icons.size(), 2u);
  auto a = slot_bytes(*plain, 16), b = slot_bytes(*mirrored, 16);
  for (std::size_t y = 0; y < 16; ++y) {
    for (std::size_t x = 0; x < 16; ++x) ASSERT_EQ(a[y * 16 + x], b[y * 16 + 15 - x]);
  }

  auto half = ts.icon_quad_sized(SQUARE, 32, {0, 0}, false, 31.5f);
  ASSERT_TRUE(half);
  auto c = slot_bytes(*half, 32);
  EXPECT_EQ(c, icon::icon_coverage_at(SQUARE, 32, 31.5f, 0, 0));
}

TEST_F(IconEntry, PageEvictionRasterizesAgain) {
  auto q = ts.icon_quad(SQUARE, 16, {0, 0});
  ASSERT_TRUE(q);
  const auto page = static_cast<std::size_t>(q->uv[1]) / atlas::PAGE_SIZE;
  ts.atlas.evict_page(page);
  EXPECT_TRUE(ts.atlas.icons.empty());
  EXPECT_TRUE(ts.icon_quad(SQUARE, 16, {0, 0}));
  EXPECT_EQ(ts.atlas.icons.size(), 1u);
}

TEST_F(IconEntry, Classification) {
  const std::string set_text = "<set attributeName=\"x\"/>" + std::string(40000, ' ');
  const Icon big_set{"big-set", set_text, 16};
  const Icon animated_color{"animated-color", R"~(<rect fill="#123456"/><animate attributeName="x"/>)~", 16};
  struct Case {
    const Icon* icon;
    icon::color::Kind kind;
  };
  const Case cases[] = {{&SQUARE, icon::color::Kind::Mask},
                        {&RED, icon::color::Kind::Color},
                        {&TINTABLE, icon::color::Kind::CurrentColor},
                        {&big_set, icon::color::Kind::Mask},
                        {&animated_color, icon::color::Kind::Color}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon->name);
    EXPECT_EQ(icon::color::classify(*c.icon, ts.animated_icons), c.kind);
  }
  EXPECT_EQ(ts.icon_kind(TINTABLE), icon::IconKind::Color);
  EXPECT_EQ(ts.icon_kind(SQUARE), icon::IconKind::Mask);
}

TEST_F(IconEntry, ColourKeys) {
  const zevo_zovi::color::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, faint_blue{0, 0, 1, 0.25f};
  EXPECT_FALSE(ts.color_icon(SQUARE, 16, red, false));
  ASSERT_TRUE(ts.color_icon(RED, 16, red, false));
  ASSERT_TRUE(ts.color_icon(RED, 16, blue, false));
  EXPECT_EQ(ts.color_icons.entries.size(), 1u);
  ASSERT_TRUE(ts.color_icon(TINTABLE, 16, red, false));
  ASSERT_TRUE(ts.color_icon(TINTABLE, 16, blue, false));
  ASSERT_TRUE(ts.color_icon(TINTABLE, 16, faint_blue, false));
  EXPECT_EQ(ts.color_icons.entries.size(), 3u);
  EXPECT_EQ(ts.color_icons.bytes, 3u * 16 * 16 * 4);

  const auto* one = ts.color_icon(TINTABLE, 16, blue, true);
  ASSERT_TRUE(one);
  auto frame = one->frame->frame;
  int visible = 0;
  for (std::size_t i = 0; i < frame->rgba.size(); i += 4) {
    if (frame->rgba[i + 3] == 0) continue;
    ++visible;
    ASSERT_EQ(frame->rgba[i], 0);
    ASSERT_EQ(frame->rgba[i + 1], 0);
    ASSERT_EQ(frame->rgba[i + 2], 255);
  }
  EXPECT_GT(visible, 100);
}

TEST_F(IconEntry, RejectedColourIconIsCachedWithoutAnImage) {
  EXPECT_FALSE(ts.color_icon(BROKEN, 16, {1, 1, 1, 1}, false));
  ASSERT_EQ(ts.color_icons.entries.size(), 1u);
  EXPECT_FALSE(ts.color_icons.entries.begin()->second.pixels);
  EXPECT_FALSE(ts.color_icon(BROKEN, 16, {1, 1, 1, 1}, false));
  EXPECT_EQ(ts.color_icons.entries.size(), 1u);
}

TEST_F(IconEntry, ColourBudgetAtFrameStart) {
  auto image = [](std::uint32_t w, std::uint32_t h) {
    auto p = rizo_zozod::pixels::Pixels::make();
    p.set(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4));
    return p;
  };
  auto& ci = ts.color_icons;
  ci.entries[{1, 16, ""}] = {image(1024, 1024), false};
  ci.bytes = 4194304;
  ts.begin_frame_pinned(0);
  EXPECT_EQ(ci.entries.size(), 1u);
  ci.entries[{2, 16, ""}] = {image(1, 1), true};
  ci.bytes += 4;
  ts.begin_frame_pinned(0);
  ASSERT_EQ(ci.entries.size(), 1u);
  EXPECT_EQ(ci.entries.begin()->first.icon, 2u);
  EXPECT_EQ(ci.bytes, 4u);
  EXPECT_FALSE(ci.entries.begin()->second.used);
}

TEST_F(IconEntry, SwapHookIsOffByDefault) {
  EXPECT_FALSE(icon::SWAP_ACTIVE.load());
  EXPECT_EQ(icon::swap_id(), 0u);
  EXPECT_EQ(icon::swapped_size(SQUARE, 20), 20);
  EXPECT_EQ(&icon::resolve_swap(SQUARE), &SQUARE);
}

std::string golden_dir() { return (std::filesystem::path(__FILE__).parent_path() / "goldens").string(); }

TEST_F(IconEntry, ColourIconGoldens) {
  struct Case {
    const Icon* icon;
    zevo_zovi::color::Color color;
    bool one;
    const char* file;
  };
  const Case cases[] = {{&RED, {0, 0, 0, 1}, false, "red_color_24.png"},
                        {&TINTABLE, {0.2f, 0.3f, 1, 1}, false, "tintable_color_24.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto* px = ts.color_icon(*c.icon, 24, c.color, c.one);
    ASSERT_TRUE(px);
    auto frame = px->frame->frame;
    test_golden::Image img{frame->width, frame->height, 4, frame->rgba};
    const std::string path = golden_dir() + "/" + c.file;
    if (std::getenv("ICON_GOLDEN_WRITE")) test_golden::write_png(path, img);
    EXPECT_TRUE(test_golden::image_matches(img, path));
  }
}

}  // namespace icon_entry_test
