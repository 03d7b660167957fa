#pragma once
// The animated frame of a native window: a spring per lane (x, y, width, height) from where
// the window was to where the app asked it to go, retargeted without a jump in speed.
#include <dovu_diradi/spring.hpp>

#include <array>
#include <optional>
#include <utility>

namespace veda::window::state::frame {

using Rect = std::array<float, 4>;  // x, y, width, height in points

struct FrameAnim {
  double start = 0;
  Rect from{};
  Rect velocity{};
  Rect to{};
  double end = 0;
  std::optional<dovu_diradi::spring::Spring> spring;

  // The rectangle and lane velocities at t on the runtime clock.
  std::pair<Rect, Rect> sample(double t) const;
  static FrameAnim retarget(const std::optional<FrameAnim>& previous,
                            const std::optional<dovu_diradi::spring::Spring>& spring, const Rect& current,
                            const Rect& target, double now);
};

}  // namespace veda::window::state::frame
