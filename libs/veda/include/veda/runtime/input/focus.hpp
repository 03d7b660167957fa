#pragma once
// The reach of the topmost open modal.
#include <cstddef>
#include <vector>

namespace veda::runtime::input::focus {

// Present only while a modal is shown: a node is reachable when its mask entry is true.
struct ModalScope {
  std::vector<bool> mask;  // one per node in tree order
  std::size_t root = 0;    // the topmost modal's root node
  bool operator==(const ModalScope&) const = default;
};

}  // namespace veda::runtime::input::focus
