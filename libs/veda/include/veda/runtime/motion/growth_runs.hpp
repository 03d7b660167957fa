#pragma once
// Neighbouring rows of a growth stack linked into one motion that fills them in order.
#include <zevo_zovi/growth.hpp>

#include <cstdint>
#include <vector>

namespace veda::runtime::motion::growth_runs {

using NodeId = std::uint64_t;

struct GrowthRun {
  std::vector<NodeId> ids;     // in stack order; empty once the run is dissolved
  std::vector<float> extents;  // per item: its height when fully open
  std::vector<float> targets;  // per item: its target when linked
  zevo_zovi::growth::GrowTrack track;  // the total height of the run
  bool operator==(const GrowthRun&) const = default;
};

}  // namespace veda::runtime::motion::growth_runs
