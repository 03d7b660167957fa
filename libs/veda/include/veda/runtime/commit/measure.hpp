#pragma once
// Virtual-list windowing inside one measure: the enclosing scroll viewport as the build walk
// sees it, and one list's window for this pass.
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::commit::measure {

// The nearest scroll viewport above a point of the element tree.
struct ScrollScope {
  std::string path;
  float height_hint = std::numeric_limits<float>::infinity();  // room for the viewport's content
  bool stick_to_end = false;
  bool nested = false;  // a virtual list lies between the viewport and here
};

// One list's windowing result.
struct Window {
  std::vector<std::pair<std::size_t, std::string>> renames;  // child index, new key
  float pad_top = 0;     // the list's own top padding plus the spacer above the window
  float pad_bottom = 0;  // the same below
  bool keys_kept = false;
};

}  // namespace veda::runtime::commit::measure
