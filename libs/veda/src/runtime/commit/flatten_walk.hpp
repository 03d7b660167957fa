#pragma once
// What the flatten walk shares with the proof of unchanged subtrees (unchanged_subtree.cpp).
#include <veda/runtime/commit/flatten.hpp>

#include <optional>
#include <vector>

namespace veda::runtime::commit::flatten {

struct Walk {
  veda_layout::LayoutStore& store;
  std::vector<types::Node>& nodes;
  FlattenScratch& scratch;
};

// The subtree kept whole, when `e` is proved to rebuild the old nodes at the cursor.
std::optional<Flattened> keep_unchanged(el::El& e, const Incoming& in, Walk& w);

}  // namespace veda::runtime::commit::flatten
