#pragma once
// Where a dragged tile would land: a display's edge band, a portrait display's top or
// bottom row, a side of another tile, or another workspace. Pure geometry on frames.
#include <velloran/app/carried.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace velloran::app::commands::drag {

using geometry::Rect;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

// Direction codes: 0 left, 1 down, 2 up, 3 right.
inline constexpr std::uint8_t LEFT = 0;
inline constexpr std::uint8_t DOWN = 1;
inline constexpr std::uint8_t UP = 2;
inline constexpr std::uint8_t RIGHT = 3;

// Edge and row bands never grow wider than this.
inline constexpr std::int32_t MAX_BAND = 64;

struct DropTarget {
  // A display's left or right edge band, or a portrait display's top or bottom row.
  struct Edge {
    std::uint8_t side = LEFT;
    bool operator==(const Edge&) const = default;
  };
  // Another tile of the dragged window's workspace; no side away from its edges.
  struct Tile {
    PhysicalWindowId window;
    std::optional<std::uint8_t> side;
    bool operator==(const Tile&) const = default;
  };
  struct Workspace {
    WorkspaceId workspace;
    bool operator==(const Workspace&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Edge, Tile, Workspace, Nothing> value = Nothing{};
  bool operator==(const DropTarget&) const = default;
};

// The left or right edge band of the visible frame `visible` whose usable area is
// `usable`; `extended` widens the zone's height (a portrait display's full frame).
std::optional<std::uint8_t> display_edge_drop(std::int32_t px, std::int32_t py, const Rect& visible,
                                              const Rect& usable, const std::optional<PointerExtent>& extent,
                                              const std::optional<Rect>& extended);
// The top or bottom row of a portrait display; its corners inside the edge bands
// answer left or right.
std::optional<std::uint8_t> display_row_drop(std::int32_t px, std::int32_t py, const Rect& visible,
                                             const Rect& usable, const std::optional<PointerExtent>& extent,
                                             const macos::displays::DisplayOutputs& outputs);
// The tile edge the pointer is near: within a quarter of the tile's extent.
std::optional<std::uint8_t> drop_direction(std::int32_t px, std::int32_t py, const Rect& tile);
// The full frame of the display whose visible frame is `visible`, else `visible`.
Rect full_frame_for(const Rect& visible, const macos::displays::DisplayOutputs& outputs);

}  // namespace velloran::app::commands::drag

template <>
struct fmt::formatter<velloran::app::commands::drag::DropTarget> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::commands::drag::DropTarget& v,
                                       fmt::format_context& ctx) const;
};
