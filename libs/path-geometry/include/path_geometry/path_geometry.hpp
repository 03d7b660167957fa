#pragma once
// Curve geometry: conics and their flattening into quadratics, unit arcs, quadratic roots
// and the cubic measures the stroker and the scan converter need.
#include <array>
#include <cstdint>
#include <optional>
#include <path_geometry/rect.hpp>
#include <path_geometry/transform.hpp>
#include <span>

namespace path_geometry {

// The weight within which a conic is drawn by a quarter circle's quadratic parts.
inline constexpr float SCALAR_ROOT_2_OVER_2 = 0.70710677f;
inline constexpr float SCALAR_NEARLY_ZERO = 1.0f / 4096.0f;

enum class ArcDirection : std::uint8_t { Clockwise = 0, CounterClockwise = 1 };

// A rational quadratic: weight 1 a quadratic, below 1 an elliptic arc, above 1 a hyperbolic one.
struct Conic {
  std::array<Point, 3> points{};
  float weight = 1;

  // Up to five conics (four are used) for the arc from one unit vector to another, mapped
  // by user_transform; nothing when the vectors coincide.
  static std::optional<std::span<Conic>> build_unit_arc(Point unit_start, Point unit_stop, ArcDirection dir,
                                                        const Transform& user_transform,
                                                        std::array<Conic, 5>& out);
};

// One conic flattened: points[0] is its start; quadratic i has its control at 1 + 2i and its
// end at 2 + 2i.
struct AutoConicToQuads {
  std::array<Point, 64> points{};
  std::uint8_t len = 0;

  static std::optional<AutoConicToQuads> compute(Point start, Point control, Point end, float weight,
                                                 float tolerance);
};

// Halves the conic `level` times into out (control and end of each piece); the rest of out.
std::span<Point> subdivide(const Conic& conic, std::span<Point> out, std::uint8_t level);

// The roots strictly inside (0, 1) of a·t² + b·t + c, ascending, into roots; their count.
std::size_t find_unit_quad_roots(float a, float b, float c, std::array<float, 3>& roots);

// The parameter of a cusp of the cubic, if it has one.
std::optional<float> find_cubic_cusp(const std::array<Point, 4>& cubic);
// The cubic's derivative direction at t (without the factor 3).
Point eval_cubic_tangent_at(const std::array<Point, 4>& cubic, float t);
// The parameters of the cubic's curvature extremes, up to three, clamped to [0, 1], ascending.
std::span<float> find_cubic_max_curvature(const std::array<Point, 4>& cubic, std::array<float, 3>& t_values);
// The cubic's point at t.
Point eval_cubic_pos_at(const std::array<Point, 4>& cubic, float t);

}  // namespace path_geometry
