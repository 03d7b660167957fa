#pragma once
// The shape model every icon painter shares: path elements in icon units, the shape and
// stroke handed to painting, and the element geometry the painters have in common.
#include <cstdint>
#include <path_geometry/rect.hpp>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace rivi_rodu::icon::convex {

using path_geometry::Point;

// One path element. `p` holds the element's points in order: Move and Line one, Quad and
// Conic control then end, Cubic three; Close none. `w` is a conic's weight.
struct El {
  enum class Kind : std::uint8_t { Move, Line, Quad, Cubic, Conic, Close };
  Kind kind = Kind::Close;
  float w = 1;
  Point p[3] = {};

  static El make(Kind k, float w, Point a = {}, Point b = {}, Point c = {}) {
    El e;
    e.kind = k;
    e.w = w;
    e.p[0] = a;
    e.p[1] = b;
    e.p[2] = c;
    return e;
  }
  static El move(Point a) { return make(Kind::Move, 1, a); }
  static El line(Point a) { return make(Kind::Line, 1, a); }
  static El quad(Point c, Point e) { return make(Kind::Quad, 1, c, e); }
  static El cubic(Point c1, Point c2, Point e) { return make(Kind::Cubic, 1, c1, c2, e); }
  static El conic(float w, Point c, Point e) { return make(Kind::Conic, w, c, e); }
  static El close() { return make(Kind::Close, 1); }

  // The points the element carries (a conic's weight is not one).
  std::span<const Point> points() const;
  bool operator==(const El&) const = default;
};

using Elements = std::vector<El>;

// Path data read up to its first error.
Elements parse(std::string_view d);

struct Direction {
  bool convex = true;
  int winding = 0;  // +1 clockwise on screen (y down), −1 the other way, 0 all straight
  bool operator==(const Direction&) const = default;
};

// Whether the elements form one convex outline, and its winding.
Direction direction(std::span<const El> els);

// The conic as quadratics at a quarter-unit tolerance: control and end of each, in order.
std::vector<Point> conic_quads(Point start, Point control, Point end, float weight);

}  // namespace rivi_rodu::icon::convex

namespace rivi_rodu::icon {

enum class LineCap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class LineJoin : std::uint8_t { Bevel = 0, Miter = 1, Round = 2 };

struct IconStroke {
  float width = 1;  // icon units
  float miter_limit = 4;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

// The geometry handed to painting.
struct ElementShape {
  struct Path {
    std::span<const convex::El> els;
  };
  struct Ellipse {
    float cx = 0, cy = 0, rx = 0, ry = 0;
  };
  struct Rect {
    float radius = 0;  // 0 is a plain rectangle
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  std::variant<Path, Ellipse, Rect> shape;
};

// (x, y) → (a·x + c·y + e, b·x + d·y + f), icon units to pixels of the n × n square.
struct IconTransform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

}  // namespace rivi_rodu::icon
