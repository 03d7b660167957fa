#pragma once
// Builds paths segment by segment; conics are kept or flattened into quadratics as added.
#include <optional>
#include <path_geometry/path.hpp>
#include <vector>

namespace path_geometry {

struct PathBuilder {
  std::vector<PathVerb> verbs;
  std::vector<Point> points;
  std::vector<float> weights;
  std::size_t contour_start = 0;
  float conic_tolerance = 0;  // not above 0 means 0.25
  bool move_pending = true;
  bool keep_conics = false;

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void conic_to(float x1, float y1, float x, float y, float weight);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();

  void move_to(Point p) { move_to(p.x, p.y); }
  void line_to(Point p) { line_to(p.x, p.y); }
  void quad_to(Point c, Point p) { quad_to(c.x, c.y, p.x, p.y); }
  void conic_to(Point c, Point p, float weight) { conic_to(c.x, c.y, p.x, p.y, weight); }
  void cubic_to(Point c1, Point c2, Point p) { cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y); }

  // A closed ellipse inscribed in the rectangle, clockwise on screen from the right side.
  void push_oval(const Rect& rect);
  void push_path_builder(const PathBuilder& other);
  // Continues the current contour along other's last contour backwards.
  void reverse_path_to(const PathBuilder& other);
  void inject_move_to_if_needed();

  // Empties the lists and waits for a move; tolerance and keep flag stay.
  void clear();
  void reserve(std::size_t verb_count, std::size_t point_count);
  std::optional<Point> last_point() const;
  // Replaces the last point, or starts a contour there when there is none.
  void set_last_point(Point p);

  std::optional<Path> finish() &&;
};

}  // namespace path_geometry
