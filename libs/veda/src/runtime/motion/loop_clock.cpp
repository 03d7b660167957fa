// Loop clocks: catching loops up after the motion clock lagged, and node clocks that stay
// continuous when time scales change.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <algorithm>
#include <variant>

namespace veda::runtime::motion::tracks {
namespace {

constexpr double FRAME_LAG = 1.0 / 30.0;

void shift_reveal(reveal_phase::RevealPhase& phase, double delta) {
  if (auto* active = std::get_if<reveal_phase::Active>(&phase))
    for (auto& word : active->words) word.start += delta;
}

}  // namespace

void MotionState::catch_loops_up(dovu_diradi::scene::Scene& scene, double motion_time, double wall, float time_scale) {
  const double e = motion_time + offset;
  if (has_previous)
    lag = std::max(lag + (wall - previous_wall) * static_cast<double>(time_scale) - (e - previous_motion), -FRAME_LAG);
  has_previous = true;
  previous_wall = wall;
  previous_motion = e;
  if (!(lag > FRAME_LAG)) return;
  const double behind = lag;
  lag = 0;
  const auto& store = scene.store();
  for (auto& [id, track] : loops) {
    if (track.parked || track.spec.kind.tag() == 3) continue;
    // The start moves directly: the loop's strength animation stays where it is.
    track.start -= behind * static_cast<double>(store.node_time_scale(id));
  }
}

void MotionState::sync_time_scales(dovu_diradi::scene::Scene& scene, const std::vector<types::Node>& nodes,
                                   std::size_t end, std::vector<float>& scales, bool reset) {
  end = std::min(end, nodes.size());
  auto& store = scene.store();
  for (std::size_t i = scales.size(); i < end; ++i) {
    const types::Node& node = nodes[i];
    float effective = reset ? 1.0f : node.clock_scale;
    if (node.parent && *node.parent < scales.size()) effective *= scales[*node.parent];
    scales.push_back(effective);
    if (reset && !scene.contains(node.id)) continue;
    const double before = store.node_time(node.id);
    store.set_node_time_scale(node.id, effective);
    const double delta = store.node_time(node.id) - before;
    if (delta == 0) continue;
    if (auto r = reveals.find(node.id); r != reveals.end()) shift_reveal(r->second, delta);
    if (auto l = loops.find(node.id); l != loops.end()) l->second.shift(delta);
  }
}

}  // namespace veda::runtime::motion::tracks
