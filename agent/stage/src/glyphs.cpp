#include <velloran_stage/glyphs.hpp>

#include "build.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace velloran_stage::glyphs {
namespace {

using zevo_zovi::shape::Path;
using zevo_zovi::shape::Shape;

constexpr bool ROUND = true;
constexpr bool SQUARE = false;
constexpr bool CLOSED = true;
constexpr bool OPEN = false;

Color faded(Color c, float factor) {
  c.a *= factor;
  return c;
}

// Every polyline joins and caps round.
Shape poly(Shape s, std::vector<Point> points, bool closed, Color c, float width) {
  return std::move(s).stroke_with(std::move(points), closed, ROUND, c, width);
}

// The six points of a hexagon with a vertex at the top.
std::vector<Point> hexagon(float cx, float cy, float radius) {
  std::vector<Point> out;
  out.reserve(6);
  for (int i = 0; i < 6; ++i) {
    const float t = (-90.0f + 60.0f * static_cast<float>(i)) * 0.017453292f;
    out.emplace_back(cx + radius * std::cos(t), cy + radius * std::sin(t));
  }
  return out;
}

Path scaled_path(std::initializer_list<Point> start_and_cubics, float k) {
  auto it = start_and_cubics.begin();
  const auto at = [k](Point p) { return Point{p.first * k, p.second * k}; };
  Path p = Path{}.move_to(at(*it++));
  while (it != start_and_cubics.end()) {
    const Point c1 = at(*it++);
    const Point c2 = at(*it++);
    const Point end = at(*it++);
    p = std::move(p).cubic_to(c1, c2, end);
  }
  return p;
}

}  // namespace

veda::el::El glyph(std::string_view key, Shape shape, float width, float height) {
  shape.view = std::pair{width, height};
  veda::el::El e = build::size(veda::el::El().key(key), width, height);
  return std::move(e).shape(std::move(shape));
}

std::vector<Point> rounded(float x, float y, float width, float height, float radius) {
  const float r = std::min({radius, width / 2, height / 2});
  std::vector<Point> out;
  out.reserve(28);
  const auto quarter = [&](float cx, float cy, float from) {
    const auto pts = arc(cx, cy, r, from, from + 90, 6);
    out.insert(out.end(), pts.begin(), pts.end());
  };
  quarter(x + r, y + r, 180);
  quarter(x + width - r, y + r, 270);
  quarter(x + width - r, y + height - r, 0);
  quarter(x + r, y + height - r, 90);
  return out;
}

std::vector<Point> arc(float cx, float cy, float radius, float start, float end, std::uint32_t segments) {
  std::vector<Point> out;
  out.reserve(std::size_t{segments} + 1);
  for (std::uint32_t i = 0; i <= segments; ++i) {
    const float f = segments == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(segments);
    const float t = (start + (end - start) * f) * 0.017453292f;
    out.emplace_back(cx + radius * std::cos(t), cy + radius * std::sin(t));
  }
  return out;
}

veda::el::El control_center(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.5f, 0.4f, 7, 2.7f, 1.35f), CLOSED, c, 0.7f);
  s = std::move(s).fill(arc(5.9f, 1.75f, 0.85f, 0, 360, 24), c);
  s = poly(std::move(s), rounded(0.5f, 3.9f, 7, 2.7f, 1.35f), CLOSED, c, 0.7f);
  s = std::move(s).fill(arc(2.1f, 5.25f, 0.85f, 0, 360, 24), c);
  return glyph(key, std::move(s), 8, 7);
}

veda::el::El lock(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), arc(2, 2.4f, 1.15f, 180, 360, 12), OPEN, c, 0.55f);
  s = std::move(s).line({0.85f, 2.4f}, {0.85f, 2.9f}, SQUARE, c, 0.55f);
  s = std::move(s).line({3.15f, 2.4f}, {3.15f, 2.9f}, SQUARE, c, 0.55f);
  s = std::move(s).fill(rounded(0.2f, 2.7f, 3.6f, 2.7f, 0.6f), c);
  return glyph(key, std::move(s), 4, 5.5f);
}

veda::el::El tabs(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.6f, 2.2f, 5.6f, 5, 1.2f), CLOSED, c, 0.7f);
  s = poly(std::move(s), {{2.4f, 0.9f}, {6.4f, 0.9f}, {7.6f, 2}, {7.6f, 5.6f}}, OPEN, c, 0.7f);
  return glyph(key, std::move(s), 8.5f, 8);
}

veda::el::El wifi(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), arc(4.5f, 6.6f, 5.4f, 225, 315, 6), OPEN, c, 0.9f);
  s = poly(std::move(s), arc(4.5f, 6.6f, 3.6f, 225, 315, 6), OPEN, c, 0.9f);
  std::vector<Point> wedge{{4.5f, 6.6f}};
  const auto inner = arc(4.5f, 6.6f, 2, 225, 315, 6);
  wedge.insert(wedge.end(), inner.begin(), inner.end());
  s = std::move(s).fill(std::move(wedge), c);
  return glyph(key, std::move(s), 9, 7);
}

