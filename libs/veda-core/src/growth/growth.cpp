#include <zevo_zovi/growth.hpp>

#include <dovu_diradi/math.hpp>
#include <dovu_diradi/spring.hpp>

#include <cmath>

namespace zevo_zovi::growth {
namespace {

struct Tolerance {
  float position;
  float velocity;
};

Tolerance tolerance(float target, float min_duration) {
  if (target == 0.0f || min_duration > 0.0f) return {0.0078125f, 0.5f};
  return {0.0625f, 1.5f};
}

// Position and velocity of a spring released at (position, velocity) toward `to` after dt.
std::pair<float, float> spring_step(float duration, float bounce, float position, float velocity, float to, float dt) {
  // An unset duration would divide by zero; the shortest valid spring stands in.
  const float d = duration > 0.0f ? duration : 0.0001f;
  return dovu_diradi::spring::Spring{d, bounce}.sample(position, velocity, to, dt);
}

// Takes a spring result unless it reaches or passes `to` in the direction of travel.
void take_clamped(GrowTrack& t, std::pair<float, float> next, float to) {
  const bool up = to >= t.position;
  if ((up && next.first >= to) || (!up && next.first <= to)) {
    t.position = to;
    t.velocity = 0;
  } else {
    t.position = next.first;
    t.velocity = next.second;
  }
}

}  // namespace

std::uint32_t substeps(float dt) {
  const float c = dt > 0.0f ? (dt < 1.0f ? dt : 1.0f) : 0.0f;
  return static_cast<std::uint32_t>(std::floor(c / STEP + 0.0001f));
}

float GrowTrack::residual() const {
  if (ramp == 1) return std::fmax(ramp_base - position, 0.0f);
  if (ramp == 2) return std::fmax(ramp_base + ramp_slope * position, 0.0f);
  return 0;
}

bool GrowTrack::settled_against(float of) const {
  const Tolerance tol = tolerance(of, min_duration);
  return std::fabs(of - position) <= tol.position && std::fabs(velocity) <= tol.velocity && rate <= 0.01f;
}

void GrowTrack::set_kind(bool is_live, bool is_scaled, const GrowKind& k) {
  live = is_live;
  scaled = is_scaled;
  const bool was_chase = kind == 2;
  if (!live && k.tag != 2) {
    kind = k.tag;
  } else {
    if (live && boost == 0) boost = 1;
    holding = 0;
    kind = 2;
  }
  speed_cap = k.speed_cap;
  duration = k.duration;
  bounce = k.bounce;
  limit = k.limit;
  if (was_chase) shrinking = false;
}

void GrowTrack::retarget(float t) {
  if (std::fabs(t - target) <= 0.0001f) return;
  const float r = residual();
  if (settled_against(target)) elapsed = 0;
  if (live) pressure += 2.0f * std::fmax(t - target, 0.0f);
  target = t;
  distance = std::fabs(t - position);
  holding = 0;
  if (kind != 2) {
    shrinking = t < position;
    if (t < position && position > limit) {
      position = std::fmax(limit, t);
      distance = std::fabs(t - position);
    }
    if (t > position && t > limit) {
      holding = 1;
      hold = std::fmax(limit, position);
    }
  }
  const float d = t - position;
  if (r > 1.0f / 64 && std::fabs(d) > 1.0f / 64) {
    ramp = 2;
    ramp_base = t * r / d;
    ramp_slope = -r / d;
  } else {
    ramp = 0;
  }
}

void GrowTrack::step_by(const GrowConfig& config, bool capped, float dt, float step_duration, float step_bounce) {
  const float spring_duration = std::fmax(step_duration, min_duration) * std::fmax(config.duration_scale, 0.05f);
  const float goal = holding != 0 ? hold : target;
  const float diff = goal - position;
  const float gap = std::fabs(diff);
  const Tolerance tol = tolerance(target, min_duration);
  bool moved = false;
  if (holding != 0 && gap < 1.0f) {
    absorbed += residual();
    ramp = 0;
    position = target;
    velocity = 0;
    holding = 0;
  } else if (gap <= tol.position && std::fabs(velocity) <= tol.velocity) {
    position = target;
    velocity = 0;
  } else if (diff > 0.0f && boost != 0) {
    // Boosted chase: stiffens with time and with recent growth.
    boost_time = live ? 0.0f : boost_time + dt;
    const float rho = std::fmin(boost_time / 0.15f, 1.0f);
    const float omega = std::fmin(std::fmax(2.5f + 15.5f * rho, pressure / 4.0f), 40.0f);
    float a = omega * omega * diff - 2.0f * omega * velocity;
    a = a < -6000.0f ? -6000.0f : (a > 6000.0f ? 6000.0f : a);
    float cap = diff > 240.0f ? 960.0f : 690.0f;
    if (capped) cap = std::fmin(cap, 450.0f);
    const float speed = std::fmin(std::fmin(std::fmax(velocity + a * dt, 8.0f * rho), cap), std::sqrt(12000.0f * diff));
    if (speed * dt < diff) {
      position += speed * dt;
      velocity = speed;
    } else {
      position = target;
      velocity = 0;
    }
    moved = true;
  } else if (kind == 2 || live) {
    if (scaled) {
      const float longer = spring_duration * std::fmax(std::sqrt(distance / 300.0f), 1.0f);
      take_clamped(*this, spring_step(longer, step_bounce, position, velocity, target, dt), target);
    } else {
      const float p = spring_step(spring_duration, step_bounce, position, velocity, target, dt).first;
      float cap = gap > 240.0f ? 960.0f : 690.0f;
      if (capped) cap = std::fmin(cap, 450.0f);
      float s = std::fmin(cap, 112.5f * dovu_diradi::math::exp(28.2f * elapsed));
      if (diff > 0.0f && diff < 36.0f && live)
        s = std::fmin(s, (0.085f * diff + 0.65f * std::fmin(0.25f * diff, 1.0f)) * 60.0f * config.catch_up);
      s = std::fmax(s, std::fmin(std::fabs(velocity) - 1800.0f * dt, std::sqrt(3600.0f * gap)));
      s = std::fmin(s, 14.0f * gap + 3.0f);
      float move = p - position;
      const float most = s * dt;
      move = move > most ? most : (move < -most ? -most : move);
      if (diff >= 0.0f && move >= diff) {
        position += diff;
        velocity = 0;
      } else if (diff <= 0.0f && move <= diff) {
        position += diff;
        velocity = 0;
      } else {
        position += move;
        velocity = move / dt;
      }
    }
    moved = true;
  } else {
    take_clamped(*this, spring_step(duration, bounce, position, velocity, goal, dt), goal);
    moved = true;
  }
  if (moved) elapsed += dt;

  const float remaining = target - position;
  if ((kind == 0 || kind == 1) && !live) {
    const float k = kind == 1 ? speed_cap : config.max_rate;
    const float want = std::fabs(remaining) > 0.25f && ramp != 1 ? std::fmin(k, 1.5f * std::fabs(remaining)) : 0.0f;
    rate = want <= rate ? want : std::fmin(want, rate + 600.0f * dt);
  } else {
    const float want =
        remaining > 0.25f ? std::fmin(config.max_rate, std::fmax(config.min_rate, 1.5f * remaining)) : 0.0f;
    if (want > rate)
      rate = std::fmin(want, rate + 300.0f * dt);
    else
      rate = std::fmax(want, rate - config.rate_decay * dt);
  }
  pressure *= dovu_diradi::math::exp(-2.0f * dt);
  if (std::fabs(remaining) <= tol.position && std::fabs(velocity) <= tol.velocity && rate <= 0.01f) {
    if (!((kind == 0 || kind == 1) && shrinking)) ramp = 0;
    if (!live) {
      boost = 0;
      pressure = 0;
    }
  }
}

}  // namespace zevo_zovi::growth
