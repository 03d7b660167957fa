#pragma once
// Selection ends that survive their row of a virtual list being unmounted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace veda::runtime::selection::selectable::virtual_selection {

struct VirtualEnd {
  std::string list;   // key path of the virtual list
  std::string row;    // the row's key
  std::string inner;  // the text element's path below the row; empty when the row holds the text
  std::size_t row_index = 0;  // when the end was taken
  std::size_t index = 0;      // byte index in the element's shown text
  bool operator==(const VirtualEnd&) const = default;
};

// A resolved end: a mounted node, a pinned text of an unmounted row, or none.
struct SelectionEnd {
  struct Mounted {
    std::size_t node = 0;
    bool operator==(const Mounted&) const = default;
  };
  struct Virtual {
    std::string list;      // the list's key path in the runtime's virtual-list table
    std::size_t text = 0;  // in that list's pinned texts
    bool operator==(const Virtual&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<Mounted, Virtual, None> v{None{}};
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const SelectionEnd&) const = default;
};

// The rows of one list that lie between two ends, inclusive.
struct CrossRow {
  std::string list;
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const CrossRow&) const = default;
};

// The full element path of an end: the row's node path, then the path below it.
std::string full_path(const VirtualEnd& end);

}  // namespace veda::runtime::selection::selectable::virtual_selection