veda::el::El apple(std::string_view key, Color c, float size) {
  const float k = size / 24;
  // Our own outline on a 24-unit grid: round shoulders, the bite on the right, two lobes below.
  const Path body = scaled_path({{12.152f, 6.896f},
                                 {13.2f, 6.4f}, {14.6f, 6.1f}, {16.0f, 6.3f},
                                 {17.4f, 6.5f}, {18.8f, 7.4f}, {19.6f, 8.6f},
                                 {18.1f, 9.7f}, {17.1f, 11.1f}, {17.2f, 12.6f},
                                 {17.3f, 14.6f}, {18.8f, 16.6f}, {20.6f, 17.3f},
                                 {20.0f, 19.0f}, {19.1f, 20.6f}, {17.9f, 21.6f},
                                 {17.1f, 22.3f}, {16.2f, 22.7f}, {15.2f, 22.6f},
                                 {13.9f, 22.5f}, {13.0f, 21.9f}, {11.8f, 21.9f},
                                 {10.6f, 21.9f}, {9.6f, 22.6f}, {8.4f, 22.6f},
                                 {7.2f, 22.6f}, {6.3f, 22.1f}, {5.4f, 21.2f},
                                 {3.4f, 19.2f}, {2.0f, 16.9f}, {2.0f, 14.6f},
                                 {2.0f, 11.6f}, {2.9f, 9.3f}, {4.2f, 8.3f},
                                 {5.3f, 7.0f}, {6.8f, 6.2f}, {8.2f, 6.3f},
                                 {9.7f, 6.4f}, {10.9f, 6.9f}, {12.152f, 6.896f}},
                                k);
  const Path leaf = scaled_path({{15.53f, 3.83f},
                                 {14.7f, 4.9f}, {13.5f, 5.7f}, {12.4f, 5.9f},
                                 {12.2f, 4.8f}, {12.5f, 3.4f}, {13.3f, 2.6f},
                                 {14.1f, 1.8f}, {15.2f, 1.1f}, {16.3f, 0.9f},
                                 {16.5f, 1.9f}, {16.2f, 3.0f}, {15.53f, 3.83f}},
                                k);
  Shape s = Shape{}.fill_path(body, c).fill_path(leaf, c);
  return glyph(key, std::move(s), size * 22 / 24, size);
}

veda::el::El reply(std::string_view key, Color c) {
  std::vector<Point> tail{{1.2f, 3.6f}, {5, 3.6f}};
  const auto bend = arc(5, 5.9f, 2.3f, 270, 360, 6);
  tail.insert(tail.end(), bend.begin() + 1, bend.end());
  tail.emplace_back(7.3f, 7.6f);
  Shape s;
  s = poly(std::move(s), std::move(tail), OPEN, c, 0.7f);
  s = poly(std::move(s), {{3.3f, 1.4f}, {1.1f, 3.6f}, {3.3f, 5.8f}}, OPEN, c, 0.7f);
  return glyph(key, std::move(s), 9, 8.5f);
}

veda::el::El share(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), {{2.6f, 3.2f}, {1.2f, 3.2f}, {1.2f, 8.2f}, {6.8f, 8.2f}, {6.8f, 3.2f}, {5.4f, 3.2f}}, OPEN, c,
           0.7f);
  s = std::move(s).line({4, 5.6f}, {4, 0.6f}, ROUND, c, 0.7f);
  s = poly(std::move(s), {{2.5f, 2}, {4, 0.6f}, {5.5f, 2}}, OPEN, c, 0.7f);
  return glyph(key, std::move(s), 8, 9);
}

veda::el::El table(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.5f, 0.8f, 8, 6.6f, 1.2f), CLOSED, c, 0.7f);
  s = std::move(s).line({0.5f, 3}, {8.5f, 3}, SQUARE, c, 0.6f);
  s = std::move(s).line({3.2f, 3}, {3.2f, 7.4f}, SQUARE, c, 0.6f);
  s = std::move(s).line({5.8f, 3}, {5.8f, 7.4f}, SQUARE, c, 0.6f);
  return glyph(key, std::move(s), 9, 8);
}

veda::el::El trash(std::string_view key, Color c) {
  Shape s;
  s = std::move(s).line({0.6f, 1.9f}, {7.4f, 1.9f}, ROUND, c, 0.7f);
  s = poly(std::move(s), {{2.8f, 1.9f}, {2.8f, 0.7f}, {5.2f, 0.7f}, {5.2f, 1.9f}}, OPEN, c, 0.7f);
  s = poly(std::move(s), {{1.5f, 1.9f}, {2, 8.2f}, {6, 8.2f}, {6.5f, 1.9f}}, OPEN, c, 0.7f);
  s = std::move(s).line({3.3f, 3.4f}, {3.4f, 6.8f}, ROUND, c, 0.55f);
  s = std::move(s).line({4.7f, 3.4f}, {4.6f, 6.8f}, ROUND, c, 0.55f);
  return glyph(key, std::move(s), 8, 9);
}

