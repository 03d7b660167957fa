#pragma once
// After a tree is installed: the tree summary, and the per-node tables of the runtime cut
// down to what the tree and the motion scene still need.
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/types.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace veda::runtime::commit::prune {

struct Summary {
  types::TreeSummary summary;
  std::uint64_t fade = 0;  // packed edge-fade stops of the last node that declares them
  bool loops = false;      // some node's cold data declares a loop
};

// What one node gives the summary, its facts and the passes after a commit, a bit each; the
// tally (TreeFacts::tally) counts the nodes giving each bit.
namespace share {
inline constexpr std::uint32_t PAINT_BIT2 = 1u << 0, PAINT_BIT4 = 1u << 1, PAINT_BIT5 = 1u << 2, PICTURES = 1u << 3,
                               LOOPS = 1u << 4, WATCHERS = 1u << 5, HOVER_DELAYS = 1u << 6, FOCUS_EXTRA = 1u << 7,
                               KEY_UP = 1u << 8, VISIBILITY = 1u << 9, LIVE_RECTS = 1u << 10,
                               RECTS_WATCHED = 1u << 11, ANY_LOOK = 1u << 12,
                               LISTED = 1u << 13,  // in the facts' index lists: a scroll watch or an end report
                               LIVE = 1u << 14,    // a live binding, text or picture
                               STICKY = 1u << 15,  // sticks to an edge
                               MATCHED = 1u << 16, // a shared element
                               REVEALS = 1u << 17, // a text that reveals itself
                               HOLDS = 1u << 18,   // holds its children where they land
                               MODAL = 1u << 19,   // a modal scope
                               CACHE_LAYER = 1u << 20, STACKED = 1u << 21,  // paint's layer order
                               STICKY_ANY = 1u << 22;  // a sticky record, even one that sticks to no edge
inline constexpr std::size_t BITS = 23;
}  // namespace share
std::uint32_t share_of(const types::Node& n);
bool tallied(const types::TreeFacts& f, std::uint32_t bit);

// One pass over the nodes; `positioned` does not yet count pending scroll requests. With
// `facts`, the same pass takes its handler facts, `any_look` and the tally afresh (their
// stamps are the caller's to set).
Summary summarise(const std::vector<types::Node>& nodes, types::TreeFacts* facts = nullptr);
// The summary as the tally has it, for a tree whose handler lists `facts` still hold.
Summary summary_of_tally(types::TreeFacts& facts);

// Moves a tally over `old_nodes` to `nodes` of the same length, which hold the same nodes at
// the same places but at the indices outside `kept` (runs at their own place, in order):
// those were rebuilt, and each old node there is the one it replaced. False, the tally left
// as it was, when that does not hold, when more than `most` nodes were rebuilt, or when a
// rebuilt node changes what the index lists hold.
bool follow_tally(types::TreeFacts& facts, std::span<const types::Node> old_nodes, std::span<const types::Node> nodes,
                  std::span<const memo_reuse::ReuseSpan> kept, std::size_t most);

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
