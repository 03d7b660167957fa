#include <dovu_diradi/store.hpp>

#include <cmath>

namespace dovu_diradi::store {
namespace {
constexpr std::uint32_t MAX_EXTRAS = 7;
constexpr std::uint8_t ADDITIVE = 2;
}  // namespace

std::pair<float, float> AnimationStore::sample_lane(std::uint32_t lane, double t) const {
  auto [x, v] = primary_[lane].sample(t);
  for (std::uint32_t e = extra_head_[lane]; e != NO_LINK; e = extras_[e].next) {
    const auto [ox, ov] = extras_[e].layer.sample(t);
    x += ox;
    v += ov;
  }
  return {base_[lane] + x, v};
}

std::uint32_t AnimationStore::take_extra() {
  if (free_extra_ != NO_LINK) {
    const std::uint32_t e = free_extra_;
    free_extra_ = extras_[e].next;
    return e;
  }
  extras_.push_back({});
  return static_cast<std::uint32_t>(extras_.size() - 1);
}

void AnimationStore::start_lane(std::uint32_t lane, const curve::Curve& curve, std::uint8_t mode, bool carry,
                                double now, float target, float velocity, float eps, float veps) {
  const auto [x, v] = sample_lane(lane, now);
  lane_curve_[lane] = curve;
  if (const auto* decay = std::get_if<curve::Decay>(&curve.v)) {
    const float u = carry ? velocity : v;
    drop_extras(lane);
    const float k = std::isnan(decay->rate) ? 0.001f : std::fmax(decay->rate, 0.001f);
    base_[lane] = x + u / k;
    if (u == 0.0f) {
      primary_[lane] = layer::Layer{};
    } else {
      primary_[lane] = layer::Layer::start_curve(curve::Curve{curve::Decay{k}}, now, 0.0f, u, eps, veps);
    }
    return;
  }
  if (std::holds_alternative<curve::Instant>(curve.v)) {
    drop_extras(lane);
    primary_[lane] = layer::Layer{};
    base_[lane] = target;
    // Nothing runs on the lane any more, so readers between ticks see the jump at once.
    current_[lane] = target;
    velocity_[lane] = 0;
    return;
  }
  if (mode == ADDITIVE) {
    const float old = base_[lane];
    base_[lane] = target;
    layer::Layer fresh = layer::Layer::start_curve(curve, now, old - target, carry ? velocity - v : 0.0f, eps, veps);
    if (fresh.empty()) return;
    const layer::Layer& p = primary_[lane];
    if (!p.empty() && p.end > now) {
      std::uint32_t count = 0;
      for (std::uint32_t e = extra_head_[lane]; e != NO_LINK; e = extras_[e].next) ++count;
      if (count < MAX_EXTRAS) {
        const std::uint32_t e = take_extra();
        extras_[e].layer = std::move(fresh);
        extras_[e].next = extra_head_[lane];
        extra_head_[lane] = e;
      } else {
        const auto [xs, vs] = sample_lane(lane, now);
        const auto [fx, fv] = fresh.sample(now);
        drop_extras(lane);
        primary_[lane] =
            layer::Layer::start_curve(lane_curve_[lane], now, xs + fx - base_[lane], vs + fv, 1e-4f, 0.001f);
      }
    } else {
      primary_[lane] = std::move(fresh);
    }
    return;
  }
  drop_extras(lane);
  base_[lane] = target;
  primary_[lane] = layer::Layer::start_curve(curve, now, x - target, carry ? velocity : v, eps, veps);
}

bool AnimationStore::sample_exact(std::uint32_t index, std::uint32_t generation, std::span<float> values,
                                  std::span<float> velocities) const {
  if (!live({index, generation})) return false;
  const double t = track_time(index);
  const std::uint32_t first = first_lane_[index];
  for (std::uint32_t k = 0; k < lane_count_[index]; ++k) {
    const auto [x, v] = sample_lane(first + k, t);
    values[k] = x;
    velocities[k] = v;
  }
  return true;
}

}  // namespace dovu_diradi::store
