#pragma once
// Mapping an image onto a box: the drawn rectangle and the part of the image shown.
#include <array>
#include <cstdint>

namespace rizo_zozod::place {

enum class FitMode : std::uint8_t { Contain = 0, Cover = 1, Fill = 2 };

struct Box {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

struct Fitted {
  Box rect;
  std::array<float, 4> uv{0, 0, 1, 1};  // left, top, right, bottom of the image shown, 0..1
  bool operator==(const Fitted&) const = default;
};

// Style: bit 0 draws at natural size; the second and third bytes align horizontally and
// vertically (0 start, 1 centre, 2 end). snap pulls the rectangle onto whole pixels (0..1)
// when the box is whole.
Fitted fit_in(FitMode mode, std::uint32_t style, Box box, std::uint32_t image_width, std::uint32_t image_height,
              float snap);

// A picture scaled to fit (or cover) the box, aligned by the style; unscaled pictures land on
// whole pixels.
Box image_rect(Box box, std::uint32_t image_width, std::uint32_t image_height, bool cover, std::uint32_t style);

}  // namespace rizo_zozod::place

namespace rizo_zozod {
using place::fit_in;
}
