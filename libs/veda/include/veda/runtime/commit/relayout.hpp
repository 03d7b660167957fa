#pragma once
// Re-solving a kept tree for new layout inputs (most often a resized window) without running
// the view, and giving one node its final text layout at its solved width.
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/types.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}

namespace veda::runtime::commit::relayout {

using PathIds = std::unordered_map<std::string, NodeId, veda_layout::hash::FxStr, std::equal_to<>>;

// Whether a committed node can be carried into a re-solve as it is: a room-fitted element, a
// fitted anchor and a picture are resolved from the element tree or a full solve.
bool reusable(const Node& node);

// Whether relayout must clone the node, keeping the old one intact, instead of moving it: an
// editable or secure text, or one laid out paragraph by paragraph.
bool keeps_old(const Node& node);

// Marks the nodes apply must not treat as part of an unchanged run (one byte per new node) and
// writes one span per run carried over at its own index. `list_paths` are the paths of the
// virtual lists; a list not found through the path ids and the index is skipped.
void build_relayout_spans(const std::vector<Node>& old_nodes, const std::vector<Node>& new_nodes,
                          const std::vector<std::string>& list_paths, const PathIds& path_ids,
                          const NodeIndex& index, std::vector<std::uint8_t>& marks,
                          std::vector<memo_reuse::ReuseSpan>& spans);

// Lays out the node's text at `content_width` points, eliding it when it is clamped or
// truncated; a node without text is left alone.
void lay_out_text(rivi_rodu::TextSystem& text, Node& node, float content_width, float scale);

}  // namespace veda::runtime::commit::relayout
