#pragma once
// Keyframe sequences.
#include <dovu_diradi/easing.hpp>
#include <zevo_zovi/rc.hpp>

#include <vector>

namespace dovu_diradi::sequence {

// One keyframe: the easing that arrives at it, its time from the start and its pose.
struct Beat {
  easing::Easing easing;
  double time = 0;
  float value = 0;
  float level = 0;
  bool operator==(const Beat&) const = default;
};

struct Sequence {
  zevo_zovi::Rc<std::vector<Beat>> beats;
  double delay = 0;

  // Stops the program unless there are two beats or more, starting at time 0, with
  // increasing finite times and finite poses of non-negative level.
  static Sequence make(std::vector<Beat> beats);
  Sequence with_delay(double seconds) const;
  bool operator==(const Sequence& other) const;
};

}  // namespace dovu_diradi::sequence
