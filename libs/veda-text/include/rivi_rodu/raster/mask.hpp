#pragma once
// The one-byte coverage mask renderer every glyph rasterizer draws with: fills with the
// non-zero rule and strokes (miter joins limited at 4, butt caps), placed on whole pixels.
// Paths are typeset outlines in pixels, y up.
#include <typeset/font.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace rivi_rodu::raster::mask {

// Rows from the top down; `top` is the y of the top edge, counted upward.
struct Mask {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Mask&) const = default;
};

// Masks are refused beyond this many pixels a side rather than allocated.
inline constexpr std::uint32_t MAX_SIDE = 16384;

// The fill over the smallest whole-pixel box holding the path. An empty path gives an empty
// mask; a path with non-finite points, or too large, gives none.
std::optional<Mask> fill(const typeset::Outline& path);
// The fill over a given box whose bottom-left pixel corner is (x0, y0); what lies outside
// is cut off.
std::optional<Mask> fill_box(const typeset::Outline& path, std::int32_t x0, std::int32_t y0, std::uint32_t width,
                             std::uint32_t height);
// The stroke of the path with the given width, over its own whole-pixel box.
std::optional<Mask> stroke(const typeset::Outline& path, float width);

}  // namespace rivi_rodu::raster::mask
