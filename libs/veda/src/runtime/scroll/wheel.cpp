// Wheel curves, the pixel-grid placement of their values and the gesture lock.
#include <veda/runtime/scroll/wheel.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::scroll::wheel {
namespace {

constexpr dovu_diradi::easing::CubicBezier WHEEL_EASE{0.42f, 0, 0.58f, 1};

double curve_slope(const WheelCurve& c) {
  const auto [value, slope] = c.ease.eval_with_slope(static_cast<float>(c.elapsed / c.duration));
  (void)value;
  return static_cast<double>(slope);
}

}  // namespace

WheelCurve WheelCurve::at_rest(double offset) {
  WheelCurve c;
  c.ease = WHEEL_EASE;
  c.from = c.to = c.last = offset;
  return c;
}

double WheelCurve::value() const {
  if (!running()) return to;
  const auto [e, slope] = ease.eval_with_slope(static_cast<float>(elapsed / duration));
  (void)slope;
  return from + (to - from) * static_cast<double>(e);
}

double WheelCurve::velocity() const {
  if (!running()) return 0;
  return (to - from) * curve_slope(*this) / duration;
}

bool WheelCurve::retarget(double target, double scale) {
  if (std::fabs(scale * (to - target)) < 0.01) {
    to = target;
    return elapsed < duration;
  }
  const double v = value();
  const double g = std::fabs(scale * (target - v));
  const auto jump = [&] {
    from = to = target;
    elapsed = duration = 0;
    return false;
  };
  if (g < 0.01) return jump();
  const double frames = std::clamp(14.0 - g / 60.0, 6.0, 12.0);
  if (!running()) {
    ease = WHEEL_EASE;
    from = v;
    to = target;
    elapsed = 0;
    duration = frames / 60.0;
    fresh = 1;
    ends_at_end = 0;
    return true;
  }
  const double u = velocity();
  double r = (target - v) / u * 2.5;
  if (r < 0 || std::fabs(scale * u) < 0.01 || std::isnan(r)) r = std::numeric_limits<double>::infinity();
  const double d = std::min(frames / 60.0, r);
  if (d < 0.01) return jump();
  const double k = std::clamp(u * d / (target - v), -1000.0, 1000.0);
  ease = {0.42f, static_cast<float>(0.42 * k), 0.58f, 1};
  from = v;
  to = target;
  elapsed = 0;
  duration = d;
  return true;
}

double on_grid_or_end(double value, double end, double scale) {
  const double e = end > 0 ? end : 0.0;
  // Without a scale there is no grid and no pixel to measure the end by: clamp only.
  if (!(scale > 0)) return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, e);
  double x = std::round(value * scale) / scale;
  if ((e - x) * scale < 1.0) return e;
  if (std::isnan(x)) x = 0;
  return std::clamp(x, 0.0, e);
}

void WheelLock::delta(double now, float dx, float dy) { delta(false, action_generation, now, dx, dy); }

void WheelLock::delta(bool queued, std::uint32_t queued_gesture, double now, float dx, float dy) {
  const bool across = (std::holds_alternative<Vertical>(target) && dy == 0) ||
                      (std::holds_alternative<Horizontal>(target) && dx == 0);
  switch (state) {
    case 3:
      restart(queued, queued_gesture);
      break;
    case 1:
    case 2:
      if (now - stamp > 1.0) restart(queued, queued_gesture);
      break;
    default: {
      const bool started = stamp != 0;
      if (!(started && now - plain_at <= 0.1 && !across)) restart(queued, queued_gesture);
    }
  }
  if (state == 0) {
    stamp = 1;
    plain_at = now;
  } else {
    stamp = now;
  }
}

void WheelLock::restart(bool action_queued, std::uint32_t queued) {
  const std::uint32_t old = generation;
  ++generation;
  ++action_generation;
  state = 0;
  stamp = 0;
  const bool carry = action_queued && (queued == old || queued == target_generation);
  if (!carry) target = Nothing{};
  target_generation = action_queued ? queued : generation;
}

void WheelLock::set_owner(std::uint32_t gesture, std::variant<Nothing, std::string, Vertical, Horizontal> owner) {
  target = std::move(owner);
  target_generation = gesture;
}

}  // namespace veda::runtime::scroll::wheel
