// The motion state's commit hooks: landing holds, reveals at commit, and pruning of what
// departed nodes left behind.
#include <veda/runtime/motion/tracks.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>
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


void MotionState::prune_detached(const dovu_diradi::scene::Scene& scene, const types::NodeIndex& index,
                                 std::size_t cap) {
  std::erase_if(loops, [&](const auto& entry) { return !scene.contains(entry.first); });

  // Reveals of detached nodes are kept for a while, newest first, so that a node that comes
  // back soon resumes its reveal; the oldest beyond the cap are forgotten.
  if (reveals.empty()) {
    detached_reveals.clear();
  } else {
    const auto attached = [&](NodeId id) { return index.get(id).has_value(); };
    std::erase_if(detached_reveals, [&](NodeId id) { return attached(id) || !reveals.contains(id); });
    std::vector<NodeId> fresh;
    for (const auto& entry : reveals)
      if (!attached(entry.first) &&
          std::find(detached_reveals.begin(), detached_reveals.end(), entry.first) == detached_reveals.end())
        fresh.push_back(entry.first);
    std::sort(fresh.begin(), fresh.end(), std::greater<>());
    detached_reveals.insert(detached_reveals.begin(), fresh.begin(), fresh.end());
    if (detached_reveals.size() > cap) {
      for (auto it = detached_reveals.begin() + static_cast<std::ptrdiff_t>(cap); it != detached_reveals.end(); ++it)
        reveals.erase(*it);
      detached_reveals.resize(cap);
    }
  }

  // Flights live as long as their node is landing.
  std::erase_if(landing, [&](const auto& entry) { return !index.get(entry.first).has_value(); });
  if (!launches.list.empty()) launches.step(flights::events::Retain{landing});
}

void MotionState::commit_reveal(NodeId node, std::string_view text, bool on_node_clock, bool in_scene,
                                bool first_flag, bool second_flag, bool node_flag, bool reduced_motion,
                                float duration, double time) {
  using namespace reveal_phase;
  const bool any_flag = in_scene || first_flag || second_flag || node_flag;
  auto [it, created] = reveals.try_emplace(node, Idle{any_flag ? text.size() : 0});
  RevealPhase& phase = it->second;
  const std::uint64_t processed = std::visit([](const auto& p) { return p.processed; }, phase);
  // A stored offset that no longer fits the text (shorter, or inside a character) cannot
  // continue.
  const bool misfit = processed > text.size() ||
                      (processed < text.size() && (static_cast<unsigned char>(text[processed]) & 0xC0) == 0x80);
  CommitMode mode;
  if (first_flag || (!in_scene && node_flag) || misfit) mode = CommitMode::ShowAll;
  else if (!created) mode = CommitMode::Continue;
  else if (any_flag) mode = CommitMode::StartShown;
  else mode = CommitMode::StartEmpty;

  CommitEvent event;
  event.mode = mode;
  event.even_pacing = reduced_motion;
  event.duration = duration;
  event.time = time;
  event.text = text;
  if (!on_node_clock) event.reveal_wake = reveal_wake;
  for (const RevealEffect& effect : phase.step(event)) reveal_wake = std::max(reveal_wake, effect.wake);
}

bool MotionState::reveals_active(const dovu_diradi::scene::Scene& scene) {
  const auto& store = scene.store();
  bool active = false;
  for (auto& [id, phase] : reveals) {
    phase.step(reveal_phase::TickEvent{store.node_time(id)});
    if (std::holds_alternative<reveal_phase::Active>(phase) && store.node_time_scale(id) > 0) active = true;
  }
  return active;
}

bool MotionState::prune_landed_flights(const dovu_diradi::scene::Scene& scene) {
  using dovu_diradi::scene::Phase;
  const auto& store = scene.store();
  return std::erase_if(landing, [&](const auto& entry) {
           if (store.find(entry.first, dovu_diradi::scene::prop::TRAVEL)) return false;
           const auto phase = scene.phase(entry.first);
           return !(phase && phase->kind == Phase::Kind::Leaving);
         }) > 0;
}

}  // namespace veda::runtime::motion::tracks
