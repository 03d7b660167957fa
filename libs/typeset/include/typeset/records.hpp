#pragma once
// typeset lays out paragraphs: a text with styled byte ranges and inline boxes is cut into
// grapheme clusters, given a face, shaped into glyphs, broken into lines at Unicode line-break
// opportunities and aligned. Until a font collection is attached every run is set in the
// fixed-metric face "Fixed" (face.hpp), whose numbers are exact, so layouts are
// reproducible. Positions are byte offsets into the text; geometry is in pixels (layout
// units times the layout's scale). This header holds the small records the modules share.
#include <cstdint>

namespace typeset {

// A byte range of the laid-out text; start >= end is empty.
struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool empty() const { return start >= end; }
  bool contains(std::uint32_t i) const { return i >= start && i < end; }
  bool operator==(const Range&) const = default;
};

enum class Direction : std::uint8_t { LeftToRight = 0, RightToLeft = 1 };

// How a line ended: not at all yet (the text ended), at a break opportunity, at a
// mandatory break, or inside a word because nothing else fitted.
enum class BreakReason : std::uint8_t { None = 0, Regular = 1, Explicit = 2, Emergency = 3 };

// Start and End follow the paragraph's direction; Left and Right do not.
enum class Alignment : std::uint8_t { Start = 0, End = 1, Left = 2, Center = 3, Right = 4, Justify = 5 };

// Normal overflows a word longer than the line; Anywhere and BreakWord break inside it.
enum class OverflowWrap : std::uint8_t { Normal = 0, Anywhere = 1, BreakWord = 2 };

// NoWrap keeps text on lines that end only at mandatory breaks.
enum class WrapMode : std::uint8_t { Wrap = 0, NoWrap = 1 };

// What the first character of a cluster is, as far as breaking and spacing care.
enum class Whitespace : std::uint8_t { None = 0, Space = 1, Tab = 2, Newline = 3 };

// A rectangle by its edges.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace typeset
