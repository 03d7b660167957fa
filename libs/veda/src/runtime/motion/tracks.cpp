// The commit hooks of the motion state, for trees that fly, match and loop nothing: nothing
// is started, and per-node data of nodes the scene let go is dropped.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace veda::runtime::motion::tracks {

namespace {

// One past the last node of the pre-order subtree at `at`.
std::size_t subtree_end_of(const std::vector<types::Node>& nodes, std::size_t at) {
  std::size_t end = at + 1;
  while (end < nodes.size() && nodes[end].parent && *nodes[end].parent >= at) ++end;
  return end;
}

// The frame the node is drawn with now: its store value, else its resting value.
std::optional<dovu_diradi::value::Rect> frame_of(const dovu_diradi::scene::Scene& scene, NodeId id) {
  if (auto r = scene.get_rect(id, dovu_diradi::scene::prop::FRAME)) return r;
  return scene.rest(id);
}

}  // namespace

void MotionState::landing_holds(const std::vector<types::Node>& new_nodes, const std::vector<types::Node>& old_nodes,
                                const std::vector<bool>& drew, const dovu_diradi::scene::Scene& scene, bool animates,
                                bool reduced_motion, std::vector<std::uint8_t>& holds,
                                std::vector<std::pair<std::size_t, float>>& shifted) {
  using dovu_diradi::scene::Phase;
  holds.clear();
  shifted.clear();
  held.clear();
  if (!animates || reduced_motion || new_nodes.empty()) return;

  // Old positions by id, read only when the drawn flags cover the old tree.
  const bool drawn_known = drew.size() == old_nodes.size();
  std::unordered_map<NodeId, std::size_t, NodeHash> old_at;
  auto drew_in_old_subtree = [&](NodeId id) {
    if (old_at.empty())
      for (std::size_t i = 0; i < old_nodes.size(); ++i)
        if (old_nodes[i].moved == 0) old_at.emplace(old_nodes[i].id, i);
    const auto it = old_at.find(id);
    if (it == old_at.end()) return false;
    const std::size_t end = subtree_end_of(old_nodes, it->second);
    for (std::size_t j = it->second; j < end; ++j)
      if (drew[j]) return true;
    return false;
  };

  for (std::size_t i = 0; i < new_nodes.size(); ++i) {
    const types::Node& n = new_nodes[i];
    if (!n.cold.present() || !n.cold->hold || !scene.slot(n.id)) continue;
    const auto frame = frame_of(scene, n.id);
    if (!frame) continue;
    const auto heading = scene.store().target<dovu_diradi::value::Rect>(n.id, dovu_diradi::scene::prop::FRAME);
    const float target_width = heading ? heading->width : frame->width;
    if (std::abs(target_width - n.local[2]) < 0.5f) continue;

    // Children keep where they are drawn, measured on the first one that was seen.
    const std::size_t end = subtree_end_of(new_nodes, i);
    std::optional<std::size_t> anchor;
    std::optional<std::size_t> first;
    for (std::size_t c = i + 1; c < end; c = subtree_end_of(new_nodes, c)) {
      const auto phase = scene.phase(new_nodes[c].id);
      if (!scene.contains(new_nodes[c].id) || (phase && phase->kind == Phase::Kind::Leaving)) continue;
      if (!first) first = c;
      if (!drawn_known) break;
      if (drew_in_old_subtree(new_nodes[c].id)) {
        anchor = c;
        break;
      }
    }
    if (!anchor) anchor = first;
    float m = 0;
    if (anchor && scene.slot(new_nodes[*anchor].id))
      if (const auto child = frame_of(scene, new_nodes[*anchor].id)) m = child->x - new_nodes[*anchor].local[0];

    if (holds.empty()) holds.assign(new_nodes.size(), 0);
    for (std::size_t j = i; j < end; ++j) {
      holds[j] = 1;
      held.insert(new_nodes[j].id);
    }
    shifted.emplace_back(i, m + (frame->x - n.local[0]));
  }
}

void MotionState::sync_loops(const std::vector<types::Node>&, std::size_t, dovu_diradi::scene::Scene&, bool, bool,
                             bool, double, double, float) {}

void MotionState::prune_detached(const dovu_diradi::scene::Scene& scene, const types::NodeIndex&,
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

void MotionState::step_loops_into_scene(const std::vector<types::Node>&, std::size_t, const types::NodeIndex&,
                                        dovu_diradi::scene::Scene&, bool) {}

void MotionState::commit_reveal(NodeId, std::string_view, bool, bool, bool, bool, bool, bool, float, double) {}

bool MotionState::reveals_active(const dovu_diradi::scene::Scene&) { return false; }

bool MotionState::prune_landed_flights(const dovu_diradi::scene::Scene&) { return false; }

}  // namespace veda::runtime::motion::tracks
