#pragma once
// The memo record of a memoised subtree.
#include <veda/el/el.hpp>
#include <zevo_zovi/rc.hpp>

#include <cstdint>
#include <vector>

namespace veda::memo::built {

// The built children of a memo record, shared between its copies.
struct Shared {
  std::vector<el::El> children;
  std::uint32_t flags = 0;
};

struct Built {
  std::uint64_t tag = 0;
  bool reusable = true;  // allows reuse and capture
  el::El root;
  zevo_zovi::Rc<Shared> shared;
};

}  // namespace veda::memo::built
