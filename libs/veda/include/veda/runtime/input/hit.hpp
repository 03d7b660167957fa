#pragma once
// The flat lists a paint leaves for input routing: every region through which a painted node
// can be reached, in paint order, so readers walk them from the end and the topmost wins.
#include <dovu_diradi/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veda::runtime::input::hit {

using dovu_diradi::props::NodeId;

// A node and its hit box: left, top, right, bottom in window points (for a node under a
// turn, in the turn's unrotated frame).
struct Hit {
  NodeId node = 0;
  std::array<float, 4> box{};
  bool operator==(const Hit&) const = default;
};

// A rectangle that shows an element's help text. The mark is the number of hit targets that
// existed when the node's records began.
struct HelpHit {
  std::array<float, 4> box{};
  NodeId node = 0;
  std::uint64_t mark = 0;
  std::uint64_t item_tag = 0;  // 0 the whole element, 1 one inline item
  std::uint64_t item = 0;      // the inline item's index when item_tag is 1
  bool operator==(const HelpHit&) const = default;
};

// A node that accepts dropped files.
struct DropZone {
  std::array<float, 4> box{};
  NodeId node = 0;
  std::uint64_t mark = 0;
  bool operator==(const DropZone&) const = default;
};

// A rotated subtree: its clip box in device pixels, and the map of a local point p (points)
// to the window in device pixels: x' = tx + m00·(s·px) + m01·(s·py), y' = ty + m10·(s·px) +
// m11·(s·py), s the scale factor. Turns are pure rotations, so the transpose maps back.
struct TurnHit {
  std::array<float, 4> clip{};
  float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  float tx = 0, ty = 0;
  bool operator==(const TurnHit&) const = default;
};

inline constexpr std::array<float, 4> UNBOUNDED_CLIP{-1'000'000.0f, -1'000'000.0f, 1'000'000.0f, 1'000'000.0f};

// What hit testing needs of a node's clips as the last paint left them.
struct NodeClip {
  std::optional<std::array<float, 4>> screen_clip;  // the clip it gives its content, device pixels
  std::uint32_t turn = 0;                           // 1-based index in `HitState::turns`; 0 none
  std::optional<std::array<float, 4>> unturned;     // inside a turn: its box in the turn's frame, points
  std::array<float, 4> turn_clip = UNBOUNDED_CLIP;  // the content clip it applies in that frame, device pixels
  bool operator==(const NodeClip&) const = default;
};

struct HitState {
  std::vector<Hit> targets;                      // nodes that take pointer input
  std::vector<Hit> gesture_starts;               // where wheel and gesture chains may start
  std::vector<std::array<float, 4>> input_regions;  // window areas that take mouse input
  std::vector<HelpHit> help_targets;
  std::optional<NodeId> default_help;  // the first node in paint order that asks to be it
  std::vector<DropZone> drop_zones;
  std::vector<TurnHit> turns;   // the last paint's rotated subtrees
  std::vector<NodeClip> clips;  // per node in store order; nodes past the end have none
  bool operator==(const HitState&) const = default;
};

// The one box rule of hit testing: left and top edges inside, right and bottom edges outside.
inline bool box_contains(const std::array<float, 4>& box, float x, float y) {
  return box[0] <= x && box[1] <= y && x < box[2] && y < box[3];
}

// Keyboard paging's reach: walking items[hi] down to items[lo], the last item whose distance
// from the anchor stays within the page extent (plus half a point); `boxes` holds each node's
// stored rectangle. None when the first item tried does not fit.
std::optional<std::size_t> page_items(std::span<const std::array<float, 4>> boxes, std::span<const std::size_t> items,
                                      std::size_t lo, std::size_t hi, std::size_t anchor, bool down, float extent);

}  // namespace veda::runtime::input::hit
