#include "icon/icon_fixtures.hpp"

#include <base/testing/golden.hpp>
#include <rivi_rodu/icon/reader.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace icon_reader_test {

using namespace rivi_rodu::icon;

std::vector<std::uint8_t> draw(std::string_view svg, std::uint32_t size = 16, float natural = 16, float exact = -1) {
  Icon icon{"t", svg, natural};
  return icon_coverage_at(icon, size, exact < 0 ? static_cast<float>(size) : exact, 0, 0);
}

std::uint8_t at(const std::vector<std::uint8_t>& px, std::uint32_t n, std::uint32_t x, std::uint32_t y) {
  return px[std::size_t{y} * n + x];
}

bool blank(const std::vector<std::uint8_t>& px) {
  return std::all_of(px.begin(), px.end(), [](auto v) { return v == 0; });
}

TEST(IconAttributes, AttrNumbersOpacity) {
  EXPECT_EQ(attr(R"~(path d="M1 1" fill-opacity="0.5")~", "d"), "M1 1");
  EXPECT_FALSE(attr(R"~(path fill-opacity="0.5")~", "opacity"));
  EXPECT_FALSE(attr(R"~(path d='M1 1')~", "d"));
  EXPECT_FALSE(attr(R"~(path d = "M1 1")~", "d"));
  EXPECT_FALSE(attr(R"~(d="M1 1")~", "d"));
  EXPECT_EQ(attr(R"~(path xd="1" d="2")~", "d"), "2");

  EXPECT_EQ(numbers("10-5"), (std::vector<float>{10, -5}));
  EXPECT_EQ(numbers("1e-5"), (std::vector<float>{1e-5f}));
  EXPECT_TRUE(numbers("1.5.5").empty());
  EXPECT_EQ(numbers(" 1, 2 ,3"), (std::vector<float>{1, 2, 3}));

  EXPECT_EQ(opacity(std::nullopt), 1);
  EXPECT_EQ(opacity(" 50 % "), 0.5f);
  EXPECT_EQ(opacity("2"), 1);
  EXPECT_EQ(opacity("x"), 1);
  EXPECT_EQ(num(R"~(circle r="3px")~"), 3);

  EXPECT_EQ(element_path("0,0 4,0 4 4 9", true), "M0 0L4 0L4 4Z");
}

TEST(IconAttributes, ElementShapes) {
  struct Case {
    const char* tag;
    std::optional<ElementShape> want;
  };
  auto ellipse = [](float cx, float cy, float rx, float ry) { return ElementShape{ElementShape::Ellipse{cx, cy, rx, ry}}; };
  auto rect = [](float r, float l, float t, float rr, float b) { return ElementShape{ElementShape::Rect{r, l, t, rr, b}}; };
  const Case cases[] = {
      {R"~(<circle cx="3" cy="4" r="2")~", ellipse(3, 4, 2, 2)},
      {R"~(<circle cx="3" cy="4" r="0")~", std::nullopt},
      {R"~(<ellipse cx="3" cy="4" rx="2")~", std::nullopt},
      {R"~(<ellipse cx="3" cy="4" rx="2" ry="1")~", ellipse(3, 4, 2, 1)},
      {R"~(<rect x="1" y="1" width="8" height="6" rx="2")~", rect(2, 1, 1, 9, 7)},
      {R"~(<rect x="1" y="1" width="8" height="6" rx="2" ry="3")~", std::nullopt},
      {R"~(<rect x="1" y="1" width="8" height="6")~", rect(0, 1, 1, 9, 7)},
      {R"~(<path d="M0 0")~", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    auto got = element_shape(c.tag);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    if (const auto* e = std::get_if<ElementShape::Ellipse>(&got->shape)) {
      const auto& w = std::get<ElementShape::Ellipse>(c.want->shape);
      EXPECT_EQ(std::tie(e->cx, e->cy, e->rx, e->ry), std::tie(w.cx, w.cy, w.rx, w.ry));
    } else {
      const auto& r = std::get<ElementShape::Rect>(got->shape);
      const auto& w = std::get<ElementShape::Rect>(c.want->shape);
      EXPECT_EQ(std::tie(r.radius, r.left, r.top, r.right, r.bottom), std::tie(w.radius, w.left, w.top, w.right, w.bottom));
    }
  }
}

TEST(IconReader, WholeDocumentDrawsLikeItsBody) {
  const char* body = R"~(<path d="M2 2h12v5H2z"/><circle cx="8" cy="11" r="3"/>)~";
  std::string doc = std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" width="16" height="16">)~") + body + "</svg>";
  EXPECT_EQ(draw(doc, 32), draw(body, 32));
  EXPECT_FALSE(blank(draw(body, 32)));
}

TEST(IconReader, ExactSizeScalesFromTheTopLeft) {
  auto full = draw(R"~(<rect width="16" height="16"/>)~", 32, 16, 31.5f);
  EXPECT_EQ(at(full, 32, 0, 0), 255);
  EXPECT_EQ(at(full, 32, 30, 30), 255);
  EXPECT_EQ(at(full, 32, 31, 10), 128);
  EXPECT_EQ(at(full, 32, 10, 31), 128);
}

TEST(IconReader, FillAndStrokeDefaults) {
  const char* shape = R"~(d="M3 3h10v10H3z")~";
  auto stroked = draw(std::string("<path ") + shape + R"~( stroke="black"/>)~");
  auto filled = draw(std::string("<path ") + shape + "/>");
  auto inherited = draw(std::string(R"(<g fill="none"><path )") + shape + R"( stroke="black"/></g>)");
  EXPECT_EQ(at(stroked, 16, 8, 8), 0);
  EXPECT_GT(at(stroked, 16, 3, 8), 0);
  EXPECT_EQ(at(filled, 16, 8, 8), 255);
  EXPECT_EQ(inherited, stroked);

  auto px = draw(std::string("<path ") + shape + R"~( fill="none" stroke="black" stroke-width="3px"/>)~");
  auto blank_width = draw(std::string("<path ") + shape + R"~( fill="none" stroke="black" stroke-width=" 3"/>)~");
  EXPECT_EQ(at(px, 16, 3, 8), 255);  // 3 wide: 1.5 to 4.5
  EXPECT_EQ(at(px, 16, 4, 8), 128);
  EXPECT_EQ(blank_width, stroked);   // unparsable: width 1
}

