#pragma once
// Where a grid's rows, columns and row texts land on the device pixel grid.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veda::runtime::paint::grid {

// Where a row or column line lands: `at` points from the device origin (whose fraction is
// `frac`) on a 1/64 device-pixel grid, then rounded to whole pixels at device scale `s`.
inline float grid_line(float at, float s, float frac) {
  const float q = std::trunc(at * 64 * s) / (64 * s);
  return frac + std::floor(s * q + 0.5f);
}

// Where a row's own text starts in [left, right]: 0 start, 1 centre, 2 end; a right-to-left
// row starts at its right edge. The width is trimmed to 1/64 px, forgiving 0.001 px.
inline float grid_text_x(std::uint8_t align, bool rtl, float left, float right, float laid_width) {
  const float w = std::max(std::trunc((laid_width - 0.001f) * 64), 0.0f) / 64;
  if (align == 1) return left + ((right - left) - w) / 2;
  if ((align == 2) != rtl) return right - w;
  return left;
}

}  // namespace veda::runtime::paint::grid
