#pragma once
// A spring described by duration (the undamped period, seconds) and bounce, sampled in
// closed form.
#include <array>
#include <cstdint>
#include <utility>

namespace dovu_diradi::spring {

// The closed-form coefficients of one released spring. kind 1 under-damped (x0, B, Kc, Ks,
// sigma, omega_d), 2 critical (x0, B, v0, -omega*B, omega), 3 over-damped (c1, c2, r1, r2).
struct Coefficients {
  std::uint8_t kind = 0;
  std::array<float, 6> c{};
};

struct Spring {
  float duration = 0;
  float bounce = 0;

  // Stops the program unless 0 < duration < 10000 and -1 < bounce < 1 (duration first).
  static Spring make(float duration, float bounce);
  // The same construction under the designers' name.
  static Spring smooth(float duration, float bounce);
  Spring with_duration(float new_duration) const;

  // Position and velocity `time` seconds after release at `from` with `velocity`, pulled
  // toward `to`.
  std::pair<float, float> sample(float from, float velocity, float to, float time) const;
  // Seconds until the motion stays within epsilon of `to` and 10 * epsilon of rest speed.
  float settling_duration_from(float from, float velocity, float to, float epsilon) const;

  // The regime and coefficients for offset x0 and velocity v0.
  Coefficients coefficients(float x0, float v0) const;

  bool operator==(const Spring&) const = default;
};

// Offset and velocity of released coefficients at tau >= 0 seconds.
std::pair<float, float> sample_coefficients(const Coefficients& k, float tau);
// The settle time in seconds, within [0, 120], for position and velocity epsilons.
double settle_time(const Coefficients& k, double ex, double ev);

}  // namespace dovu_diradi::spring
