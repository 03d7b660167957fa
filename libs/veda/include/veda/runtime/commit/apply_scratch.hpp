#pragma once
// The scratch vectors apply and the exit logic reuse from commit to commit, and the release
// of what the old nodes hold once apply is done with them.
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/types.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace veda::runtime::commit::apply_scratch {

// Taken out of the commit state by apply and put back with every vector empty and its
// capacity kept, so that a steady commit allocates nothing.
struct ApplyScratch {
  std::vector<std::uint8_t> marks;         // a byte per node: revealed text, entered, moved
  std::vector<std::uint8_t> drew_nothing;  // per old node, empty when not computed
  std::vector<std::uint8_t> unseen;        // per new node, empty when no node is unseen
  std::vector<float> floats;               // row slides and the like
  std::vector<types::NodeId> ids;          // drew-nothing ids, candidates
  std::vector<types::NodeId> old_ids;      // the exits: the id of every old node by old index
  std::vector<types::NodeId> growing_exit_parents;
  std::vector<std::size_t> old_index;  // per new node: the old node with its id, or EMPTY
  std::vector<types::Node> gone;       // removed nodes the scene no longer holds

  // Empties every vector, keeping its capacity.
  void clear();
  bool empty() const;
};

// Releases in place what the old nodes the new tree did not take over hold, texts to the
// pool first; placeholders hold nothing already. The vector keeps its nodes, idle, for the
// next flatten to write its old tree into. Moved `spans` must hold placeholders only.
void idle_old_nodes(std::vector<types::Node>& old_nodes, std::span<const memo_reuse::ReuseSpan> spans);

}  // namespace veda::runtime::commit::apply_scratch
