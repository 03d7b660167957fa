// Reorder jumps of growth-stack rows, the rows the reorder animation keeps live, and the
// frame-by-frame placing of a tail handoff.
#include <veda/runtime/virtual_list/handoff.hpp>
#include <veda/runtime/virtual_list/row_reorder.hpp>

#include <veda/el/virtual_list.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <dovu_diradi/scene.hpp>
#include <zevo_zovi/growth.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veda::runtime::virtual_list::row_reorder {

void Reorder::measure(bool enabled, std::span<const NodeId> old_order, std::span<const NodeId> new_order,
                      const GrowTracks& tracks, float gap) {
  jumps.clear();
  if (!enabled || std::equal(old_order.begin(), old_order.end(), new_order.begin(), new_order.end())) return;
  // Rows with a track in both orders, in new order, with their old positions.
  std::unordered_map<NodeId, std::size_t> old_at;
  for (std::size_t i = 0; i < old_order.size(); ++i)
    if (tracks.contains(old_order[i])) old_at.emplace(old_order[i], i);
  std::vector<std::pair<NodeId, std::size_t>> kept;
  for (const NodeId row : new_order)
    if (const auto it = old_at.find(row); it != old_at.end()) kept.emplace_back(row, it->second);
  const auto by_old = [](const auto& a, const auto& b) { return a.second < b.second; };
  const auto out_of_order = [](const auto& a, const auto& b) { return b.second <= a.second; };
  if (std::adjacent_find(kept.begin(), kept.end(), out_of_order) == kept.end()) return;
  const auto extent = [&](NodeId row) { return tracks.at(row).position; };
  std::vector<std::pair<NodeId, std::size_t>> old_sorted = kept;
  std::sort(old_sorted.begin(), old_sorted.end(), by_old);
  std::unordered_map<NodeId, float> old_offset;
  float sum = 0;
  for (const auto& [row, at] : old_sorted) {
    old_offset[row] = sum;
    sum += gap + extent(row);
  }
  sum = 0;
  for (const auto& [row, at] : kept) {
    const float jump = old_offset[row] - sum;
    if (std::fabs(jump) > LEAST_JUMP) jumps[row] = jump;
    sum += gap + extent(row);
  }
}

float Reorder::jump(NodeId row) const {
  const auto it = jumps.find(row);
  return it == jumps.end() ? 0.0f : it->second;
}

namespace handoff {

bool Handoff::place(std::optional<Handoff>& handoff, GrowTracks& tracks, dovu_diradi::scene::Scene& scene,
                    const std::vector<types::Node>& nodes, const types::NodeIndex& index, States& states) {
  if (!handoff) return false;
  // 1. How much of the new row's growth is still to come.
  float remaining = 0, rate = 0;
  if (const auto it = tracks.find(handoff->new_row); it != tracks.end() && it->second.target > 0) {
    remaining = std::clamp(1.0f - it->second.position / it->second.target, 0.0f, 1.0f);
    rate = it->second.velocity / it->second.target;
  }
  // 2. Resized rows grow in step with it.
  for (const Resized& r : handoff->resized) {
    const auto it = tracks.find(r.node);
    if (it == tracks.end() || it->second.target != r.new_size) continue;
    it->second.position = r.new_size + remaining * (r.old_size - r.new_size);
    it->second.velocity = rate * (r.new_size - r.old_size);
  }
  // 3. Stick-to-bottom waits while the area is handed over.
  if (const auto st = states.find(handoff->growing); st != states.end()) st->second.handoff = true;
  // 4. Held nodes whose layout is still the recorded one stay where they were drawn.
  for (const Held& h : handoff->held) {
    const auto at = index.get(h.node);
    if (!at || *at >= nodes.size()) continue;
    const auto& local = nodes[*at].local;
    if (local[1] != h.frame.y || local[3] != h.frame.height) continue;
    const dovu_diradi::value::Rect shown{h.frame.x, h.frame.y + remaining * h.dy, h.frame.width,
                                         h.frame.height + remaining * h.dh};
    scene.set(h.node, dovu_diradi::scene::prop::FRAME, 0, shown);
  }
  // 5.
  if (remaining == 0) handoff.reset();
  return true;
}

}  // namespace handoff
}  // namespace veda::runtime::virtual_list::row_reorder

