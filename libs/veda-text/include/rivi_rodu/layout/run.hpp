#pragma once
// A short single line of text measured and drawn many times: the shared text and its hash,
// and its layout reduced to grapheme positions, faces and positioned glyphs.
#include <rivi_rodu/records.hpp>
#include <typeset/face.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivi_rodu::layout::run {

struct Run {
  // Copies the text once; clones share it.
  static Run make(std::string_view text);

  std::shared_ptr<const std::string> text;
  std::uint64_t hash = 0;
  bool operator==(const Run& o) const { return hash == o.hash && (text == o.text || (text && o.text && *text == *o.text)); }
};

// The face of one glyph run, as glyph drawing needs it.
struct RunFace {
  std::vector<std::int16_t> coords;  // normalized variation coordinates
  typeset::FontRef font;
  std::uint64_t coords_hash = 0;  // h = h × 31 + c over the coordinates as u16
  float size = 0;                 // pixels
  float baseline = 0;
  std::uint8_t skew = 0;  // degrees of synthetic slant
  bool embolden = false;  // bit 15 of the run's brush
  bool operator==(const RunFace&) const = default;
};

struct RunGlyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  std::uint16_t face = 0;  // into RunLayout::faces
  bool operator==(const RunGlyph&) const = default;
};

// One grapheme's start byte, its x (a multiple of 1/64) and its first glyph.
struct RunGrapheme {
  std::uint32_t start = 0;
  float x = 0;
  std::uint32_t first_glyph = 0;
  bool operator==(const RunGrapheme&) const = default;
};

// The end entry's x for a line width: rounded up to 1/64 after taking off 0.001, so widths
// a hair over a 1/64 step stay on it; never negative.
float end_x(float width);

struct RunLayout {
  // Reduces a laid-out line to graphemes, faces and glyphs.
  static RunLayout make(SharedLayout layout, std::string_view text);

  // One entry per extended grapheme cluster, then (text length, line width, glyph count).
  std::vector<RunGrapheme> graphemes;
  std::vector<RunFace> faces;    // one per glyph run, visual order
  std::vector<RunGlyph> glyphs;  // grouped by grapheme
  SharedLayout layout;

  // The x of the grapheme starting at the byte; none inside a grapheme or at the end.
  std::optional<float> x(std::uint32_t start) const;
  // The grapheme's advance over `divisor`, never negative.
  std::optional<float> advance(std::uint32_t start, float divisor) const;
};

}  // namespace rivi_rodu::layout::run
