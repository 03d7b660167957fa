#pragma once
// Where a producer of video frames meets the framework's drawing. Opaque here: cloning
// shares the surface; its state lives behind one mutex in the media library.
#include <array>
#include <cstdint>
#include <memory>

namespace veda_media::native_surface {

struct State;

class NativeSurface {
 public:
  std::shared_ptr<State> state;
  // The fit style: natural-size flag, horizontal and vertical alignment.
  std::uint8_t natural = 0;
  std::uint8_t align_x = 0;
  std::uint8_t align_y = 0;
};

// One native surface drawn in a frame, in drawing order; the runtime clears the list at each
// frame start.
struct SurfaceDraw {
  std::array<float, 4> rect{};   // x, y, width, height in device pixels
  std::array<float, 4> radii{};  // top left, top right, bottom right, bottom left; < 0 continuous
  std::array<float, 4> clip{};   // x0, y0, x1, y1
  std::array<std::uint32_t, 4> fade{};  // packed edge fades and clip radii
  NativeSurface surface;                // a new reference
  std::array<std::uint8_t, 3> settings{};  // the element's surface setting bytes, unread here
  std::uint32_t position = 0;  // instances before it: composited just before that instance
  float opacity = 1;
  std::uint8_t flag = 0;  // the element's surface flag byte
  bool cover = false;     // the picture covers the box, cropped
};

}  // namespace veda_media::native_surface

namespace veda_media {
using native_surface::NativeSurface;
using native_surface::SurfaceDraw;
}
