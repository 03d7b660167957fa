#pragma once
// The flat lists a paint leaves for input routing: every region through which a painted node
// can be reached, in paint order, so readers walk them from the end and the topmost wins.
#include <dovu_diradi/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veda::runtime::input::hit {

using dovu_diradi::props::NodeId;

// A node and its hit box: left, top, right, bottom in window points (for a node under a
// turn, in the turn's unrotated frame).
struct Hit {
  NodeId node = 0;
  std::array<float, 4> box{};
  bool operator==(const Hit&) const = default;
};

// A rectangle that shows an element's help text. The mark is the number of hit targets that
// existed when the node's records began.
struct HelpHit {
  std::array<float, 4> box{};
  NodeId node = 0;
  std::uint64_t mark = 0;
  std::uint64_t item_tag = 0;  // 0 the whole element, 1 one inline item
  std::uint64_t item = 0;      // the inline item's index when item_tag is 1
  bool operator==(const HelpHit&) const = default;
};

// A node that accepts dropped files.
struct DropZone {
  std::array<float, 4> box{};
  NodeId node = 0;
  std::uint64_t mark = 0;
  bool operator==(const DropZone&) const = default;
};

struct HitState {
  std::vector<Hit> targets;                      // nodes that take pointer input
  std::vector<Hit> gesture_starts;               // where wheel and gesture chains may start
  std::vector<std::array<float, 4>> input_regions;  // window areas that take mouse input
  std::vector<HelpHit> help_targets;
  std::optional<NodeId> default_help;  // the first node in paint order that asks to be it
  std::vector<DropZone> drop_zones;
  bool operator==(const HitState&) const = default;
};

// The one box rule of hit testing: left and top edges inside, right and bottom edges outside.
inline bool box_contains(const std::array<float, 4>& box, float x, float y) {
  return box[0] <= x && box[1] <= y && x < box[2] && y < box[3];
}

// Keyboard paging's reach: walking items[hi] down to items[lo], the last item whose distance
// from the anchor stays within the page extent (plus half a point); `boxes` holds each node's
// stored rectangle. None when the first item tried does not fit.
std::optional<std::size_t> page_items(std::span<const std::array<float, 4>> boxes, std::span<const std::size_t> items,
                                      std::size_t lo, std::size_t hi, std::size_t anchor, bool down, float extent);

}  // namespace veda::runtime::input::hit
