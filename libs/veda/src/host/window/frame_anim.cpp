#include <veda/host/window/state/frame.hpp>

#include <algorithm>
#include <cmath>

namespace veda::window::state::frame {

std::pair<Rect, Rect> FrameAnim::sample(double t) const {
  if (!spring || t >= end) return {to, Rect{}};
  const float e = static_cast<float>(std::max(t - start, 0.0));
  Rect value{}, speed{};
  for (std::size_t i = 0; i < 4; ++i) std::tie(value[i], speed[i]) = spring->sample(from[i], velocity[i], to[i], e);
  return {value, speed};
}

FrameAnim FrameAnim::retarget(const std::optional<FrameAnim>& previous,
                              const std::optional<dovu_diradi::spring::Spring>& spring, const Rect& current,
                              const Rect& target, double now) {
  Rect position = current, velocity{};
  if (previous) std::tie(position, velocity) = previous->sample(now);
  double duration = 0;
  if (spring) {
    for (std::size_t i = 0; i < 4; ++i) {
      const float d = spring->settling_duration_from(position[i], velocity[i], target[i], 0.25f);
      if (d > 0 && !std::isnan(d)) duration = std::max(duration, static_cast<double>(d));
    }
  } else {
    velocity = {};
  }
  return FrameAnim{now, position, velocity, target, now + duration, spring};
}

}  // namespace veda::window::state::frame
