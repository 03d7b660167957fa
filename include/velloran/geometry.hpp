#pragma once
// Whole-point geometry on the global plane: origin at the main display's top-left,
// y downward, right and bottom edges exclusive.
#include <base/debug_format.hpp>
#include <base/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace velloran::geometry {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const Rect&) const = default;

  // Right and bottom edges in 64 bits, so they never overflow.
  std::int64_t right() const { return std::int64_t{x} + width; }
  std::int64_t bottom() const { return std::int64_t{y} + height; }
  // The centre, halves truncated toward zero.
  std::int64_t center_x() const { return std::int64_t{x} + width / 2; }
  std::int64_t center_y() const { return std::int64_t{y} + height / 2; }

  // Every field within `tolerance` of the other's.
  bool approximately_equals(const Rect& other, std::int32_t tolerance) const;
  // The other rectangle's centre lies inside this one.
  bool contains_center(const Rect& other) const;
};

// How a split lays out its children: side by side, or stacked.
enum class Axis { Horizontal, Vertical };

// Overlaps a display by more than 1 point across and at least 1 point down.
bool shows_on(const Rect& rect, std::span<const Rect> displays);
// The frame, or, when its centre is on no display, the frame moved the least into the fallback.
Rect onto_displays(const Rect& frame, std::span<const Rect> displays, const Rect& fallback);
// Where a window hidden on `display` is parked: a corner or edge sliver clear of `clear_of`.
Rect parked_frame_clear_of(const Rect& display, std::span<const Rect> bases, std::span<const Rect> clear_of,
                           const Rect& frame);

// Where a window taken out of its tile floats on the display's visible frame: its last
// floating frame when that is known and lies on the display, else its tile shrunk to three
// quarters about the tile's centre, so the neighbours that take the tile's room stay seen.
Rect floating_frame_for(const Rect& tile, const Rect& visible, const std::optional<Rect>& last_floating);

base::json::Json write_json(const Rect& v);
void read_json(const base::json::Json& j, Rect& out);
base::json::Json write_json(const Axis& v);
void read_json(const base::json::Json& j, Axis& out);

}  // namespace velloran::geometry

template <>
struct fmt::formatter<velloran::geometry::Rect> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::geometry::Rect& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::geometry::Axis> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::geometry::Axis& v, fmt::format_context& ctx) const;
};
