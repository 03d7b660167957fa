#pragma once
// After a tree is installed: the tree summary, and the per-node tables of the runtime cut
// down to what the tree and the motion scene still need.
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/types.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace veda::runtime::commit::prune {

struct Summary {
  types::TreeSummary summary;
  std::uint64_t fade = 0;  // packed edge-fade stops of the last node that declares them
  bool loops = false;      // some node's cold data declares a loop
};

// One pass over the nodes; `positioned` does not yet count pending scroll requests. With
// `facts`, the same pass takes its handler facts and `any_look` afresh (their stamps are the
// caller's to set).
Summary summarise(const std::vector<types::Node>& nodes, types::TreeFacts* facts = nullptr);

// A hover or press look: a hover or press colour, hover that follows focus, a look painted
// from the press amount, or a press scale.
bool interaction_look(const types::Node& n);
// The handler facts: emptied, and one node at index `at` noted.
void clear_handler_facts(types::TreeFacts& f);
void note_handlers(types::TreeFacts& f, const types::Node& n, std::uint32_t at);

// Apply's rule: drops a list's state when its key names a mounted node of `nodes` that no
// longer hosts a virtual list; a key or id not found keeps its state.
void drop_lists_turned_plain(VirtualLists& lists, const TreeState& tree, const std::vector<types::Node>& nodes);
// Pruning's rule: keeps a list's state only while its key names a mounted node that hosts one.
void keep_mounted_lists(VirtualLists& lists, const TreeState& tree);

// A path followed by each shorter prefix that ends just before a "/".
std::vector<std::string_view> path_chain(std::string_view path);

}  // namespace veda::runtime::commit::prune
