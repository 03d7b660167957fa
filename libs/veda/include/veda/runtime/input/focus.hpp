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
namespace veda::runtime {
class RuntimeCore;
}
namespace veda::states {
struct States;
}
namespace veda::el::input {
struct InputSpec;
}

namespace veda::runtime::input::focus {

// Present only while a modal is shown: a node is reachable when its mask entry is true.
using Nodes = std::vector<types::Node>;

struct ModalScope {
  std::vector<bool> mask;  // one per node in tree order
  std::size_t root = 0;    // the topmost modal's root node
  bool operator==(const ModalScope&) const = default;

  // The topmost live modal in the scene and every node it reaches: its subtree, the window's
  // caption bar, and elements owned (by anchor key) by a node inside it, wherever mounted.
  static std::optional<ModalScope> build(const Nodes& nodes, const RuntimeCore& core);
};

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

// Tells a text input's live model (reached through the spec's binding into the app state)
// whether it holds focus, and refreshes the spec's snapshot; true when the model changed.
bool sync_input_focus(el::input::InputSpec& spec, states::States states, bool focused);

using RescueTest = std::function<std::optional<std::size_t>(std::size_t)>;
// A replacement near the lost node L: each range (start, one past the end), innermost first,
// is searched after L, then before it nearest first, then at its start; each weaker test runs
// only once the stronger one failed in every range. `second` enables the middle test.
std::optional<std::size_t> rescue(bool second, std::size_t lost, std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                  const RescueTest& first, const RescueTest& middle, const RescueTest& last);

}  // namespace veda::runtime::input::focus
