#pragma once
// Growth tracks: one animated extent chasing a target that may move every frame, stepped
// 240 times a second. Part of the zevo_zovi_growth target, which steps motion springs.
#include <cstdint>

namespace zevo_zovi::growth {

// Lengths in points, times in seconds.
struct GrowTrack {
  std::uint32_t holding = 0;  // a hold point is in force
  float hold = 0;
  std::uint32_t boost = 0;  // a boosted chase runs
  float boost_time = 0;
  std::uint32_t kind = 0;  // 0 or 1 spring kinds, 2 chase
  float speed_cap = 0;
  float duration = 0;
  float bounce = 0;
  float limit = 0;
  bool shrinking = false;
  std::uint32_t ramp = 0;  // 0 none; 1 or 2: a residual falling as the position nears the target
  float ramp_base = 0;
  float ramp_slope = 0;
  float position = 0;
  float velocity = 0;
  float target = 0;
  float elapsed = 0;
  float rate = 0;  // smoothed growth rate, for readers
  float min_duration = 0;
  float distance = 0;
  float absorbed = 0;
  float pressure = 0;
  bool live = false;
  bool scaled = false;
  bool operator==(const GrowTrack&) const = default;
};

// The runtime's tuning handed to each step.
struct GrowConfig {
  float max_rate = 0;
  float min_rate = 0;
  float rate_decay = 0;  // points per second squared
  float catch_up = 0;
  float duration_scale = 0;
  bool operator==(const GrowConfig&) const = default;
};

}  // namespace zevo_zovi::growth
