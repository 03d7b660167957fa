#pragma once
// Bold drawn from a regular face: the glyph's fill merged into its stroke, whose width grows
// with the size.
#include <rivi_rodu/raster/mask.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace typeset {
class Face;
}

namespace rivi_rodu::raster::synthetic_bold {

// Pixels: size ÷ 24 up to 9 px, size ÷ 32 from 36 px, linear between.
float stroke_width(float size);

// The emboldened mask and its placement; none for a glyph without outline commands.
std::optional<mask::Mask> mask(const typeset::Face& face, std::span<const std::int16_t> coords, std::uint32_t glyph,
                               std::uint8_t skew, float size, float x_offset, float y_offset);

}  // namespace rivi_rodu::raster::synthetic_bold
