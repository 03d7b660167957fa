#include <veda/runtime/commit/exits.hpp>

#include <veda/el/text_spec.hpp>
#include <zevo_zovi/live.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/visual.hpp>
#include <zevo_zovi/live.hpp>
#include <veda/runtime/commit/relayout.hpp>
#include <zevo_zovi/live.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/transition.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <zevo_zovi/live.hpp>

namespace veda::runtime::commit::apply::exits {

using dovu_diradi::scene::Phase;
using types::Node;
using types::NodeId;

bool conceals(const el::text_spec::TextSpec& spec) { return spec.secure && !spec.secure_shaping; }

namespace {

bool has_flight(std::span<const FlightRecord> flights, NodeId id) {
  return std::any_of(flights.begin(), flights.end(), [id](const FlightRecord& f) { return f.first == id; });
}

bool leaving(const dovu_diradi::scene::Scene& scene, NodeId id) {
  const auto phase = scene.phase(id);
  return phase && phase->kind == Phase::Kind::Leaving;
}

// A leaving node keeps no secret in the clear, follows no live value, and has a layout.
void settle_leaving(Node& node, rivi_rodu::TextSystem* text, float scale) {
  if (node.cold->rare.live.empty() == false) node.cold.deref_mut().rare.live.clear();
  const float width = std::max(node.local[2] - node.padding[0] - node.padding[2], 0.0f);
  if (!node.input && node.text && conceals(*node.text)) {
    node.text.make_mut().conceal();
    node.text_layout.reset();
    node.elision.reset();
  }
  if (!node.text_layout && node.text && text != nullptr) relayout::lay_out_text(*text, node, width, scale);
}

}  // namespace

void retire_removed_nodes(types::NodeIndex& index, dovu_diradi::scene::Scene& scene,
                          std::span<const FlightRecord> flights, rivi_rodu::TextSystem* text,
                          std::vector<Node>& new_nodes, std::vector<Node>& old_nodes, std::size_t new_count,
                          float scale, const el::Tx& tx, bool force_snap, std::span<const std::uint8_t> drew_nothing,
                          std::span<const NodeId> growing_exit_parents, apply_scratch::ApplyScratch& scratch,
                          std::vector<Node>& gone) {
  std::vector<NodeId>& old_ids = scratch.old_ids;
  old_ids.clear();
  old_ids.reserve(old_nodes.size());
  for (const Node& n : old_nodes) old_ids.push_back(n.id);

  const bool reset = tx.commit_mode >= 3;
  auto mounted = [&](NodeId id) -> std::optional<std::size_t> {
    const auto at = index.get(id);
    if (at && *at < new_count) return at;
    return std::nullopt;
  };

  for (std::size_t i = 0; i < old_nodes.size(); ++i) {
    Node& node = old_nodes[i];
    // A placeholder stands for a node that moved into the new tree: its id belongs to the
    // live node, so it must neither exit, nor be pruned, nor be entered in the index.
    if (node.moved != 0) continue;
    if (index.get(node.id)) continue;  // the element lives on
    if (!scene.contains(node.id)) {
      gone.push_back(std::move(node));
      continue;
    }

    const std::optional<NodeId> parent_id =
        node.parent ? std::optional<NodeId>(old_ids.at(*node.parent)) : std::nullopt;
    const std::optional<std::size_t> parent_at = parent_id ? mounted(*parent_id) : std::nullopt;
    if (parent_id && !parent_at) {
      // Removed together with its parent: it follows the parent's exit, unless it flies.
      if (!reset && has_flight(flights, node.id)) scene.remove(node.id);
    } else {
      bool vanish = force_snap;
      bool held = false;
      const Node* parent = parent_at ? &new_nodes.at(*parent_at) : nullptr;
      if (parent != nullptr) {
        if (parent->still != 0 && (node.still != 0 || node.still_barrier == 0)) vanish = true;
        held = std::find(growing_exit_parents.begin(), growing_exit_parents.end(), parent->id) !=
               growing_exit_parents.end();
      }
      const bool drew_none = i < drew_nothing.size() && drew_nothing[i] != 0;
      if (reset || ((tx.skip_presence || vanish) && !held && !leaving(scene, node.id)) || drew_none) {
        scene.unmount(node.id);
        continue;
      }
      if (parent != nullptr && parent->visual.cold.present() && parent->visual.cold->child_exit)
        scene.set_transition(node.id, *parent->visual.cold->child_exit);
      scene.remove(node.id);
    }

    // Kept while it leaves: re-linked to where its parent is now, at the tail.
    node.parent.reset();
    if (parent_id)
      if (const auto at = index.get(*parent_id); at && *at < new_nodes.size()) node.parent = *at;
    settle_leaving(node, text, scale);
    index.insert(node.id, new_nodes.size());
    new_nodes.push_back(std::move(node));
  }
  old_nodes.clear();
  old_ids.clear();
#ifndef NDEBUG
  check_tree(new_nodes, new_count, index);
#endif
}

void check_tree(const std::vector<Node>& nodes, std::size_t live_count, const types::NodeIndex& index) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (n.parent && *n.parent >= i) base::panic("a node precedes its parent");
    if (n.parent && i < live_count && *n.parent >= live_count) base::panic("a live node hangs under a leaving node");
    if (n.id != 0 && index.get(n.id) != i) base::panic("the node index is stale");
  }
}

}  // namespace veda::runtime::commit::apply::exits
