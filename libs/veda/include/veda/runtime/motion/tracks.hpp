#pragma once
// The runtime side of motion: what animates across frames outside the scene.
#include <cstdint>
#include <map>

namespace veda::runtime::motion::tracks {

struct MotionState {
  float early_time = 0;   // motion time the frame step already advanced before input
  float scroll_time = 0;  // motion time owed to scroll stepping
  std::uint16_t loop_reasons = 0;
  // Cached layer images by node id, with the scale their pixels were drawn at.
  std::map<std::uint64_t, float> layer_images;
};

}  // namespace veda::runtime::motion::tracks
