#include <veda/runtime/commit/prune.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/core.hpp>
#include <dovu_diradi/scene.hpp>

#include <utility>

namespace veda::runtime::commit::prune {

using types::Node;

Summary summarise(const std::vector<Node>& nodes) {
  Summary out;
  types::TreeSummary& s = out.summary;
  for (const Node& n : nodes) {
    if ((n.el_byte & (1u << 2)) != 0) s.paint_bit2 = 1;
    if ((n.el_byte & (1u << 4)) != 0) s.paint_bit4 = 1;
    if ((n.el_byte & (1u << 5)) != 0) s.paint_bit5 = 1;
    if (n.cold.present()) {
      if (n.cold->picture.present != 0) s.pictures = 1;
      if (n.cold->rare.looping) out.loops = true;
    }
    if (flatten::looks_noted(n)) {
      if ((n.looks & flatten::HandlerLooks::WATCHES_LAYOUT) != 0) s.watchers = 1;
      if ((n.looks & flatten::HandlerLooks::HOVER_DELAY) != 0) s.hover_delays = 1;
    } else if (n.handlers) {
      const auto& h = *n.handlers;
      if (h.on_layout || h.on_screen_rect || h.on_drawn_layout) s.watchers = 1;
      if (h.hover_enter_delay != 0 || h.hover_leave_delay != 0) s.hover_delays = 1;
    }
    if (n.focus && n.focus->spare_value) s.focus_extra = 1;
    // Looks that follow focus ask for an interaction pass on every focus change.
    // An absent box reads as all zero.
    if (n.visual.shared && (n.visual.shared->hover_with_focus || n.visual.shared->hover_share)) s.focus_extra = 1;
    if (n.focus && n.focus->on_key_up) s.key_up = 1;
  }
  return out;
}

namespace {

// The node the list's key names, when its id is known and mounted in `nodes`.
const Node* named_node(const TreeState& tree, const std::vector<Node>& nodes, std::string_view key) {
  const auto id = tree.path_ids.find(key);
  if (id == tree.path_ids.end()) return nullptr;
  const auto at = tree.index.get(id->second);
  if (!at || *at >= nodes.size() || nodes[*at].id != id->second) return nullptr;
  return &nodes[*at];
}

}  // namespace

void drop_lists_turned_plain(VirtualLists& lists, const TreeState& tree, const std::vector<Node>& nodes) {
  std::erase_if(lists, [&](const auto& e) {
    const Node* n = named_node(tree, nodes, e.first);
    return n != nullptr && n->virtual_list == 0;
  });
}

void keep_mounted_lists(VirtualLists& lists, const TreeState& tree) {
  std::erase_if(lists, [&](const auto& e) {
    const Node* n = named_node(tree, tree.nodes, e.first);
    return n == nullptr || n->virtual_list == 0;
  });
}

std::vector<std::string_view> path_chain(std::string_view path) {
  std::vector<std::string_view> out;
  out.push_back(path);
  for (std::size_t cut = path.rfind('/'); cut != std::string_view::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
    out.push_back(path.substr(0, cut));
  }
  return out;
}

}  // namespace veda::runtime::commit::prune

namespace veda::runtime {

bool RuntimeCore::prune_detached_tables(bool prune_paths) {
  // 1. The tree summary.
  commit::prune::Summary s = commit::prune::summarise(tree.nodes);
  if (scroll.pending || !scroll.requests.keeps.empty() || !scroll.requests.reveals.empty()) s.summary.positioned = 1;
  tree.summary = s.summary;
  tree.fade_summary = s.fade;

  auto detached = [this](NodeId id) { return !scene.contains(id); };
  // 2, 3. Paint's per-node tables.
  if (tree.summary.paint_bit4 != 0) std::erase_if(paint.caches, [&](const auto& e) { return detached(e.first); });
  else paint.caches.clear();
  std::erase_if(paint.placements, [&](const auto& e) { return detached(e.first); });
  // 4. The motion state's per-node data.
  motion.prune_detached(scene, tree.index, 64);
  // 5. Scroll states of nodes the scene let go.
  std::erase_if(scroll.states, [&](const auto& e) { return detached(e.first); });
  // 6. Virtual lists whose node is gone or no longer hosts one.
  if (!commit.virtual_lists.empty()) commit::prune::keep_mounted_lists(commit.virtual_lists, tree);
  // 7. Path ids.
  if (prune_paths && tree.path_ids.size() > tree.nodes.size()) prune_path_ids();
  // 8. The modal scope index.
  keyboard.modal = input::focus::ModalScope::build(tree.nodes, *this);
  return s.loops;
}

void RuntimeCore::prune_path_ids() {
  std::erase_if(tree.path_ids, [this](const auto& e) {
    const NodeId id = e.second;
    const auto at = tree.index.get(id);
    const bool mounted = at && *at < tree.nodes.size() && tree.nodes[*at].id == id;
    return !(mounted || scroll.states.contains(id) || motion.grow_tracks.contains(id) || motion.stacks.contains(id) ||
             motion.reveals.contains(id));
  });
}

}  // namespace veda::runtime
