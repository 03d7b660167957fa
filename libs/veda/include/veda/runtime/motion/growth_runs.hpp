#pragma once
// Neighbouring rows of a growth stack linked into one motion that fills them in order.
#include <zevo_zovi/growth.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace veda::runtime::scroll {
struct NodeIdHash;
}

namespace veda::runtime::motion::growth_runs {

using NodeId = std::uint64_t;
using GrowTracks = std::unordered_map<NodeId, zevo_zovi::growth::GrowTrack, scroll::NodeIdHash>;

struct GrowthRun {
  std::vector<NodeId> ids;     // in stack order; empty once the run is dissolved
  std::vector<float> extents;  // per item: its height when fully open
  std::vector<float> targets;  // per item: its target when linked
  zevo_zovi::growth::GrowTrack track;  // the total height of the run
  bool operator==(const GrowthRun&) const = default;

  // A run over the items' tracks: none when a track is missing or the first one chases.
  static std::optional<GrowthRun> link(std::span<const NodeId> ids, const GrowTracks& tracks);
  // At a later commit: true to keep the run. A run whose items were retargeted or are no
  // longer adjacent in `items` hands its velocity to the partly open items and empties.
  bool commit(std::span<const NodeId> items, GrowTracks& tracks);
  // Steps the run's track and fills the items in order from its value; answers the growth
  // this step (the sum of the items' increases).
  float step(std::uint32_t substeps, const zevo_zovi::growth::GrowConfig& config, GrowTracks& tracks,
             float remainder, float step_duration, float step_bounce);
  // The growth-track settle rule applied to the run's track.
  bool settled() const;
};

// At a commit that animates: keeps or dissolves the stack's runs against its current `items`,
// sends every leaving item toward 0, then links runs of adjacent entering items and of
// adjacent leaving items that share one motion.
void link_growth_runs(std::vector<GrowthRun>& runs, GrowTracks& tracks, std::span<const NodeId> items,
                      std::span<const NodeId> entering, std::span<const NodeId> leaving);

// Steps every run of a stack and drops the settled ones; the ids the runs drove are appended
// to `driven` (they are not stepped on their own this frame). Answers the total growth.
float step_growth_runs(std::vector<GrowthRun>& runs, std::uint32_t substeps,
                       const zevo_zovi::growth::GrowConfig& config, GrowTracks& tracks, float remainder,
                       float step_duration, float step_bounce, std::vector<NodeId>& driven);

// The feather a growing row is painted with: the amount in device pixels, within the half-float
// range, negative when the row grows from its other edge.
float growth_feather(float amount, float scale, bool edge);

}  // namespace veda::runtime::motion::growth_runs
