#pragma once
// Easings: linear, cubic Bézier, steps and piecewise-linear; tag() is the variant number.
#include <zevo_zovi/rc.hpp>

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace dovu_diradi::easing {

struct Linear {
  bool operator==(const Linear&) const = default;
};

// The inner control points of a Bézier from (0, 0) to (1, 1).
struct CubicBezier {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  // (value, d value / d x) at progress x; the value is not clamped.
  std::pair<float, float> eval_with_slope(float x) const;
  bool operator==(const CubicBezier&) const = default;
};

// Where the steps jump: 0 Start, 1 End, 2 None, 3 Both.
enum class Jump : std::uint8_t { Start = 0, End = 1, None = 2, Both = 3 };

struct Steps {
  Jump jump = Jump::End;
  std::uint16_t count = 1;
  bool operator==(const Steps&) const = default;
};

struct Stop {
  float x = 0;
  float y = 0;
  bool operator==(const Stop&) const = default;
};

// Stops ordered by x, shared between copies.
struct Piecewise {
  zevo_zovi::Rc<std::vector<Stop>> stops;
  bool operator==(const Piecewise& other) const;
};

struct Easing {
  std::variant<Linear, CubicBezier, Steps, Piecewise> v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  // (value, d value / d x) at progress x.
  std::pair<float, float> eval_with_slope(float x) const;
  bool operator==(const Easing&) const = default;
};

// The value of a steps easing of `count` steps jumping at `jump` (a Jump number).
float steps(std::uint16_t count, std::uint8_t jump, float x);
// (value, slope) of piecewise-linear stops; stops the program when the first x exceeds the
// last or either is NaN.
std::pair<float, float> piecewise(std::span<const Stop> stops, float x);

}  // namespace dovu_diradi::easing