TEST(IconReader, GroupOpacityIsAUnion) {
  auto px = draw(R"~(<g opacity="50%"><rect x="2" y="2" width="8" height="8"/><rect x="6" y="6" width="8" height="8"/></g>)~");
  EXPECT_EQ(at(px, 16, 3, 3), 128);
  EXPECT_EQ(at(px, 16, 7, 7), 128);
  EXPECT_EQ(at(px, 16, 12, 12), 128);
  EXPECT_EQ(at(px, 16, 0, 0), 0);

  std::string nested;
  for (int i = 0; i < 9; ++i) nested += R"~(<g opacity="0.9">)~";
  nested += R"~(<rect width="16" height="16"/>)~";
  for (int i = 0; i < 9; ++i) nested += "</g>";
  // Eight layers at 0.9, each rounded as it is laid down; the ninth group draws at full opacity.
  int want = 255;
  for (int i = 0; i < 8; ++i) want = static_cast<int>(std::round(0.9f * static_cast<float>(want)));
  EXPECT_EQ(at(draw(nested), 16, 5, 5), want);
}

TEST(IconReader, Transforms) {
  auto moved = draw(R"~(<rect x="1" y="1" width="1" height="1" transform="translate(4) scale(2)"/>)~");
  EXPECT_EQ(at(moved, 16, 6, 2), 255);
  EXPECT_EQ(at(moved, 16, 7, 3), 255);
  EXPECT_EQ(at(moved, 16, 5, 2), 0);
  auto rotated = draw(R"~(<rect x="7" y="0" width="2" height="2" transform="rotate(90 8 8)"/>)~");
  EXPECT_EQ(at(rotated, 16, 14, 7), 255);
  EXPECT_TRUE(blank(draw(R"~(<rect width="16" height="16" transform="scale()"/>)~")));
  EXPECT_TRUE(blank(draw(R"~(<g transform="scale(5000)"><rect width="16" height="16"/></g>)~")));
}

TEST(IconReader, HiddenContent) {
  EXPECT_TRUE(blank(draw(R"~(<g display="none"><path d="M0 0h16v16H0z"/></g>)~")));
  EXPECT_FALSE(blank(draw(R"~(<g style="display:none"><path d="M0 0h16v16H0z"/></g>)~")));
  EXPECT_TRUE(blank(draw(R"~(<defs><path d="M0 0h16v16H0z"/></defs>)~")));
  EXPECT_TRUE(blank(draw(R"~(<rect width="16" height="16"><rect width="4" height="4"/></rect>)~")) == false);
  // Animation markup that does not compile draws nothing; with nothing to animate the
  // shapes read as a still icon.
  EXPECT_TRUE(blank(draw(R"~(<g><set attributeName="x"/><rect width="16" height="16"/>)~")));
  EXPECT_FALSE(blank(draw(R"~(<set attributeName="x"/><rect width="16" height="16"/>)~")));
}

TEST(IconReader, CharacterDataAndCommentsAreNotTags) {
  // A title's text and a comment holding ">" leave the shapes after them alone.
  auto titled = draw(R"~(<g><title>Close > now</title><path d="M0 0h16v16H0z"/></g>)~");
  EXPECT_EQ(at(titled, 16, 8, 8), 255);
  auto commented = draw(R"~(<!-- a > b <path d="M0 0h4v4H0z"/> --><path d="M8 8h8v8H8z"/>)~");
  EXPECT_EQ(at(commented, 16, 1, 1), 0);
  EXPECT_EQ(at(commented, 16, 12, 12), 255);
}

TEST(IconReader, Limits) {
  std::string many;
  for (int i = 0; i < 1024; ++i) many += "<g>";
  many += R"~(<rect width="16" height="16"/>)~";
  EXPECT_TRUE(blank(draw(many)));  // 64 open groups stop the reading first
  std::string tags;
  for (int i = 0; i < 1024; ++i) tags += R"~(<path d=""/>)~";
  EXPECT_TRUE(blank(draw(tags + R"~(<rect width="16" height="16"/>)~")));
  EXPECT_FALSE(blank(draw(tags.substr(12) + R"~(<rect width="16" height="16"/>)~")));
  EXPECT_TRUE(blank(draw(R"~(<rect width="16" height="16"/>)~", 16, 0)));
  EXPECT_TRUE(blank(draw(R"~(<rect width="16" height="16"/>)~", 16, 5000)));
  EXPECT_TRUE(draw(R"~(<rect width="16" height="16"/>)~", 0).empty());
}

std::string golden_dir() { return (std::filesystem::path(__FILE__).parent_path() / "goldens").string(); }

TEST(IconGolden, TestIconsAt32) {
  for (const Icon* icon : icon_fixtures::ALL) {
    SCOPED_TRACE(icon->name);
    test_golden::Image img{32, 32, 1, icon_coverage_at(*icon, 32, 32, 0, 0)};
    std::string path = golden_dir() + "/" + std::string(icon->name) + "_32.png";
    if (std::getenv("ICON_GOLDEN_WRITE")) test_golden::write_png(path, img);
    EXPECT_TRUE(test_golden::image_matches(img, path));
  }
}

}  // namespace icon_reader_test
