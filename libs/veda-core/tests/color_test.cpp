#include <zevo_zovi/color.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zz = zevo_zovi;
using zz::Color;

namespace {

TEST(Color, ParsesHexText) {
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  const Case cases[] = {
      {"#FFF", Color{1, 1, 1, 1}},
      {"#fff", Color{1, 1, 1, 1}},
      {"#000", Color{0, 0, 0, 1}},
      {"#ff000080", Color{1, 0, 0, 128.0f / 255.0f}},
      {"#12345", std::nullopt},
      {"#1234", std::nullopt},
      {"ff0000", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"#ggg", std::nullopt},
      {"# 12345", std::nullopt},
      {"#\xc3\xa9" "1", std::nullopt},  // an accented letter of two bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zz::color::hex(c.text), c.want);
  }
}

TEST(Color, FormatsHexText) {
  struct Case {
    Color color;
    const char* want;
  };
  const Case cases[] = {
      {*zz::color::hex("#ABCDEF"), "#abcdefff"},
      {Color{1.5f, -0.2f, 0, 0.5f}, "#ff000080"},
      {Color{std::nanf(""), 0, 0, 1}, "#000000ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.color.hex(), c.want);
  }
  // Every 8-digit text comes back, lower-cased.
  for (int v = 0; v < 256; ++v) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", v, 255 - v, (v * 7) & 255, v);
    std::string want = text;
    for (char& ch : want) ch = static_cast<char>(std::tolower(ch));
    ASSERT_EQ(zz::color::hex(text)->hex(), want);
  }
}

TEST(Color, Oklch) {
  const Color white = zz::color::oklch(1, 0, 0);
  EXPECT_NEAR(white.r, 1, 1e-7);
  EXPECT_NEAR(white.g, 1, 1e-7);
  EXPECT_NEAR(white.b, 1, 1e-7);
  EXPECT_EQ(white.a, 1);
  EXPECT_EQ(zz::color::oklch(0, 0, 0), (Color{0, 0, 0, 1}));
  // Far out of gamut: clamped channel by channel.
  const Color loud = zz::color::oklch(0.7f, 0.6f, 30);
  for (float ch : {loud.r, loud.g, loud.b}) {
    EXPECT_GE(ch, 0);
    EXPECT_LE(ch, 1);
  }
  EXPECT_EQ(loud.r, 1);
  EXPECT_EQ(loud.g, 0);
  EXPECT_EQ(zz::color::oklcha(0.5f, 0, 0, 3).a, 1);
  EXPECT_EQ(zz::color::oklcha(0.5f, 0, 0, -1).a, 0);
}

TEST(Color, LiveEncoding) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  EXPECT_EQ((Color{std::nanf(""), 0, 0, 1}).encode(), std::nullopt);
  const auto slot = (Color{INF, -0.0f, -INF, 1}).encode();
  ASSERT_TRUE(slot);
  EXPECT_EQ((*slot)[0], 3.4028235e38f);
  EXPECT_FALSE(std::signbit((*slot)[1]));
  EXPECT_EQ((*slot)[2], -3.4028235e38f);
}

}  // namespace
