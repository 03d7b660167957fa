#pragma once
// Soft edges of nested clipped containers: a node keeps one fade per edge.
#include <array>

namespace veda::runtime::paint::soft_edges {

// The length of a packed fade value: the value less the stops tag above it, else its magnitude.
float fade_length(float value);
// Merges a container's fades (edges left, top, right, bottom) into those a node inherits: the
// container's fade and edge replace the inherited ones when they are at least as long, or when
// the container's edge lies beyond the inherited fade's reach.
void inherit_fade(std::array<float, 4>& fades, std::array<float, 4>& edges, const std::array<float, 4>& container_edges,
                  const std::array<float, 4>& container_fades);

}  // namespace veda::runtime::paint::soft_edges
