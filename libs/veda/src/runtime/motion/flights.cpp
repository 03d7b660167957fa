// Shared-element flights: matches between trees and launches of captured positions.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>

namespace veda::runtime::motion::tracks {

void MotionState::match_elements(const std::vector<types::Node>&, const std::vector<types::Node>&,
                                 dovu_diradi::scene::Scene&, const std::vector<SharedCandidate>&, const el::tx::Tx&, bool,
                                 bool) {}

void MotionState::launch_elements(const std::vector<types::Node>&, dovu_diradi::scene::Scene&, const el::tx::Tx&, bool,
                                  float, bool) {}

void MotionState::landing_flights(const dovu_diradi::scene::Scene&, float, std::vector<NodeId>& landed) const {
  landed.clear();
}

}  // namespace veda::runtime::motion::tracks
