#pragma once
// A self-contained animated number outside the scene: a target and one running layer,
// retargeted with a spring that carries the current velocity.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/layer.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/value.hpp>

#include <array>

namespace dovu_diradi::animated {

// The f32 instance (one lane) of an animated value.
struct Animated {
  curve::Curve curve{curve::Instant{}};
  std::array<layer::Layer, value::MAX_LANES> layers{};
  std::array<float, value::MAX_LANES> target{};
  float epsilon_x = 1.0f / 1024.0f;
  float epsilon_v = 10.0f / 1024.0f;

  static Animated make(float initial);
  // Retargets at `now`; the spring (1e-6, 0) jumps.
  void animate_to(float new_target, spring::Spring spring, double now);
  float sample(double t) const;
  // Moves the running motion by dt seconds.
  void shift(double dt);
};

}  // namespace dovu_diradi::animated
