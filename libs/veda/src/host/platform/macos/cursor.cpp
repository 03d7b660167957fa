#include <veda/host/platform/macos/cursor.hpp>

#include <fmt/format.h>

namespace veda::platform::macos::cursor {

Kind kind_of(input::cursor::Named named, bool artwork) {
  using N = input::cursor::Named;
  switch (named) {
    case N::Default: return Kind::Arrow;
    case N::Pointer: return Kind::Pointer;
    case N::Text: return Kind::Text;
    case N::Grab: return Kind::Grab;
    case N::Grabbing: return Kind::Grabbing;
    case N::NotAllowed: return Kind::NotAllowed;
    case N::Move: return artwork ? Kind::Move : Kind::Arrow;
    case N::ColResize: return Kind::ResizeLeftRight;
    case N::RowResize: return Kind::ResizeUpDown;
    case N::Crosshair: return Kind::Crosshair;
    case N::Cell: return artwork ? Kind::Cell : Kind::Arrow;
    case N::ZoomIn: return Kind::ZoomIn;
    case N::ZoomOut: return Kind::ZoomOut;
    case N::Hidden: return Kind::Hidden;
  }
  return Kind::Arrow;
}

std::expected<Bitmap, std::string> ns_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y,
                                             float scale) {
  if (width == 0 || height == 0) return std::unexpected(std::string("could not allocate a cursor bitmap"));
  if (!(scale > 0)) return std::unexpected(fmt::format("a cursor image cannot be shown at scale {}", scale));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  Bitmap b;
  b.width = width;
  b.height = height;
  b.pixels.assign(row * height, 0);
  // As many whole rows as the pixels hold.
  const std::size_t rows = std::min<std::size_t>(rgba.size() / row, height);
  for (std::size_t i = 0; i < rows * row; i += 4) {
    const unsigned a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) b.pixels[i + c] = static_cast<std::uint8_t>((a * rgba[i + c] + 127) / 255);
    b.pixels[i + 3] = static_cast<std::uint8_t>(a);
  }
  b.width_pt = width / static_cast<double>(scale);
  b.height_pt = height / static_cast<double>(scale);
  b.hot_x_pt = hot_x / static_cast<double>(scale);
  b.hot_y_pt = hot_y / static_cast<double>(scale);
  return b;
}

}  // namespace veda::platform::macos::cursor
