#pragma once
// The paint tracks a commit keeps for every node that survives it: colours, shadows,
// gradient stops and the outline move from what the old node showed to what the new one
// asks for, instead of jumping. Apply calls these per surviving node; paint samples the
// tracks every frame.
#include <veda/runtime/types.hpp>
#include <dovu_diradi/spring.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dovu_diradi::scene {
class Scene;
}
namespace dovu_diradi::value {
struct Rect;
}
namespace veda::el::visual {
struct VisualCold;
}
namespace veda::runtime::motion::tracks {
struct MotionState;
}

namespace veda::runtime::paint::tracks {

// Paint property ids in the scene.
inline constexpr std::uint16_t FILL = 64, BORDER = 65, TEXT = 66, HOVER = 67, PRESS = 68, SHADOW_COLOR = 69,
                               GRADIENT_START = 75, GRADIENT_END = 76, OUTLINE = 77, STOP_COLOR = 80,
                               SHADOW_GEOMETRY = 90;
// Shadows and gradient stops past these counts draw their static values.
inline constexpr std::size_t TRACKED_SHADOWS = 4;
inline constexpr std::size_t TRACKED_STOPS = 8;

// One colour of a surviving node: nothing while it stays the same and is not forced, a track
// from the old colour when it changes, a retarget when a track already runs, a set when
// `instant` (only where a track exists: without one paint reads the node's own colour).
void commit_paint(dovu_diradi::scene::Scene& scene, types::NodeId id, std::uint16_t prop,
                  const std::optional<zevo_zovi::Color>& old, zevo_zovi::Color now, bool instant,
                  dovu_diradi::spring::Spring spring);

// Which colours of an element its live values drive, a byte each.
struct LiveColors {
  enum Which : std::size_t { FILL, TEXT, BORDER, FIRST_SHADOW, GRADIENT_START, GRADIENT_END };
  std::array<std::uint8_t, 6> bound{};

  bool operator[](Which w) const { return bound[w] != 0; }
  bool any() const;
  // The colours `now` binds to a source that already drove the same colour of `old`: those
  // the old node shows as the source last published them.
  static LiveColors carried(const types::Node& old, const types::Node& now);
  // Writes the flagged colours `old` shows into `now`, copying shared records on write.
  void carry(const types::Node& old, types::Node& now) const;
};

// The rare paint of a surviving node: the first four shadows' colours and geometry, the
// linear gradient's ends, the first eight stop colours and the outline colour. Tracks of
// shadows the old node had beyond the new count are freed. `old` is null for a node without
// an old counterpart; colours in `live` are left to the carry.
void commit_cold_paint(dovu_diradi::scene::Scene& scene, const types::Node* old, const el::visual::VisualCold& now,
                       types::NodeId id, LiveColors live, bool instant, dovu_diradi::spring::Spring color_spring,
                       dovu_diradi::spring::Spring geometry_spring);

// The old node of each id of a new tree, for one walk over it. Trees that kept their order
// cost one comparison per node; the first miss builds a table over the whole old list (open
// addressing on the paint word hash, its storage kept across `reset`).
class Finder {
 public:
  std::optional<std::size_t> find(std::span<const types::Node> nodes, types::NodeId id);
  // Ready for another walk; no table until the next miss.
  void reset();
  bool mapped() const { return mapped_; }

 private:
  static constexpr std::size_t EMPTY = static_cast<std::size_t>(-1);
  std::size_t cursor_ = 0;
  bool mapped_ = false;
  std::vector<std::pair<types::NodeId, std::size_t>> table_;  // (id, position); position EMPTY: free
};

// What the walk knows of one new node when it asks whether the node may be passed over.
struct RestingQuery {
  std::span<const types::Node> old_nodes;
  std::span<const types::Node> nodes;  // the new tree
  std::size_t index = 0;               // of the node in `nodes`
  std::optional<std::size_t> old_index;  // Finder::find's answer
  const std::unordered_set<types::NodeId>* visited = nullptr;  // ids the tree wants walked node by node
  // Where the scene frames the node, when not its laid-out box (a row under its list's window).
  const dovu_diradi::value::Rect* frame = nullptr;
  // Non-zero for a parent that moved or slides this commit; none asks nothing.
  float (*parent_test)(const void* context, std::size_t parent) = nullptr;
  const void* context = nullptr;
  // The walk's scene slot cursor: tried first, moved past the node's slot when found.
  std::uint32_t* slot_hint = nullptr;
};

// Starts loading the records unchanged_node_resting compares for this pair.
void prefetch_resting(const types::Node& old, const types::Node& now);

// Whether the node is the old one unchanged and the scene holds it at rest, so that apply
// has nothing to do for it.
bool unchanged_node_resting(const dovu_diradi::scene::Scene& scene, const motion::tracks::MotionState& motion,
                            const RestingQuery& q);

}  // namespace veda::runtime::paint::tracks
