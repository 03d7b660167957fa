#pragma once
// Where a producer of video frames meets the framework's drawing. Opaque here: cloning
// shares the surface; its state lives behind one mutex in the media library.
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

}  // namespace veda_media::native_surface

namespace veda_media {
using native_surface::NativeSurface;
}
