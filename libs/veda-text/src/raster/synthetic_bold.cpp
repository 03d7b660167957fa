#include <rivi_rodu/raster/synthetic_bold.hpp>

#include <typeset/font.hpp>

#include <algorithm>
#include <cmath>

namespace rivi_rodu::raster::synthetic_bold {

float stroke_width(float size) {
  const float t = std::clamp((size - 9.0f) / 27.0f, 0.0f, 1.0f);
  return size * (0.0416666679f - t * 0.0104166679f);
}

std::optional<mask::Mask> mask(const typeset::Face& face, std::span<const std::int16_t> coords, std::uint32_t glyph,
                               std::uint8_t skew, float size, float x_offset, float y_offset) {
  if (!face.valid()) return std::nullopt;
  const float px = std::isnan(size) ? 0.0f : std::max(size, 0.0f);
  if (px <= 0) return std::nullopt;  // a zero-size scaler has no outline
  std::optional<typeset::Outline> path = face.outline(glyph, coords, typeset::Hinting::None, px);
  if (!path || path->verbs.empty()) return std::nullopt;
  const float k = skew == 0 ? 0.0f : std::tan(static_cast<float>(skew) * 0.0174532924f);
  for (std::size_t i = 0; i + 1 < path->points.size(); i += 2) {
    float& x = path->points[i];
    float& y = path->points[i + 1];
    x = x + k * y + x_offset;
    y = y - y_offset;
  }
  std::optional<mask::Mask> stroke = mask::stroke(*path, stroke_width(px));
  std::optional<mask::Mask> fill = mask::fill(*path);
  if (!stroke || !fill) return std::nullopt;
  // Fill pixels outside the stroke's box are dropped.
  for (std::uint32_t row = 0; row < fill->height; ++row) {
    const std::int64_t sy = static_cast<std::int64_t>(stroke->top) - (fill->top - static_cast<std::int64_t>(row));
    if (sy < 0 || sy >= stroke->height) continue;
    for (std::uint32_t col = 0; col < fill->width; ++col) {
      const std::int64_t sx = static_cast<std::int64_t>(fill->left) + col - stroke->left;
      if (sx < 0 || sx >= stroke->width) continue;
      std::uint8_t& out = stroke->bytes[static_cast<std::size_t>(sy) * stroke->width + static_cast<std::size_t>(sx)];
      out = std::max(out, fill->bytes[static_cast<std::size_t>(row) * fill->width + col]);
    }
  }
  return stroke;
}

}  // namespace rivi_rodu::raster::synthetic_bold
