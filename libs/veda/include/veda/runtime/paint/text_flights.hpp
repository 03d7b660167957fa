#pragma once
// The geometry of a text flight for one frame: where its box lands on the pixel grid, how the
// old and new glyphs fade, and the clip both are drawn in. Boxes are x, y, width, height;
// clips two corners.
#include <algorithm>
#include <array>
#include <cmath>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::paint::text_flights {

using Box = std::array<float, 4>;

// The current box on a 1/64 device-pixel grid; a side within one grid step of the target's
// takes the target's, so a flight ends exactly on its text.
inline Box place_box(Box current, const Box& target, float device_scale) {
  const float s = device_scale * 64;
  for (int a = 2; a < 4; ++a)
    if (std::fabs(current[a] - target[a]) <= 1 / s) current[a] = target[a];
  const float x = std::trunc(current[0] * s) / s, y = std::trunc(current[1] * s) / s;
  return {x, y, std::trunc((current[0] + current[2]) * s) / s - x, std::trunc((current[1] + current[3]) * s) / s - y};
}

struct Fades {
  float out = 0;  // the old glyphs
  float in = 0;   // the new glyphs
};

// `t` is the reduced-motion cross-fade's progress, `p` the flight's.
inline Fades fades(float p, float t, bool reduced, bool same_height) {
  if (reduced) return {1 - t, t};
  if (same_height) return {std::clamp(1 - p / 0.4f, 0.0f, 1.0f), std::clamp(2 * p, 0.0f, 1.0f)};
  return {std::clamp(1 - 4 * p, 0.0f, 1.0f), std::clamp((p - 0.1f) / 0.3f, 0.0f, 1.0f)};
}

// The old text's ink clip carried into the current box, opening toward the viewport as the
// flight goes on. A start box of no width (an empty old text) scales as if 0.01 wide, so the
// clip stays finite.
inline std::array<float, 4> flight_clip(const std::array<float, 4>& source_clip, const Box& start, const Box& current,
                                        float p, float viewport_w, float viewport_h) {
  const float k = current[2] / std::max(start[2], 0.01f);
  const std::array<float, 4> mapped{current[0] + (source_clip[0] - start[0]) * k,
                                    current[1] + (source_clip[1] - start[1]) * k,
                                    current[0] + (source_clip[2] - start[0]) * k,
                                    current[1] + (source_clip[3] - start[1]) * k};
  const std::array<float, 4> view{0, 0, viewport_w, viewport_h};
  std::array<float, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = mapped[i] + (view[i] - mapped[i]) * p;
  return out;
}

// After a paint build: drops flights whose target is gone or leaving, moves the rest one
// frame on, appends their old and new glyphs and removes those that landed. True while a
// flight remains.
bool draw_text_flights(RuntimeCore& core);

}  // namespace veda::runtime::paint::text_flights
