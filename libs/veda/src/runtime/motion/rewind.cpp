#include <veda/runtime/motion/rewind.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>

namespace veda::runtime::motion::tracks {

void MotionState::record_rewind(const std::vector<types::Node>& nodes, const paint::state::PaintState& paint,
                                std::span<const std::uint8_t> recorded, double wall, float width,
                                float height) const {
  if (!rewind) return;
  std::lock_guard lock(rewind->mutex);
  auto& tape = rewind->tape;
  if (tape.frozen) return;
  tape.begin(wall, width, height);
  const std::size_t n = nodes.size();
  if (n != 0 && paint.drawn.size() == n && paint.records.size() == n) {
    for (std::size_t i = 0; i < n; ++i) {
      const types::Node& node = nodes[i];
      // Elements carry no rewind name of their own yet, so the key names the track.
      if (!node.key) continue;
      if (i < recorded.size() && recorded[i] == 0) continue;
      const auto& r = paint.drawn[i];
      const auto sample = rewind::tape::sample_of({r.x, r.y, r.width, r.height}, paint.records[i].opacity);
      const auto track = tape.track_of(node.id);
      tape.record_sample(track ? *track : tape.intern(node.id, *node.key), sample);
    }
  }
  tape.end();
}

}  // namespace veda::runtime::motion::tracks
