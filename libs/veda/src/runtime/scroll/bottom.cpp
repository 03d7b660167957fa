// The stick-to-bottom slack, the glide toward an end and the at-bottom decision.
#include <veda/runtime/scroll/bottom.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <dovu_diradi/spring.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::scroll {
namespace {

constexpr zevo_zovi::growth::GrowConfig SLACK_TUNING{1000, 0, 1000, 1, 1};
constexpr double SLACK_WAIT = 0.12;
constexpr float SLACK_GONE = 1.0f / 128;

void rest_track(zevo_zovi::growth::GrowTrack& t) {
  t.position = 0;
  t.velocity = 0;
  t.target = 0;
  t.rate = 0;
  t.ramp = 0;
  t.ramp_base = 0;
  t.ramp_slope = 0;
  t.elapsed = 0;
}

}  // namespace

namespace bottom {

void Slack::settle(bool reset, float duration, float bounce, double now, float dt) {
  constexpr double NEVER = -std::numeric_limits<double>::infinity();
  if (reset) {
    active = false;
    since = now;
    track.velocity = 0;
  }
  if (!(track.position > SLACK_GONE)) {
    rest_track(track);
    if (active) {
      active = false;
      since = NEVER;
    }
    return;
  }
  if (!active) {
    // A new slack is first seen now and waits before it settles.
    if (since == NEVER) since = now;
    if (!(now - since >= SLACK_WAIT)) return;
    active = true;
    track.kind = 0;
    track.duration = duration;
    track.bounce = bounce;
    track.velocity = 0;
    track.ramp = 0;
    track.ramp_base = 0;
  }
  namespace growth = zevo_zovi::growth;
  const float c = dt > 0 ? std::min(dt, 1.0f) : 0.0f;
  const std::uint32_t steps = growth::substeps(c);
  const float rest = c - static_cast<float>(steps) * growth::STEP;
  for (std::uint32_t i = 0; i < steps; ++i) track.step_by(SLACK_TUNING, false, growth::STEP, duration, bounce);
  if (rest > 1e-6f) track.step_by(SLACK_TUNING, false, rest, duration, bounce);
  const bool fine = track.min_duration > 0 || track.target == 0;
  const float eps = fine ? 1.0f / 128 : 1.0f / 16;
  const float v_eps = fine ? 0.5f : 1.5f;
  const bool settled =
      std::fabs(track.target - track.position) <= eps && std::fabs(track.velocity) <= v_eps && track.residual() <= 0.01f;
  if (settled) {
    rest_track(track);
    active = false;
  } else {
    active = true;
  }
  since = NEVER;
}

bool glide(ScrollState& s, float dt) {
  auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v);
  if (g == nullptr) return false;
  const double t = g->target ? std::min(*g->target, s.max_y) : s.max_y;
  if (s.offset_y >= s.max_y && t >= s.max_y) {
    s.offset_y = s.max_y;
    s.mode.v = ScrollMode::Resting{};
    return false;
  }
  const auto spring = s.spring ? dovu_diradi::spring::Spring::make(s.spring->first, s.spring->second)
                               : dovu_diradi::spring::Spring::make(0.32f, 0);
  const auto [d, w] = spring.sample(static_cast<float>(s.offset_y - t), g->velocity, 0.0f, dt);
  if (std::fabs(d) >= 0.1f || std::fabs(w) >= 4.0f) {
    s.offset_y = t + static_cast<double>(d);
    g->velocity = w;
    return true;
  }
  s.offset_y = t;
  s.mode.v = ScrollMode::Resting{};
  return false;
}

bool away(const ScrollState& s, float threshold, std::optional<float> tail_height) {
  const auto& heading = s.mode.record.heading;
  const double end = heading ? std::min(*heading, s.max_y) : s.max_y;
  const double distance = end - s.offset_y;
  return distance > std::max(threshold, tail_height.value_or(0.0f));
}

}  // namespace bottom
}  // namespace veda::runtime::scroll
