// The commit hooks of the motion state, for trees that fly, match and loop nothing: nothing
// is held or started, and per-node data of nodes the scene let go is dropped.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>

#include <algorithm>
#include <iterator>

namespace veda::runtime::motion::tracks {

void MotionState::landing_holds(const std::vector<types::Node>&, const std::vector<types::Node>&,
                                const std::vector<bool>&, const dovu_diradi::scene::Scene&, bool, bool,
                                std::vector<std::uint8_t>& holds, std::vector<std::pair<std::size_t, float>>& shifted) {
  holds.clear();
  shifted.clear();
}

void MotionState::match_elements(const std::vector<types::Node>&, const std::vector<types::Node>&,
                                 dovu_diradi::scene::Scene&, const std::vector<SharedCandidate>&, const el::tx::Tx&, bool,
                                 bool) {}

void MotionState::launch_elements(const std::vector<types::Node>&, dovu_diradi::scene::Scene&, const el::tx::Tx&, bool,
                                  float, bool) {}

void MotionState::landing_flights(const dovu_diradi::scene::Scene&, float, std::vector<NodeId>& landed) const {
  landed.clear();
}

void MotionState::sync_loops(const std::vector<types::Node>&, std::size_t, dovu_diradi::scene::Scene&, bool, bool,
                             bool, double, double, float) {}

void MotionState::prune_detached(const dovu_diradi::scene::Scene& scene, const key_index::KeyIndex&,
                                 std::size_t cap) {
  std::erase_if(loops, [&](const auto& entry) { return !scene.contains(entry.first); });
  std::erase_if(landing, [&](const auto& entry) { return !scene.contains(entry.first); });
  // Reveals of departed nodes are kept for a while, newest first, so a node that comes back
  // soon resumes its reveal.
  std::erase_if(detached_reveals, [&](NodeId id) { return scene.contains(id) || !reveals.contains(id); });
  for (const auto& [id, phase] : reveals) {
    (void)phase;
    if (!scene.contains(id) && std::find(detached_reveals.begin(), detached_reveals.end(), id) == detached_reveals.end())
      detached_reveals.insert(detached_reveals.begin(), id);
  }
  if (detached_reveals.size() > cap) {
    for (auto it = detached_reveals.begin() + static_cast<std::ptrdiff_t>(cap); it != detached_reveals.end(); ++it)
      reveals.erase(*it);
    detached_reveals.resize(cap);
  }
}

}  // namespace veda::runtime::motion::tracks
