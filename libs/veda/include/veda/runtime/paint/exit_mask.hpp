#pragma once
// Which nodes lie in an exiting subtree, one flag per node, stamped with the store generation
// and node count it was built for. Declared here; painting builds it.
#include <cstdint>
#include <vector>

namespace veda::runtime::paint::exit_mask {

struct Mask {
  std::vector<std::uint8_t> flags;
  std::uint64_t generation = 0;
  std::uint64_t count = 0;
};

}  // namespace veda::runtime::paint::exit_mask
