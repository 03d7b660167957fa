#pragma once
// The reach of the topmost open modal, and the node-store questions behind Tab order,
// landmarks and the search for a replacement when focus is lost.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veda::runtime::types {
struct Node;
}

namespace veda::runtime::input::focus {

// Present only while a modal is shown: a node is reachable when its mask entry is true.
struct ModalScope {
  std::vector<bool> mask;  // one per node in tree order
  std::size_t root = 0;    // the topmost modal's root node
  bool operator==(const ModalScope&) const = default;
};

using Nodes = std::vector<types::Node>;

// Not hidden and not fully transparent, up to the root.
bool node_visible(const Nodes& nodes, std::size_t index);
// Visible, and laid out with a width and a height.
bool node_shown(const Nodes& nodes, std::size_t index);
// "main", "form", "banner", "search", "navigation", "complementary", and a labelled "region".
bool is_landmark(const Nodes& nodes, std::size_t index);
// The node itself or its nearest ancestor that is a landmark.
std::optional<std::size_t> landmark_of(const Nodes& nodes, std::size_t index);
// By path: inner is outer or lies inside it; an empty outer path holds everything.
bool path_inside(const Nodes& nodes, std::size_t inner, std::size_t outer);

using RescueTest = std::function<std::optional<std::size_t>(std::size_t)>;
// A replacement near the lost node L: each range (start, one past the end), innermost first,
// is searched after L, then before it nearest first, then at its start; each weaker test runs
// only once the stronger one failed in every range. `second` enables the middle test.
std::optional<std::size_t> rescue(bool second, std::size_t lost, std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                  const RescueTest& first, const RescueTest& middle, const RescueTest& last);

}  // namespace veda::runtime::input::focus
