#pragma once
// What the status summary and the heads-up-display event need beyond the runtime:
// the preview canvases, the event kinds and bounds, and the small list rules. The runtime
// operations that assemble them (`status`, `hud_for`, ...) are WorkspaceRuntime members.
#include <velloran/app/carried.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::app::hud_event {

using geometry::Rect;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

// What an event shows (`UiHudEvent::kind`).
inline constexpr std::uint8_t SHOWN_WORKSPACE = 0;
inline constexpr std::uint8_t MOVED_WINDOW = 1;
inline constexpr std::uint8_t LAYOUT_AXIS = 2;        // flag: the new root split is vertical
inline constexpr std::uint8_t FULLSCREEN_LAYOUT = 3;  // flag: switched on

// An event stays small whatever the desktop holds.
inline constexpr std::size_t MAX_DISPLAYS = 8;
inline constexpr std::size_t MAX_TILES = 16;
inline constexpr std::size_t MAX_APPS = 8;

// Miniatures are drawn on a fixed canvas, independent of the real display size.
inline constexpr Rect LANDSCAPE_CANVAS{0, 0, 1500, 1100};
inline constexpr Rect PORTRAIT_CANVAS{0, 0, 1100, 1500};

inline constexpr Rect preview_canvas(bool portrait) { return portrait ? PORTRAIT_CANVAS : LANDSCAPE_CANVAS; }
// Taller than wide.
inline constexpr bool is_portrait(const Rect& frame) { return frame.height > frame.width; }

// Position of the display with that UUID in a display order; the order's length when absent.
std::size_t display_rank(std::span<const macos::displays::DisplayOutput* const> order, std::string_view uuid);

// The process ids of the windows, each once, in order of first appearance.
std::vector<std::int32_t> distinct_pids(std::span<const PhysicalWindowId> windows);

// Moves the tile of the slot to the front, keeping the others' order; nothing when absent.
void bring_tile_forward(std::vector<UiHudTile>& tiles, model::SlotId slot);

// The bundle ids of floating windows for a HUD workspace: windows by process id, then window
// number; unknown and repeated ids skipped; at most MAX_APPS.
std::vector<std::string> floating_apps(std::vector<std::pair<PhysicalWindowId, std::optional<std::string>>> windows);

// The `previous` of one display: the origin, when the display shows the event's workspace,
// the origin is another workspace and the origin's display is this one.
std::optional<WorkspaceId> previous_for(std::optional<WorkspaceId> origin, std::optional<WorkspaceId> active,
                                        WorkspaceId event_workspace, std::string_view origin_display_uuid,
                                        std::string_view display_uuid);

}  // namespace velloran::app::hud_event
