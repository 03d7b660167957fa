#pragma once
// The runtime side of virtual-list windowing: the offset a list sees through its scroll
// area, and whether its mounted window must move.
#include <utility>

namespace veda::el::virtual_list {
struct VirtualList;
}
namespace veda::runtime::types {
struct TreeState;
}
namespace veda::runtime::scroll {
struct ScrollTables;
}

namespace veda::runtime::virtual_list::window {

// (to_end, offset inside the list) for the list's scroll area; (false, 0) when the area is
// not mounted or has no scroll state yet.
std::pair<bool, float> virtual_window_offset(const types::TreeState& tree, const scroll::ScrollTables& scroll,
                                             el::virtual_list::VirtualList& list);

}  // namespace veda::runtime::virtual_list::window
