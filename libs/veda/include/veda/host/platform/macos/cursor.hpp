#pragma once
// The platform cursor an element's cursor becomes: named kinds to system cursors, and image
// cursors to premultiplied bitmaps sized in points.
#include <veda/el/input/cursor.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace veda::platform::macos::cursor {

// The system's cursors, numbered as the cursor record's discriminant numbers them.
enum class Kind : std::uint8_t {
  Arrow = 2,
  Pointer = 3,
  Text = 4,
  Grab = 5,
  Grabbing = 6,
  NotAllowed = 7,
  Move = 8,
  ResizeLeftRight = 9,
  ResizeUpDown = 10,
  Crosshair = 11,
  Cell = 12,
  ZoomIn = 13,
  ZoomOut = 14,
  Hidden = 15,
};

// The system cursor a named kind shows; the built "move" and "cell" cursors need the system's
// artwork, without which the arrow serves.
Kind kind_of(input::cursor::Named named, bool artwork);

// An image cursor as the platform takes it: premultiplied RGBA8 rows, size and hot spot in points.
struct Bitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double width_pt = 0;
  double height_pt = 0;
  double hot_x_pt = 0;
  double hot_y_pt = 0;
};

// From straight RGBA8 pixels at `scale` pixels per point; an error text when it cannot be made.
std::expected<Bitmap, std::string> ns_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y,
                                             float scale);

}  // namespace veda::platform::macos::cursor
