#pragma once
// Removed nodes: which keep drawing at the tree's tail while the scene plays their exit, how
// they are re-linked into the new tree, and which are dropped.
#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace dovu_diradi::scene {
class Scene;
}
namespace veda::el::tx {
class Tx;
}
namespace veda::el {
using tx::Tx;
}
namespace veda::el::text_spec {
struct TextSpec;
}

namespace veda::runtime::commit::apply::exits {

// A flight record of the motion state: the node and its rectangle.
using FlightRecord = std::pair<types::NodeId, dovu_diradi::value::Rect>;

// Whether a text spec shows concealed content: a secure text not shaped in the clear.
bool conceals(const el::text_spec::TextSpec& spec);

// Drains `old_nodes`: copies whose element lives on are dropped, removed nodes the scene no
// longer holds go to `gone`, and those still leaving are re-linked and appended to
// `new_nodes` (entered in `index` at their new place). `drew_nothing` is per old node and
// may be empty. `text` may be null, in which case leaving texts keep their layouts.
void retire_removed_nodes(types::NodeIndex& index, dovu_diradi::scene::Scene& scene,
                          std::span<const FlightRecord> flights, rivi_rodu::TextSystem* text,
                          std::vector<types::Node>& new_nodes, std::vector<types::Node>& old_nodes,
                          std::size_t new_count, float scale, const el::Tx& tx, bool force_snap,
                          std::span<const std::uint8_t> drew_nothing,
                          std::span<const types::NodeId> growing_exit_parents,
                          apply_scratch::ApplyScratch& scratch, std::vector<types::Node>& gone);

// Debug builds: stops the program unless every parent precedes its child, leaving nodes
// (from `live_count` on) only point at earlier nodes, and `index` maps every id to its place.
void check_tree(const std::vector<types::Node>& nodes, std::size_t live_count, const types::NodeIndex& index);

}  // namespace veda::runtime::commit::apply::exits
