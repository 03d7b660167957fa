#pragma once
// What a workspace move to another display has changed so far, so a failure can put it back.
#include <velloran/geometry.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloran::app::move_workspace {

using geometry::Rect;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

struct MoveRollback {
  std::vector<PhysicalWindowId> parked;                      // displaced windows this move parked
  std::vector<std::pair<PhysicalWindowId, Rect>> moved_floats;  // with their frames before
  std::vector<PhysicalWindowId> revealed;                    // replacement windows brought back
  std::unordered_map<PhysicalWindowId, Rect> revealed_frames;  // their park frames before
  macos::displays::DisplayOutputs outputs;
  Rect source_frame;
  std::optional<WorkspaceId> relayout;  // laid out again on source_frame
};

// The frame moved from one display area to the same offset in another, kept inside it.
Rect translate_frame_to_output(const Rect& frame, const Rect& from, const Rect& to);

}  // namespace velloran::app::move_workspace
