#pragma once
// A tail handoff: a new last row of a list takes over the space of the element below it,
// and the elements around hold where they were drawn while the row grows in.
#include <veda/runtime/virtual_list/row_reorder.hpp>
#include <dovu_diradi/value.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace dovu_diradi::scene {
class Scene;
}
namespace veda::runtime::types {
struct Node;
struct NodeIndex;
struct TreeState;
}  // namespace veda::runtime::types
namespace veda::runtime::scroll {
struct ScrollState;
}

namespace veda::runtime::virtual_list::row_reorder::handoff {

using States = std::unordered_map<NodeId, scroll::ScrollState, scroll::NodeIdHash>;

struct Held {
  NodeId node = 0;
  dovu_diradi::value::Rect frame;  // as laid out when the handoff began
  float dy = 0;                    // drawn less laid out
  float dh = 0;
  bool operator==(const Held&) const = default;
};

struct Resized {
  NodeId node = 0;
  float old_size = 0;  // the height its growth track showed
  float new_size = 0;  // its laid-out height
  bool operator==(const Resized&) const = default;
};

struct Handoff {
  std::vector<Held> held;
  std::vector<Resized> resized;
  NodeId new_row = 0;
  NodeId growing = 0;  // the scroll area that grows
  bool operator==(const Handoff&) const = default;

  // One frame: held nodes and resized rows follow the new row's growth; the handoff ends
  // when that growth is done. True when a handoff was there to place.
  static bool place(std::optional<Handoff>& handoff, GrowTracks& tracks, dovu_diradi::scene::Scene& scene,
                    const std::vector<types::Node>& nodes, const types::NodeIndex& index, States& states);
};

}  // namespace veda::runtime::virtual_list::row_reorder::handoff
