#pragma once
// The consumer's tree: the nodes a provider sent, kept by identifier, with each node's
// parent. Applying an update costs time in its records (and in the nodes it removes): a node
// that no parent lists any more leaves with its whole subtree. Parent links never form a
// cycle: a node listed by two parents belongs to the one listed last, and a listing that
// would make a node its own ancestor is refused. Walks down the tree follow only the
// children a node owns (`owns`), so each node is met once.
#include <axtree/records.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace axtree {

// What an update did, for the adapter's notifications.
struct Changes {
  std::vector<NodeId> added;
  std::vector<NodeId> updated;  // replaced by a different record
  std::vector<NodeId> removed;
  std::optional<NodeId> old_focus;  // set when the focus moved
  bool operator==(const Changes&) const = default;
};

// A node's record and its parent (0 for the root and for orphans awaiting a parent).
struct Entry {
  Node node;
  NodeId parent = 0;
  bool described = false;  // false: only listed as a child so far
};

// Fast spread of identifiers whose high bits carry the information.
struct NodeIdHash {
  std::size_t operator()(NodeId id) const { return static_cast<std::size_t>((id ^ (id >> 29)) * 0x9E3779B97F4A7C15ULL); }
};

class Tree {
 public:
  // The first update: it must carry the description and the root's record. A bad update
  // (no description, no root record) leaves the tree empty and returns false.
  bool init(const TreeUpdate& update);
  // Later updates; a description replaces the root. Returns what changed.
  Changes apply(const TreeUpdate& update);

  bool empty() const { return nodes_.empty(); }
  NodeId root() const { return root_; }
  NodeId focus() const { return focus_; }
  const TreeDescription& description() const { return description_; }
  const Node* node(NodeId id) const;
  NodeId parent(NodeId id) const;
  // Whether `child` hangs under `id` (is its child in the tree, not only in its record).
  bool owns(NodeId id, NodeId child) const { return child != 0 && parent(child) == id; }
  std::size_t size() const { return nodes_.size(); }
  // The node's transform composed with its ancestors' (root last), mapping its bounds to the
  // root's coordinates.
  Affine to_root(NodeId id) const;

 private:
  void remove_subtree(NodeId id, Changes& changes);
  void break_cycles(const std::vector<std::pair<NodeId, NodeId>>& linked);

  std::unordered_map<NodeId, Entry, NodeIdHash> nodes_;
  NodeId root_ = 0;
  NodeId focus_ = 0;
  TreeDescription description_;
};

}  // namespace axtree