veda::el::El folder(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), {{0.6f, 1}, {3, 1}, {3.8f, 1.9f}, {7.6f, 1.9f}, {7.6f, 6.4f}, {0.6f, 6.4f}}, CLOSED, c, 0.7f);
  s = std::move(s).line({0.6f, 2.8f}, {7.6f, 2.8f}, SQUARE, c, 0.55f);
  return glyph(key, std::move(s), 8.2f, 7);
}

veda::el::El search(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), arc(2.6f, 2.6f, 1.9f, 0, 360, 24), CLOSED, c, 0.65f);
  s = std::move(s).line({4, 4}, {5.6f, 5.6f}, ROUND, c, 0.75f);
  return glyph(key, std::move(s), 6, 6);
}

veda::el::El archive(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.5f, 0.8f, 8, 2.2f, 0.6f), CLOSED, c, 0.7f);
  s = poly(std::move(s), {{1.2f, 3}, {1.2f, 7.6f}, {7.8f, 7.6f}, {7.8f, 3}}, OPEN, c, 0.7f);
  s = std::move(s).line({3.4f, 4.8f}, {5.6f, 4.8f}, ROUND, c, 0.7f);
  return glyph(key, std::move(s), 9, 8.5f);
}

veda::el::El battery(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.4f, 0.4f, 10.4f, 5.2f, 1.6f), CLOSED, faded(c, 0.55f), 0.7f);
  s = std::move(s).fill(rounded(1.5f, 1.5f, 6.6f, 3, 0.8f), c);
  s = std::move(s).fill(rounded(11.3f, 2, 0.9f, 2, 0.4f), faded(c, 0.55f));
  return glyph(key, std::move(s), 12.5f, 6);
}

veda::el::El chevron(std::string_view key, Color c, bool forward) {
  std::vector<Point> pts = forward ? std::vector<Point>{{1, 1.4f}, {3.6f, 4}, {1, 6.6f}}
                                   : std::vector<Point>{{3.6f, 1.4f}, {1, 4}, {3.6f, 6.6f}};
  return glyph(key, poly(Shape{}, std::move(pts), OPEN, c, 0.8f), 4.6f, 8);
}

veda::el::El compose(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), {{4, 1.2f}, {1.8f, 1.2f}, {1, 2}, {1, 7.2f}, {1.8f, 8}, {7, 8}, {7.8f, 7.2f}, {7.8f, 5}}, OPEN,
           c, 0.7f);
  s = std::move(s).line({4, 5}, {8.2f, 0.8f}, ROUND, c, 0.9f);
  return glyph(key, std::move(s), 9, 9);
}

veda::el::El refresh(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), arc(3, 3.2f, 2.1f, -40, 250, 20), OPEN, c, 0.6f);
  s = std::move(s).fill({{3.9f, 0.2f}, {5.4f, 1.5f}, {3.7f, 2.4f}}, c);
  return glyph(key, std::move(s), 6, 6);
}

veda::el::El sidebar(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), rounded(0.5f, 0.8f, 8, 6.4f, 1.6f), CLOSED, c, 0.7f);
  s = std::move(s).line({3.3f, 0.8f}, {3.3f, 7.2f}, SQUARE, c, 0.7f);
  return glyph(key, std::move(s), 9, 8);
}

veda::el::El mosswick_mark(std::string_view key, Color stroke, Color fill, float size) {
  const float m = size / 2;
  Shape s;
  s = poly(std::move(s), hexagon(m, m, 0.46f * size), CLOSED, stroke, 0.07f * size);
  s = poly(std::move(s), hexagon(m, m, 0.28f * size), CLOSED, stroke, 0.07f * size);
  s = std::move(s).fill(hexagon(m, m, 0.13f * size), fill);
  return glyph(key, std::move(s), size, size);
}

veda::el::El checklist(std::string_view key, Color c) {
  Shape s;
  s = poly(std::move(s), arc(1.8f, 2, 1.3f, 0, 360, 24), CLOSED, c, 0.6f);
  s = poly(std::move(s), arc(1.8f, 6, 1.3f, 0, 360, 24), CLOSED, c, 0.6f);
  s = std::move(s).line({4.4f, 2}, {8.4f, 2}, ROUND, c, 0.7f);
  s = std::move(s).line({4.4f, 6}, {8.4f, 6}, ROUND, c, 0.7f);
  return glyph(key, std::move(s), 9, 8);
}

}  // namespace velloran_stage::glyphs
