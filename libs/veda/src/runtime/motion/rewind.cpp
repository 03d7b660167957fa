#include <veda/runtime/motion/rewind.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>

#include <cmath>
#include <limits>

namespace veda::rewind::tape {

std::int32_t fixed(float value, double unit) {
  // In double, so that 10.005 pt stays above 1000.5 hundredths before rounding.
  const double v = std::round(static_cast<double>(value) * unit);
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

Sample sample_of(const std::array<float, 4>& rect, float opacity) {
  return {fixed(rect[0], 100), fixed(rect[1], 100), fixed(rect[2], 100), fixed(rect[3], 100), fixed(opacity, 1000)};
}

std::optional<std::uint32_t> Tape::track_of(std::uint64_t node) const {
  const auto it = by_node_.find(node);
  if (it == by_node_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Tape::intern(std::uint64_t node, std::string name) {
  if (auto t = track_of(node)) return *t;
  const auto id = static_cast<std::uint32_t>(tracks_.size());
  tracks_.push_back(Track{std::move(name), {}});
  by_node_.emplace(node, id);
  return id;
}

void Tape::record_sample(std::uint32_t track, const Sample& sample) {
  if (track >= tracks_.size()) return;
  auto& frames = tracks_[track].frames;
  if (!frames.empty() && frames.back().second == sample) return;
  frames.emplace_back(frame_time, sample);
}

}  // namespace veda::rewind::tape

namespace veda::runtime::motion::tracks {

void MotionState::record_rewind(const std::vector<types::Node>& nodes, const paint::state::PaintState& paint,
                                std::span<const std::uint8_t> changed, double wall) const {
  if (!rewind) return;
  std::lock_guard lock(rewind->mutex);
  auto& tape = rewind->tape;
  if (tape.paused) return;
  tape.frame_time = wall;
  const std::size_t n = nodes.size();
  if (n == 0 || paint.drawn.size() != n || paint.records.size() != n) return;
  for (std::size_t i = 0; i < n; ++i) {
    const types::Node& node = nodes[i];
    // Elements carry no rewind name of their own yet, so the key names the track.
    if (!node.key) continue;
    if (i < changed.size() && changed[i] == 0) continue;
    const auto& r = paint.drawn[i];
    const auto sample = rewind::tape::sample_of({r.x, r.y, r.width, r.height}, paint.records[i].opacity);
    const auto track = tape.track_of(node.id);
    tape.record_sample(track ? *track : tape.intern(node.id, *node.key), sample);
  }
}

}  // namespace veda::runtime::motion::tracks
