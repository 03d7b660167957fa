#pragma once
// Growth tracks: one animated extent chasing a target that may move every frame, stepped
// 240 times a second. Part of the zevo_zovi_growth target, which steps motion springs.
#include <cstdint>

namespace zevo_zovi::growth {

struct GrowConfig;

// A motion handed to set_kind: tag 0 or 1 spring kinds, 2 chase, with its parameters.
struct GrowKind {
  std::uint32_t tag = 0;
  float speed_cap = 0;
  float duration = 0;
  float bounce = 0;
  float limit = 0;
  bool operator==(const GrowKind&) const = default;
};

// The fixed step: 1/240 s.
inline constexpr float STEP = 0.004166667f;

// The whole 1/240 s steps in dt (clamped to [0, 1] s); callers step the remainder once when
// it exceeds 1e-6 s.
std::uint32_t substeps(float dt);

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
  // 0 none; 1 or 2: a residual falling as the position nears the target. A fold (1) or a
  // catch-up (2) started at commit holds the row's content in place by this residual.
  std::uint32_t ramp = 0;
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
  float jump = 0;  // a pending jump of the content above, taken by the stack's growth step
  bool slide = false;  // keeps anchored on the row follow its growth, scaled by slide_factor
  float slide_factor = 0;
  float damping = 0;          // 0: no damping mark; else the factor a fold under a keep set
  float catch_up_end = -1;    // below 0: none; where a linear catch-up ends
  // The row lay inside its list's window when last retargeted: its laid-out extent counts
  // toward the feather of its growth.
  bool visible = false;

  // Advances one step of dt (at most 1/240 s); duration and bounce shape the chase spring.
  void step_by(const GrowConfig& config, bool capped, float dt, float step_duration, float step_bounce);
  void retarget(float new_target);
  void set_kind(bool live, bool scaled, const GrowKind& kind);
  // The residual of a ramp, never below 0.
  float residual() const;
  // Within the settled tolerance of `of` (position and speed) with the rate at most 0.01.
  bool settled_against(float of) const;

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