namespace veda::runtime {

float RuntimeCore::reorder_jump(std::span<const Node> nodes, std::size_t count, std::size_t index) const {
  if (index >= count || index >= nodes.size() || !nodes[index].parent || *nodes[index].parent >= nodes.size())
    return 0;
  const auto it = motion.stacks.find(nodes[*nodes[index].parent].id);
  if (it == motion.stacks.end() || it->second.reorder.jumps.empty()) return 0;
  return it->second.reorder.jump(nodes[index].id);
}

std::optional<std::pair<std::size_t, std::size_t>> RuntimeCore::place_joined_rows(NodeId first, NodeId second) const {
  const auto at = [&](NodeId id) -> std::optional<std::size_t> {
    const auto i = tree.index.get(id);
    return i && *i < tree.nodes.size() && tree.nodes[*i].id == id ? i : std::nullopt;
  };
  const auto a = at(first), b = at(second);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<virtual_list::row_reorder::LiveRow> RuntimeCore::live_row(
    const std::vector<Node>& nodes, std::size_t row, const virtual_list::row_reorder::Reorder& jumps,
    bool reordering, bool neighbour_moving, el::virtual_list::VirtualList& list,
    std::pair<std::size_t, std::size_t> window) const {
  const Node& n = nodes[row];
  const float jump = jumps.jump(n.id);
  bool moving = false;
  if (jump != 0) {
    moving = true;
  } else if (const auto it = motion.grow_tracks.find(n.id); reordering && it != motion.grow_tracks.end()) {
    const auto& g = it->second;
    const bool tight = g.min_duration > 0 || g.target == 0;
    const float eps = tight ? 1.0f / 128 : 1.0f / 16, speed = tight ? 0.5f : 1.5f;
    const bool settled = std::fabs(g.target - g.position) <= eps && std::fabs(g.velocity) <= speed;
    moving = !settled || g.residual() > 0.01f;
    if (!moving && !neighbour_moving) return std::nullopt;
  } else if (!neighbour_moving) {
    return std::nullopt;
  }
  // Only a keyed row of the mounted window that was on screen last frame.
  if (!n.key) return std::nullopt;
  const auto at = list.places.get(*n.key, list.keys);
  if (!at || *at < window.first || *at >= window.second) return std::nullopt;
  if (std::find(list.keep_keys.begin(), list.keep_keys.end(), *n.key) == list.keep_keys.end()) return std::nullopt;
  return virtual_list::row_reorder::LiveRow{n.id, moving, jump, reordering, neighbour_moving};
}

}  // namespace veda::runtime

namespace veda::runtime::types {

std::optional<virtual_list::row_reorder::handoff::Handoff> TreeState::tail_handoff(
    const dovu_diradi::scene::Scene& scene, const virtual_list::row_reorder::GrowTracks& tracks,
    const std::vector<Node>& new_nodes, std::size_t container, std::size_t growing, std::string_view row_key,
    std::string_view tail) const {
  namespace ho = virtual_list::row_reorder::handoff;
  constexpr float TOLERANCE = 1.0f / 64;
  const auto near = [](float a, float b) { return std::fabs(a - b) <= TOLERANCE; };
  // 1.-2. The tail now, and both nodes before.
  std::optional<std::size_t> t;
  for (std::size_t i = 0; i < new_nodes.size() && !t; ++i)
    if (new_nodes[i].named(tail)) t = i;
  if (!t || growing >= new_nodes.size()) return std::nullopt;
  const auto old_of = [&](NodeId id) -> const Node* {
    const auto at = index.get(id);
    return at && *at < nodes.size() && nodes[*at].id == id ? &nodes[*at] : nullptr;
  };
  const Node* old_growing = old_of(new_nodes[growing].id);
  const Node* old_tail = old_of(new_nodes[*t].id);
  if (old_growing == nullptr || old_tail == nullptr) return std::nullopt;
  // 3. The area grew at its bottom by just what the tail lost at its top.
  const auto& g0 = old_growing->rect;
  const auto& g1 = new_nodes[growing].rect;
  const auto& t0 = old_tail->rect;
  const auto& t1 = new_nodes[*t].rect;
  if (!(t1[1] > t0[1]) || !near(g0[3], t0[1]) || !near(g1[3], t1[1]) || !near(t1[3], t0[3])) return std::nullopt;
  if (g0[0] != g1[0] || g0[1] != g1[1] || g0[2] != g1[2]) return std::nullopt;
  // 4. The row mounted just now.
  const auto leaving = [&](NodeId id) {
    const auto phase = scene.phase(id);
    return phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving;
  };
  std::optional<std::size_t> row;
  for (std::size_t i = 0; i < new_nodes.size() && !row; ++i) {
    const Node& n = new_nodes[i];
    if (n.parent == container && n.key == row_key && !leaving(n.id) && !scene.contains(n.id)) row = i;
  }
  if (!row) return std::nullopt;
  // 5. The two chains up from the area and the tail, and the tail's subtree.
  std::vector<bool> chain(new_nodes.size(), false);
  for (const std::size_t from : {growing, *t})
    for (std::optional<std::size_t> k = from; k && !chain[*k]; k = new_nodes[*k].parent) chain[*k] = true;
  std::size_t tail_end = *t + 1;
  while (tail_end < new_nodes.size() && new_nodes[tail_end].parent && *new_nodes[tail_end].parent >= *t) ++tail_end;
  // 6. Held where they are drawn.
  ho::Handoff out;
  for (std::size_t i = 0; i < new_nodes.size(); ++i) {
    const Node& n = new_nodes[i];
    bool take = chain[i];
    if (!take && n.parent == new_nodes[*t].parent && (i < *t || i >= tail_end))
      if (const Node* before = old_of(n.id)) take = before->rect == n.rect;
    if (!take || !scene.contains(n.id)) continue;
    auto drawn = scene.get_rect(n.id, dovu_diradi::scene::prop::FRAME);
    if (!drawn) drawn = scene.rest(n.id);
    if (!drawn) continue;
    const dovu_diradi::value::Rect frame{n.local[0], n.local[1], n.local[2], n.local[3]};
    const float dy = drawn->y - frame.y, dh = drawn->height - frame.height;
    if (dy != 0 || dh != 0) out.held.push_back({n.id, frame, dy, dh});
  }
  // 7. The other growing rows, shown at another height than laid out.
  for (std::size_t i = container + 1; i < new_nodes.size(); ++i) {
    const Node& n = new_nodes[i];
    if (n.parent != container || i == *row) continue;
    const auto it = tracks.find(n.id);
    if (it != tracks.end() && it->second.position != n.local[3]) out.resized.push_back({n.id, it->second.position, n.local[3]});
  }
  out.new_row = new_nodes[*row].id;
  out.growing = new_nodes[growing].id;
  return out;
}

}  // namespace veda::runtime::types
