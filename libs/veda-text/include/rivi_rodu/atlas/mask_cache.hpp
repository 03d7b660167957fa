#pragma once
// The per-frame step of the text system's mask side. It caches nothing yet; painting steps
// it once a frame so that frame numbers agree between the mask side and the glyph side.
#include <cstdint>

namespace rivi_rodu::atlas::mask_cache {

struct Masks {
  void mask_cache_frame() { ++frame; }
  std::uint64_t frame = 0;
};

}  // namespace rivi_rodu::atlas::mask_cache
