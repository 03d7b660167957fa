#include <rivi_rodu/icon/area.hpp>
#include <rivi_rodu/icon/convex.hpp>
#include <rivi_rodu/icon/paint.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace icon_area_test {

using namespace rivi_rodu::icon;
using convex::El;
using convex::Elements;

IconStroke stroke(float width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter) {
  return {width, 4, cap, join};
}

template <class T>
bool is(const area::Op& op) {
  return std::holds_alternative<T>(op.v);
}

TEST(AreaOp, Classification) {
  const IconTransform uniform2{2, 0, 0, 2, 0, 0};
  const IconTransform stretch{2, 0, 0, 3, 0, 0};
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const IconTransform rotate{c, s, -s, c, 8, 0};
  const Elements rect_path = convex::parse("M1 1H9V9H1Z");
  const Elements rect_closed_back = convex::parse("M1 1H9V9H1V1Z");
  const Elements not_rect = convex::parse("M1 1H5H9V9H1Z");
  const Elements hline = convex::parse("M2 5H10");
  const Elements diag = convex::parse("M2 2L10 8");
  const Elements tri = convex::parse("M2 2L12 2L7 10Z");
  struct Case {
    const char* name;
    ElementShape shape;
    IconTransform ts;
    std::optional<IconStroke> stroke;
    int variant;  // index into the Op alternatives
  };
  enum { Hair, Rect, Frame, Quad, Round, Convex, Aaa };
  const Case cases[] = {
      {"filled circle, uniform", {ElementShape::Ellipse{5, 5, 3, 3}}, uniform2, {}, Round},
      {"filled circle, stretched", {ElementShape::Ellipse{5, 5, 3, 3}}, stretch, {}, Aaa},
      {"rect path", {ElementShape::Path{rect_path}}, uniform2, {}, Rect},
      {"rect path back to start", {ElementShape::Path{rect_closed_back}}, uniform2, {}, Rect},
      {"two horizontal sides", {ElementShape::Path{not_rect}}, uniform2, {}, Aaa},
      {"rect path mitered", {ElementShape::Path{rect_path}}, uniform2, stroke(1), Frame},
      {"rect round join thin", {ElementShape::Rect{0, 1, 1, 9, 9}}, uniform2, stroke(0.5f, LineCap::Butt, LineJoin::Round), Hair},
      {"rect round join wide", {ElementShape::Rect{0, 1, 1, 9, 9}}, uniform2, stroke(2, LineCap::Butt, LineJoin::Round), Aaa},
      {"round rect", {ElementShape::Rect{2, 1, 1, 9, 9}}, uniform2, {}, Round},
      {"capsule", {ElementShape::Path{hline}}, uniform2, stroke(3, LineCap::Round), Round},
      {"square cap", {ElementShape::Path{hline}}, uniform2, stroke(3, LineCap::Square), Rect},
      {"square cap too thin", {ElementShape::Path{hline}}, IconTransform{1, 0, 0, 1, 0, 0}, stroke(0.9f, LineCap::Square), Hair},
      {"diagonal butt", {ElementShape::Path{diag}}, uniform2, stroke(2), Quad},
      {"convex rotated 1.2px", {ElementShape::Path{tri}}, rotate, stroke(1.2f), Convex},
      {"convex rotated 25px", {ElementShape::Path{tri}}, rotate, stroke(25), Aaa},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(static_cast<int>(area::op(k.shape, k.ts, k.stroke).v.index()), k.variant);
  }
}

TEST(AreaOp, CircleRadiusAndRings) {
  auto op = area::op({ElementShape::Ellipse{5, 5, 3, 3}}, {2, 0, 0, 2, 0, 0}, std::nullopt);
  const auto& rr = std::get<area::RoundRect>(op.v);
  EXPECT_EQ(rr.outer, (area::Box{4, 4, 16, 16}));
  EXPECT_EQ(rr.outer_radius, 6);
  auto wide = area::op({ElementShape::Ellipse{5, 5, 1, 1}}, {1, 0, 0, 1, 0, 0}, stroke(3));
  EXPECT_FALSE(std::get<area::RoundRect>(wide.v).inner);
  auto ring = area::op({ElementShape::Ellipse{5, 5, 3, 3}}, {1, 0, 0, 1, 0, 0}, stroke(1));
  EXPECT_EQ(std::get<area::RoundRect>(ring.v).inner, (area::RoundBox{{2.5f, 2.5f, 7.5f, 7.5f}, 2.5f}));
}

