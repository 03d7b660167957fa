// Shared-element flights: matches between trees and launches of captured positions.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>

namespace veda::runtime::motion::flights {

std::pair<Vec2, Vec2> Launched::blend(const dovu_diradi::scene::Scene&) const { return {}; }
Vec2 Launched::carried(const dovu_diradi::scene::Scene&) const { return {}; }
std::vector<LaunchEffect> Launches::step(const LaunchEvent&) { return {}; }
std::pair<Vec2, Vec2> Launches::restart(const dovu_diradi::scene::Scene&, NodeId) { return {}; }
Vec2 Launches::offset_fix(const dovu_diradi::scene::Scene&, NodeId, Vec2, std::uint64_t) { return {}; }
const Launched* Launches::launched(NodeId) const { return nullptr; }

}  // namespace veda::runtime::motion::flights

namespace veda::runtime::motion::tracks {

void MotionState::capture_flights(const std::vector<types::Node>&, const paint::state::PaintState&,
                                  rivi_rodu::TextSystem&, el::tx::Tx&, float, std::array<float, 2>, double) {}

void MotionState::match_elements(const types::TreeState&, const paint::state::PaintState&,
                                 dovu_diradi::scene::Scene&, std::vector<std::string>*,
                                 const std::vector<types::Node>&, const std::vector<SharedCandidate>&,
                                 const el::tx::Tx&, bool, bool) {}

void MotionState::launch_elements(const types::TreeState&, const paint::state::PaintState&,
                                  dovu_diradi::scene::Scene&, const std::vector<types::Node>&, const el::tx::Tx&,
                                  bool, float, bool) {}

void MotionState::landing_flights(const dovu_diradi::scene::Scene&, float, std::vector<NodeId>& landed) const {
  landed.clear();
}

}  // namespace veda::runtime::motion::tracks
