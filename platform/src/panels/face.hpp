#pragma once
// The simulated system font: a 5 x 7 pixel face scaled to the font size.
#include <array>

namespace platform::panels::face {

// One glyph: seven rows top to bottom, '#' inked.
using Rows = std::array<const char*, 7>;
const Rows& glyph(char32_t cp);

// Metrics in units of the font size.
inline constexpr double UNIT = 1.0 / 11;     // one face pixel
inline constexpr double ADVANCE = 6 * UNIT;  // per character
inline constexpr double BASELINE = 0.3;      // the glyphs' bottom above the line's bottom
inline constexpr double LINE_HEIGHT = 1.25;

}  // namespace platform::panels::face
