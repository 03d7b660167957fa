#include <axtree/tree.hpp>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace axtree {

Affine Affine::after(const Affine& inner) const {
  const auto& a = m;
  const auto& b = inner.m;
  return Affine{{a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
                 a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]}};
}

const char* action_name(Action action) {
  static constexpr const char* NAMES[ACTION_COUNT] = {
      "click",      "focus",       "expand",      "collapse",     "increment",         "decrement",
      "replace_selected_text",     "set_text_selection",          "set_value",         "scroll_up",
      "scroll_down", "scroll_left", "scroll_right", "set_scroll_offset", "scroll_into_view", "show_context_menu",
  };
  const auto i = static_cast<std::size_t>(action);
  return i < ACTION_COUNT ? NAMES[i] : "unknown";
}

bool Tree::init(const TreeUpdate& update) {
  nodes_.clear();
  root_ = focus_ = 0;
  if (!update.tree) return false;
  bool has_root = false;
  for (const auto& [id, node] : update.nodes) has_root = has_root || id == update.tree->root;
  if (!has_root) return false;
  apply(update);
  return true;
}

Changes Tree::apply(const TreeUpdate& update) {
  Changes changes;
  if (update.tree) {
    description_ = *update.tree;
    root_ = update.tree->root;
  }
  // (child, parent that listed it before): gone unless some new record lists it again.
  std::vector<std::pair<NodeId, NodeId>> dropped;
  std::vector<NodeId> replaced;
  for (const auto& [id, node] : update.nodes) {
    if (id == 0) continue;
    auto& entry = nodes_[id];
    if (entry.described && entry.node == node) continue;
    (entry.described ? changes.updated : changes.added).push_back(id);
    if (entry.described)
      for (NodeId child : entry.node.children) dropped.emplace_back(child, id);
    entry.node = node;
    entry.described = true;
    replaced.push_back(id);
  }
  std::unordered_set<NodeId, NodeIdHash> listed;
  std::vector<std::pair<NodeId, NodeId>> linked;  // (child, its parent before this update)
  for (NodeId id : replaced)
    for (NodeId child : nodes_[id].node.children) {
      // The root has no parent, and a node is not its own child.
      if (child == 0 || child == id || child == root_) continue;
      auto& parent = nodes_[child].parent;
      if (listed.insert(child).second) linked.emplace_back(child, parent);
      parent = id;
    }
  break_cycles(linked);
  for (const auto& [child, parent] : dropped) {
    if (listed.contains(child)) continue;
    const auto it = nodes_.find(child);
    if (it != nodes_.end() && it->second.parent == parent) remove_subtree(child, changes);
  }
  if (update.focus != focus_) {
    changes.old_focus = focus_;
    focus_ = update.focus;
  }
  return changes;
}

// A bad update can list a node under its own descendant. The tree held no cycle before, so
// every cycle passes through a link this update changed: such a link is refused, and the node goes back
// to its former parent when that one still lists it (else it waits as an orphan, out of the
// root's tree, until an update lists it again). Paths known to end are not walked twice.
void Tree::break_cycles(const std::vector<std::pair<NodeId, NodeId>>& linked) {
  std::unordered_set<NodeId, NodeIdHash> ends;
  std::unordered_set<NodeId, NodeIdHash> path;
  // Whether `target` is among `from` and its ancestors.
  const auto climbs_to = [&](NodeId from, NodeId target) {
    path.clear();
    for (NodeId n = from; n != 0 && n != root_ && !ends.contains(n);) {
      if (n == target) return true;
      // A cycle without `target`: another link's, cut on its own turn.
      if (!path.insert(n).second) return false;
      const auto it = nodes_.find(n);
      if (it == nodes_.end()) break;
      n = it->second.parent;
    }
    ends.insert(path.begin(), path.end());
    return false;
  };
  for (const auto& [child, before] : linked) {
    auto& entry = nodes_[child];
    if (entry.parent == before || !climbs_to(entry.parent, child)) continue;
    const auto old = nodes_.find(before);
    const bool back = old != nodes_.end() && old->second.described &&
                      std::ranges::find(old->second.node.children, child) != old->second.node.children.end() &&
                      !climbs_to(before, child);
    entry.parent = back ? before : 0;
  }
}

void Tree::remove_subtree(NodeId id, Changes& changes) {
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    const auto it = nodes_.find(n);
    if (it == nodes_.end()) continue;
    for (NodeId child : it->second.node.children) {
      const auto c = nodes_.find(child);
      if (c != nodes_.end() && c->second.parent == n) stack.push_back(child);
    }
    nodes_.erase(it);
    changes.removed.push_back(n);
  }
}

const Node* Tree::node(NodeId id) const {
  const auto it = nodes_.find(id);
  return it == nodes_.end() || !it->second.described ? nullptr : &it->second.node;
}

NodeId Tree::parent(NodeId id) const {
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? 0 : it->second.parent;
}

Affine Tree::to_root(NodeId id) const {
  Affine out;
  // Parent links hold no cycle; the bound keeps the walk finite whatever happens to them.
  std::size_t steps = 0;
  for (NodeId n = id; n != 0 && steps++ <= nodes_.size();) {
    const auto it = nodes_.find(n);
    if (it == nodes_.end()) break;
    if (it->second.node.transform) out = it->second.node.transform->after(out);
    if (n == root_) break;
    n = it->second.parent;
  }
  return out;
}

}  // namespace axtree
