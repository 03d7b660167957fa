#pragma once
// rizo_zozod holds the framework's CPU-side raster images: shareable RGBA8 pixels any thread
// may replace, the atlas that brings them to the GPU, image decoding and placement. It sits
// on zevo_zovi. This header holds the small records its modules share.
#include <cstdint>

namespace rizo_zozod {

// A pixel size.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

}  // namespace rizo_zozod
