#pragma once
// The rewind tape the motion step records into: per named node and frame, its painted
// rectangle and opacity as integers, so that tooling can scrub motion back.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veda::rewind::tape {

// x, y, width, height in hundredths of a point, then opacity in thousandths.
using Sample = std::array<std::int32_t, 5>;

// The value times `unit`, rounded half away from zero and saturated to 32 bits; NaN is 0.
std::int32_t fixed(float value, double unit);
Sample sample_of(const std::array<float, 4>& rect, float opacity);

struct Track {
  std::string name;
  std::vector<std::pair<double, Sample>> frames;  // frame time, sample; only changes kept
};

class Tape {
 public:
  bool paused = false;
  double frame_time = 0;  // wall time of the frame being recorded

  std::optional<std::uint32_t> track_of(std::uint64_t node) const;
  std::uint32_t intern(std::uint64_t node, std::string name);
  // Appends the sample at the current frame time unless it equals the track's last one.
  void record_sample(std::uint32_t track, const Sample& sample);
  const std::vector<Track>& tracks() const { return tracks_; }

 private:
  std::vector<Track> tracks_;
  std::unordered_map<std::uint64_t, std::uint32_t> by_node_;
};

}  // namespace veda::rewind::tape

namespace veda::runtime::motion::tracks {

// Every access holds `mutex` for the whole of one frame's recording.
struct GuardedTape {
  std::mutex mutex;
  rewind::tape::Tape tape;
};

}  // namespace veda::runtime::motion::tracks
