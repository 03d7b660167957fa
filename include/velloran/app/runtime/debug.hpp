#pragma once
// The runtime's picture for the control command "debug": what it believes is focused and
// frontmost, what each display shows, the navigation tiles, the floating windows, the
// windows exempt from parking and where each focus direction would go. Its JSON form is a
// control-socket reply, so the keys are the field names in field order.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/navigation/target.hpp>
#include <velloran/spacing.hpp>
#include <velloran/workspace/id.hpp>

#include <base/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velloran::app::runtime::debug {

using geometry::Axis;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;
using navigation::NavigationTile;
using workspace::WorkspaceId;

// The canvas the debug reply draws layout miniatures on.
inline constexpr Rect LAYOUT_CANVAS{0, 0, 1500, 1100};

// One display with the workspace it shows.
struct DebugDisplay {
  std::string id;  // the display's UUID
  std::string name;
  Rect frame;
  WorkspaceId workspace;
  Axis axis = Axis::Horizontal;  // of the root split; horizontal when the root is a single tile
  bool fullscreen_layout = false;
  std::vector<Rect> layout;  // the miniature on LAYOUT_CANVAS
  bool operator==(const DebugDisplay&) const = default;
};

struct DebugFloatingWindow {
  PhysicalWindowId window;
  WorkspaceId workspace;
  std::optional<Rect> parked_original_frame;  // only while the window is parked
  bool operator==(const DebugFloatingWindow&) const = default;
};

// The window each focus direction would go to.
struct DebugTargets {
  std::optional<PhysicalWindowId> left;
  std::optional<PhysicalWindowId> down;
  std::optional<PhysicalWindowId> up;
  std::optional<PhysicalWindowId> right;
  bool operator==(const DebugTargets&) const = default;
};

struct RuntimeDebug {
  std::optional<AppInstanceId> frontmost;
  std::optional<PhysicalWindowId> focused;
  std::vector<WorkspaceId> active_workspaces;
  std::vector<DebugDisplay> displays;
  std::vector<NavigationTile> tiles;
  std::vector<DebugFloatingWindow> floating;
  std::vector<PhysicalWindowId> parking_exempt;  // ascending
  DebugTargets targets;
  bool operator==(const RuntimeDebug&) const = default;
};

// The frame of a window alone on a display: the usable frame, narrowed to the caps and centred.
Rect single_window_frame(const spacing::Spacing& spacing, const Rect& visible_frame);

// Compact JSON forms; an absent value is null.
base::json::Json write_json(const DebugDisplay& v);
base::json::Json write_json(const DebugFloatingWindow& v);
base::json::Json write_json(const DebugTargets& v);
base::json::Json write_json(const RuntimeDebug& v);
// The reply text of the control command "debug".
std::string to_json_text(const RuntimeDebug& v);

}  // namespace velloran::app::runtime::debug
