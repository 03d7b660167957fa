#pragma once
// Minimum extents and the searches behind resizing and balancing tiles.
#include <velloran/layout_tree/layout_tree.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::layout_tree::sizing {

// The largest size "resize width|height POINTS" accepts.
inline constexpr std::int32_t MAX_RESIZE_TO = 16384;
// The floor of every tile when fitting to minimum sizes.
inline constexpr std::int32_t REQUIRED_FLOOR = 50;

// One split boundary a requested frame wants to move.
struct ResizeCandidate {
  Path path;
  std::size_t boundary = 0;  // between children `boundary` and `boundary + 1`
  std::int32_t target = 0;
  std::int32_t delta = 0;
  bool operator==(const ResizeCandidate&) const = default;
};

// The enclosing split that sizes a slot's tile.
struct SizingParent {
  Path path;
  std::size_t index = 0;
  std::size_t count = 0;
  bool operator==(const SizingParent&) const = default;
};

// The node's smallest extent along the axis; no map, or a slot missing from it, gives the floor.
std::int32_t minimum_extent(const Node& node, Axis axis, const MinimumSizes* minimums, std::int32_t floor);
// The nearest enclosing split with more than one child (single-child splits passed over).
std::optional<SizingParent> sizing_parent(const Node& node, SlotId slot, const Path& path);
// The deepest split of the axis on the slot's branch with more than one child, and the branch index.
std::optional<std::pair<Path, std::size_t>> nearest_split_on(const Node& node, SlotId slot, Axis axis,
                                                             const Path& path);
// The boundary that moves most when the slot's tile goes from `current` to `requested`.
std::optional<ResizeCandidate> resize_candidate(const Node& node, SlotId slot, const Rect& requested,
                                                const Rect& current, const Rect& node_rect, const Path& path,
                                                Axis axis);

// Like minimum_extent with a floor of 50 points, for fitting.
std::int32_t required_extent(const Node& node, Axis axis, const MinimumSizes& minimums);

// One node of the tree laid flat in pre-order: its required extents along both axes, the
// size of its subtree, its shape, and its weight in its parent.
struct Required {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  std::uint32_t nodes = 1;     // this node and everything below it
  std::uint32_t weight = 1;    // in its parent, 0 for the root; `fit` leaves the fitted weight here
  std::uint32_t children = 0;  // of a split
  Axis axis = Axis::Horizontal;
  bool leaf = false;
  bool auto_axis = false;

  std::int32_t along(Axis a) const { return a == Axis::Horizontal ? horizontal : vertical; }
};

// The buffers of one fit, kept between fits so that a refit allocates nothing per node.
// The tree is read once, by `fill`; the fit and the copy work on the flat table alone, each
// in one pass in table order with a stack of its own rather than recursion, as trees grown
// by halving a tile are about as deep as they have leaves.
struct FitScratch {
  // A split being read, how far into its children, and what they require so far.
  struct Reading {
    const Split* split = nullptr;
    std::uint32_t at = 0;    // the split's table index
    std::uint32_t next = 0;  // its next child
    std::int32_t along = 0;  // the children's requirements summed along its axis, saturated
    std::int32_t across = 0;  // and the largest across it
  };
  // A split being written, and its children still to come.
  struct Writing {
    Split* split = nullptr;
    std::size_t next = 0;
  };

  std::vector<Required> required;  // every node, pre-order
  std::vector<SlotId> slots;       // every leaf's slot, pre-order
  std::vector<Reading> reading;
  std::vector<Writing> writing;
  std::vector<Rect> pending;       // tiles of the nodes the fit has yet to reach, the next one last
  std::vector<std::size_t> at;     // one split's children's table indices
  std::vector<std::uint32_t> run;  // and their weights
  std::vector<Rect> parts;
  std::vector<std::int64_t> current;
  std::vector<std::int64_t> wanted;
  std::vector<std::int64_t> sizes;
  bool moved = false;  // the last fit changed some weight

  // Lays the tree out in `required` with each node's requirement.
  void fill(const Node& node, const MinimumSizes& minimums);
  // Fits the weights in `required`; true when some split needed fitting.
  bool fit(const Rect& rect);
  // The fitted tree: applied in place to the tree laid out, or built from the table.
  void apply(Node& node);
  Node copy();
};
// Rewrites weights below so tiles reach their required extents where the space allows.
bool fit_node(Node& node, const Rect& rect, const MinimumSizes& minimums);

// The size argument of "resize width|height POINTS".
std::expected<std::pair<Axis, std::int32_t>, std::string> parse_resize_to(std::string_view kind,
                                                                          std::string_view value);

}  // namespace velloran::layout_tree::sizing
