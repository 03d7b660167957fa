#pragma once
// The face a run is set in, and the fixed-metric face "Fixed": every grapheme cluster
// advances half the font size, a tab twice the size, the ascent is 0.8 and the descent 0.2 of
// the size. Tests and the first layouts rely on these numbers staying exact.
#include <typeset/style.hpp>

#include <cstdint>
#include <string_view>

namespace typeset {

// Which face of which font data a run uses; blob 0 is the fixed face.
struct FontRef {
  std::uint64_t blob_id = 0;
  std::uint32_t index = 0;
  bool operator==(const FontRef&) const = default;
};

// Synthetic emboldening and slant asked of glyph drawing for a face that lacks the style.
struct Synthesis {
  bool embolden = false;
  float skew = 0;  // degrees
  bool operator==(const Synthesis&) const = default;
};

namespace fixed {

inline constexpr std::string_view FAMILY = "Fixed";
inline constexpr float ADVANCE = 0.5f;  // of the font size, per grapheme cluster
inline constexpr float TAB = 2.0f;
inline constexpr float ASCENT = 0.8f;
inline constexpr float DESCENT = 0.2f;
inline constexpr float DEFAULT_LINE_HEIGHT = 1.25f;

// The advance of a cluster whose first character is of this kind, in layout units.
float advance(Whitespace kind, float size);
// The line height a style asks for, in layout units.
float line_height(const LineHeight& height, float size);

}  // namespace fixed

// Rounds to the nearest 1/64, halves away from zero.
float round64(float v);

}  // namespace typeset
