#pragma once
// The flat lists a paint leaves for input routing: every region through which a painted node
// can be reached, in paint order, so readers walk them from the end and the topmost wins.
#include <dovu_diradi/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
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

}  // namespace veda::runtime::input::hit