TEST(AreaRender, PerPixelCoverage) {
  std::vector<std::uint8_t> out(16 * 16, 7);
  area::Op{area::FillRect{{2.5f, 2.5f, 8.5f, 8.5f}}}.render(16, out);
  EXPECT_EQ(out[5 * 16 + 2], 128);
  EXPECT_EQ(out[5 * 16 + 5], 255);
  EXPECT_EQ(out[5 * 16 + 9], 0);

  // Half 0.25 thins every coverage by 2 × 0.25 / 0.75.
  area::Op{area::Frame{{0, 0, 16, 16}, std::nullopt, 0.25f}}.render(16, out);
  EXPECT_EQ(out[8 * 16 + 8], static_cast<int>(std::round(255 * (0.5f / 0.75f))));

  auto quad = area::line(LineCap::Butt, true, {2, 2}, {12, 9}, 2);
  ASSERT_TRUE(quad);
  ASSERT_TRUE(is<area::FillQuad>(*quad));
  quad->render(16, out);
  EXPECT_EQ(out[0], 0);
  // The boundary runs through pixel centres along the offset line: 0.5 there.
  const auto& q = std::get<area::FillQuad>(quad->v);
  EXPECT_NEAR(std::hypot(q.p[0].x - q.p[3].x, q.p[0].y - q.p[3].y), 4, 1e-5);

  area::Op{area::Aaa{}}.render(16, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
}

TEST(AreaRenderAaa, DrawsThroughTheScanConverter) {
  std::vector<std::uint8_t> out(16 * 16, 9);
  Elements star = convex::parse("M8 1L10 14L2 5H14L6 14Z");
  area::render_aaa({ElementShape::Path{star}}, std::nullopt, false, {1, 0, 0, 1, 0, 0}, 16, out, 0, 0);
  EXPECT_EQ(out[8 * 16 + 8], 255);  // the centre is wound twice, filled under non-zero
  area::render_aaa({ElementShape::Path{star}}, std::nullopt, true, {1, 0, 0, 1, 0, 0}, 16, out, 0, 0);
  EXPECT_EQ(out[8 * 16 + 8], 0);
  EXPECT_EQ(out[0], 0);

  area::render_aaa({ElementShape::Path{star}}, std::nullopt, false, {300, 0, 0, 300, 0, 0}, 16, out, 0, 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
}

TEST(PaintShape, CompositeIsAUnion) {
  struct Case {
    std::uint8_t target, source;
    float alpha;
    std::uint8_t want;
  };
  const Case cases[] = {{128, 128, 1, 192}, {255, 200, 1, 255}, {0, 255, 0.5f, 128}, {77, 0, 1, 77}};
  for (const Case& k : cases) {
    std::vector<std::uint8_t> t{k.target};
    std::vector<std::uint8_t> s{k.source};
    composite(s, t, k.alpha);
    EXPECT_EQ(t[0], k.want);
  }
}

TEST(PaintShape, RefusedInputsLeaveTheTarget) {
  Elements all = convex::parse("M0 0H16V16H0Z");
  std::vector<std::uint8_t> scratch(256), target(256, 3);
  struct Case {
    IconTransform ts;
    float alpha;
  };
  const Case cases[] = {{{1, 0, 0, 1, 0, 0}, 0},
                        {{4097, 0, 0, 1, 0, 0}, 1},
                        {{1, 0, 0, 4097, 0, 0}, 1},
                        {{1, 0, 0, 1, 65537, 0}, 1},
                        {{1, NAN, 0, 1, 0, 0}, 1}};
  for (const Case& k : cases) {
    paint_shape({ElementShape::Path{all}}, k.ts, 16, std::nullopt, false, scratch, target, 0, 0, k.alpha);
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](auto v) { return v == 3; }));
  }
  paint_shape({ElementShape::Path{all}}, {1, 0, 0, 1, 0, 0}, 16, std::nullopt, false, scratch, target, 0, 0, 1);
  EXPECT_EQ(target[100], 255);
}

}  // namespace icon_area_test
