#pragma once
// One running motion of one lane, sampled in closed form: an offset from the lane's target.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/easing.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace dovu_diradi::layer {

// Layer kinds.
inline constexpr std::uint8_t NONE = 0, UNDER = 1, CRITICAL = 2, OVER = 3, DECAY = 4, EASED = 5, CUBIC = 6;

struct Layer {
  easing::Easing easing;  // eased layers only
  double start = 0;
  double end = -std::numeric_limits<double>::infinity();
  std::array<float, 6> c{};
  std::uint8_t kind = NONE;

  // The layer for `curve` started at t0 from offset x0 with velocity v0; springs and decays
  // end once within the position and velocity epsilons.
  static Layer start_curve(const curve::Curve& curve, double t0, float x0, float v0, float ex, float ev);
  static Layer spring(float duration, float bounce, double t0, float x0, float v0, float ex, float ev);

  // (offset, velocity) at t; springs and decays are (0, 0) from their end on.
  std::pair<float, float> sample(double t) const;
  bool empty() const { return kind == NONE; }
};

}  // namespace dovu_diradi::layer
