#include <dovu_diradi/animated.hpp>

namespace dovu_diradi::animated {

Animated Animated::make(float initial) {
  Animated a;
  a.target[0] = initial;
  return a;
}

void Animated::animate_to(float new_target, spring::Spring spring, double now) {
  if (new_target == target[0]) return;
  const bool instant = spring.duration == 0.000001f && spring.bounce == 0.0f;
  curve = instant ? curve::Curve{curve::Instant{}} : curve::Curve{spring};
  const auto [o, v] = layers[0].sample(now);
  const float x0 = (target[0] + o) - new_target;
  target[0] = new_target;
  layers[0] = layer::Layer::start_curve(curve, now, x0, v, epsilon_x, epsilon_v);
}

float Animated::sample(double t) const { return target[0] + layers[0].sample(t).first; }

void Animated::shift(double dt) {
  layers[0].start += dt;
  layers[0].end += dt;
}

}  // namespace dovu_diradi::animated
