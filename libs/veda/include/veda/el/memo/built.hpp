#pragma once
// The memo record of a memoised subtree.
#include <veda/el/el.hpp>
#include <zevo_zovi/rc.hpp>

#include <cstdint>
#include <vector>

namespace veda::memo::built {

// The built children of a memo record, shared between its copies.
struct Shared {
  static constexpr std::uint32_t VIRTUAL_BELOW = 1;   // a virtual list lies in the children
  static constexpr std::uint32_t FOCUSED_INPUT = 2;   // a focused text input lies in them
  static constexpr std::uint32_t DUPLICATE_KEYS = 4;  // the subtree is known to repeat keys

  std::vector<el::El> children;
  std::uint32_t flags = 0;
};

struct Built {
  std::uint64_t tag = 0;
  bool reusable = true;  // allows reuse and capture
  // The build walk may keep the windows of the virtual lists inside without expanding the
  // record; the lists' own tests then decide.
  bool keeps_windows = true;
  el::El root;
  zevo_zovi::Rc<Shared> shared;
};

// The element's rare fields hold a focused text input, its memo record's children are
// marked so, or a descendant has one.
bool has_focused_input(const el::El& element);

}  // namespace veda::memo::built
