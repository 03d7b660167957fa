#pragma once
// Virtual-list windowing inside one measure: the enclosing scroll viewport as the build walk
// sees it, and one list's window for this pass.
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}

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

// A virtual list met inside a memo record's subtree: its path, its element and its scope.
struct Listed {
  std::string path;
  const el::El* element = nullptr;
  ScrollScope scope;
  bool scoped = false;  // some scroll viewport encloses it
};

// Collects the index-built lists of the subtree at `path`, memo records read through their
// recorded children; false when a memo record inside was built anew or has children of its
// own, or a list builds no rows of its own.
bool windowed_lists(const el::El& e, const std::string& path, const ScrollScope* scope, std::vector<Listed>& out,
                    float available);

}  // namespace veda::runtime::commit::measure
