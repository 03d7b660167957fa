#pragma once
// Where sticky elements sit: the shift that holds each against an edge of its scroll area,
// and a node's box as shown after scroll offsets, sticky shifts and anchored placement.
#include <veda/runtime/scroll/tables.hpp>

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace veda::runtime::scroll::sticky {

using States = std::unordered_map<NodeId, ScrollState, NodeIdHash>;
using Box = std::array<float, 4>;  // left, top, right, bottom

// How far node `i`'s own sticky settings move it (horizontal, vertical); 0 for a node that is
// not sticky, has no parent or has no scroll area above it. Top stickies move down
// (positive), bottom ones up.
std::array<float, 2> shift_of(const std::vector<types::Node>& nodes, const States& states, std::size_t i);

// Node `i`'s box after the offsets of its scroll areas, the shifts of its sticky ancestors and
// the placement of an anchored floating ancestor in a viewport of the given size.
Box anchored_target(const std::vector<types::Node>& nodes, const States& states, std::size_t i, float viewport_width,
                    float viewport_height);

}  // namespace veda::runtime::scroll::sticky
