#pragma once
// What the last setup arrangement changed: the windows it routes and floats while its
// reconcile cycle runs, and the frames an undo puts back.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <unordered_map>
#include <unordered_set>

namespace velloran::app::arrange {

struct ArrangeState {
  // Unmanaged windows the next reconcile cycle places on the given workspace.
  std::unordered_map<model::PhysicalWindowId, workspace::WorkspaceId> route_targets;
  // Windows that float when the next reconcile cycle adopts them.
  std::unordered_set<model::PhysicalWindowId> float_requests;
  // The frame each observed window had before the arrangement.
  std::unordered_map<model::PhysicalWindowId, geometry::Rect> prior_frames;
  bool operator==(const ArrangeState&) const = default;
};

}  // namespace velloran::app::arrange
