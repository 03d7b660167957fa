#pragma once
// The mouse cursor an element declares: fourteen named kinds or an image.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace veda::input::cursor {

enum class Named : std::uint8_t {
  Default, Pointer, Text, Grab, Grabbing, NotAllowed, Move, ColResize, RowResize, Crosshair, Cell, ZoomIn,
  ZoomOut, Hidden
};

struct ImageCursor {
  std::shared_ptr<const std::vector<std::uint8_t>> png;  // shared, not copied
  float hot_x = 0;
  float hot_y = 0;
  bool pixelated = false;
  // Same flag, hot spots equal bit for bit, the same or equal bytes.
  bool operator==(const ImageCursor& other) const;
};

struct Cursor {
  std::variant<Named, ImageCursor> v{Named::Default};
  // The named kinds number 0 to 13; the image is 14.
  std::uint8_t tag() const {
    return v.index() == 0 ? static_cast<std::uint8_t>(std::get<0>(v)) : std::uint8_t{14};
  }
  bool operator==(const Cursor&) const = default;
};

}  // namespace veda::input::cursor
