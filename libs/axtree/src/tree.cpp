#include <axtree/tree.hpp>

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
  for (NodeId id : replaced)
    for (NodeId child : nodes_[id].node.children) {
      nodes_[child].parent = id;
      listed.insert(child);
    }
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
  for (NodeId n = id; n != 0;) {
    const auto it = nodes_.find(n);
    if (it == nodes_.end()) break;
    if (it->second.node.transform) out = it->second.node.transform->after(out);
    if (n == root_) break;
    n = it->second.parent;
  }
  return out;
}

}  // namespace axtree
