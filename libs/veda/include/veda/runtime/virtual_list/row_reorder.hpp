#pragma once
// Rows of a growth-stack list that changed order: how far each jumped, so that it can move
// from where it was drawn, and which mounted rows take part in the reorder animation.
#include <cstdint>
#include <span>
#include <unordered_map>

namespace zevo_zovi::growth {
struct GrowTrack;
}
namespace veda::runtime::scroll {
struct NodeIdHash;
}

namespace veda::runtime::virtual_list::row_reorder {

using NodeId = std::uint64_t;
using GrowTracks = std::unordered_map<NodeId, zevo_zovi::growth::GrowTrack, scroll::NodeIdHash>;

// Jumps below this do not show and are not kept.
inline constexpr float LEAST_JUMP = 1.0f / 64;

struct Reorder {
  std::unordered_map<NodeId, float> jumps;  // old offset minus new offset, along the list

  // Recomputes the jumps between two row orders; rows without a growth track, and rows that
  // entered or left, take no part.
  void measure(bool enabled, std::span<const NodeId> old_order, std::span<const NodeId> new_order,
               const GrowTracks& tracks, float gap);
  float jump(NodeId row) const;
  bool operator==(const Reorder&) const = default;
};

// A mounted row the reorder animation moves, or holds still beside a neighbour that moves.
struct LiveRow {
  NodeId node = 0;
  bool moving = false;
  float jump = 0;
  bool reordering = false;
  bool neighbour_moving = false;
  bool operator==(const LiveRow&) const = default;
};

}  // namespace veda::runtime::virtual_list::row_reorder
