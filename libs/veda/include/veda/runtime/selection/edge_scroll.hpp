#pragma once
// Scrolling by itself while a selection is dragged against a scroller's edge.
#include <cstdint>

namespace veda::runtime::selection::selectable::edge_scroll {

// The scroller edge under the pointer.
struct EdgeInfo {
  std::uint64_t scroller = 0;
  double room = 0;  // how far it can still scroll toward the edge
  double offset = 0;
  double max = 0;
  float speed = 0;  // points per second, positive toward the bottom
  bool operator==(const EdgeInfo&) const = default;
};

struct EdgeScroll {
  std::uint32_t phase = 0;  // 0 Idle, 1 Armed, 2 Stepped, 3 Held
  std::uint32_t generation = 0;
  std::uint64_t scroller = 0;
  double last_time = 0;  // while Held: the scroller's max when it was held
  double due = 0;
  std::uint32_t more = 0;  // the last step left room for another
  std::uint32_t next_generation = 0;
  bool moved = false;
  double position = 0;
  std::uint32_t counter = 0;
  bool operator==(const EdgeScroll&) const = default;
};

}  // namespace veda::runtime::selection::selectable::edge_scroll
