// Loop tracks: started, retimed and stopped at each commit, written into the scene each frame.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <variant>

namespace veda::runtime::motion::tracks {

void MotionState::sync_loops(const std::vector<types::Node>& nodes, std::size_t count,
                             dovu_diradi::scene::Scene& scene, bool node_clocks, bool declares_loops, bool park,
                             double motion_clock, double wall_clock, float motion_time_scale) {
  catch_loops_up(scene, motion_clock, wall_clock, motion_time_scale);
  if (!declares_loops && loops.empty()) return;
  const auto& store = scene.store();
  count = std::min(count, nodes.size());
  for (std::size_t i = 0; i < count; ++i) {
    const types::Node& n = nodes[i];
    const dovu_diradi::looping::LoopSpec* spec =
        n.cold.present() && n.cold->rare.looping ? n.cold->rare.looping.get() : nullptr;
    const auto found = loops.find(n.id);
    if (spec == nullptr) {
      // A loop that is no longer declared fades out; its track stays until the node leaves.
      if (found != loops.end()) found->second.enabled(false, node_clocks ? store.node_time(n.id) : motion_clock);
      continue;
    }
    const double t = node_clocks ? store.node_time(n.id) : motion_clock;
    dovu_diradi::looping::LoopTrack* track;
    if (found != loops.end()) {
      track = &found->second;
      track->retime(*spec, t);
      track->enabled(true, t);
    } else {
      const double start = t + offset * static_cast<double>(store.node_time_scale(n.id));
      track = &loops.emplace(n.id, dovu_diradi::looping::LoopTrack::make(*spec, start)).first->second;
    }
    if (park && std::holds_alternative<dovu_diradi::sequence::Sequence>(track->spec.kind.v)) track->parked = true;
  }
}

void MotionState::step_loops_into_scene(const std::vector<types::Node>& nodes, std::size_t count,
                                        const types::NodeIndex& index, dovu_diradi::scene::Scene& scene,
                                        bool reduced_motion) {
  count = std::min(count, nodes.size());
  const auto& store = scene.store();
  for (const auto& [id, track] : loops) {
    const auto at = index.get(id);
    if (!at || *at >= count || nodes[*at].id != id) continue;
    const auto fraction = track.offset(reduced_motion, store.node_time(id));
    if (!fraction) continue;
    const types::Node& n = nodes[*at];
    // Loop offsets are fractions of the node's laid-out size.
    const dovu_diradi::value::Vec2 to{fraction->x * n.local[2], fraction->y * n.local[3]};
    if (!scene.slot(id)) continue;
    const auto now = scene.get_vec2(id, dovu_diradi::scene::prop::OFFSET).value_or(dovu_diradi::value::Vec2{});
    if (now == to) continue;
    scene.set(id, dovu_diradi::scene::prop::OFFSET, 0, to);
  }
}

}  // namespace veda::runtime::motion::tracks
