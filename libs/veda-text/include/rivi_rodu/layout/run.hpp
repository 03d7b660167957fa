#pragma once
// A short single line of text measured and drawn many times: the shared text and its hash,
// and the laid-out line reduced to what measurement and drawing need.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rivi_rodu::layout::run {

struct Run {
  std::shared_ptr<const std::string> text;  // cloning shares it
  std::uint64_t hash = 0;
  bool operator==(const Run& o) const { return hash == o.hash && (text == o.text || (text && o.text && *text == *o.text)); }
};

// One extended grapheme cluster of a run layout, or the end entry (text length, line width,
// glyph count).
struct RunGrapheme {
  std::uint32_t start = 0;
  float x = 0;  // a multiple of 1/64
  std::uint32_t first_glyph = 0;
};

// One glyph run of a run layout, in visual order.
struct RunFace {
  std::vector<std::int16_t> coords;  // normalized variation coordinates
  std::uint64_t coords_hash = 0;
  float size = 0;  // pixels
  float baseline = 0;
  std::uint8_t skew = 0;  // synthetic slant in degrees
  bool embolden = false;
};

struct RunGlyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  std::uint16_t face = 0;  // index into the faces
};

// A laid-out single line, shared between the nodes that show it.
struct RunLayout {
  std::vector<RunGrapheme> graphemes;
  std::vector<RunFace> faces;
  std::vector<RunGlyph> glyphs;  // grouped by grapheme
};

}  // namespace rivi_rodu::layout::run
