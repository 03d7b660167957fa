#pragma once
// Glyph emission: the glyphs of laid-out text as quads over the atlas, colour images or
// outline records, snapped to a subpixel grid and keyed so that each mask is made once.
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <typeset/font.hpp>
#include <typeset/layout.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace rivi_rodu::atlas::glyph_emit {

// What emission needs of one glyph run.
struct Face {
  typeset::Face font;  // shares the font data
  std::uint64_t font_id = 0;
  std::uint32_t index = 0;
  std::uint64_t coords_hash = 0;
  float size = 0;
  float baseline = 0;
  std::uint8_t skew = 0;  // degrees
  std::uint8_t embolden = 0;

  // Also copies the run's coordinates into `coords`.
  static Face of(const typeset::Layout& layout, const typeset::GlyphRun& run, std::vector<std::int16_t>& coords);
};

std::uint64_t coords_hash(std::span<const std::int16_t> coords);

using InkSpan = std::array<std::uint32_t, 3>;  // start byte, end byte, ink index

// Ink triples of a text's spans, sorted and without overlaps; a later span wins.
std::vector<InkSpan> ink_spans(std::span<const layout::span::Span> spans);
// Looks up the ink of a byte, trying the last triple found and the next one first.
std::uint32_t ink_search(std::span<const InkSpan> spans, std::uint32_t byte, std::size_t& last);

// For each glyph of the line in drawing order, the byte offset of its cluster.
void line_glyph_bytes(const typeset::Layout& layout, const typeset::Line& line, std::vector<std::uint32_t>& out);

// A glyph's place on the grid.
struct Snap {
  std::int32_t x = 0;  // whole pixels
  std::int32_t y = 0;
  std::uint8_t x_phase = 0;  // sixtieths
  std::uint8_t y_phase = 0;  // quarters
  bool operator==(const Snap&) const = default;
};
Snap snap(float x, float y, float ppem, std::uint8_t effective_mode, std::array<float, 2> origin_offset);
// The bins a pixel is cut into at a size in a mode; 0 for the quarter grid of modes 3 to 8.
std::uint32_t bins(float ppem, std::uint8_t effective_mode);
// `snap` with the bins worked out once for a run.
Snap snap_in(float x, float y, std::uint32_t bins, std::array<float, 2> origin_offset);

// The smoothing dilation of an ink level at a size, before any mode factor.
double smoothing_dilation(double ppem, std::uint8_t level);

struct Outcome {
  enum class Tag : std::uint8_t { Placed = 0, Blank = 1, Elsewhere = 2 };
  Tag tag = Tag::Elsewhere;
  std::uint8_t x_phase = 0;
  std::uint8_t y_phase = 0;
  AtlasGlyph slot;
};

// A line of more clusters than this is drawn only where it shows, never cached whole.
inline constexpr std::uint32_t WIDE_LINE = 4096;
inline bool is_wide(const typeset::Line& line) { return line.cluster_end - line.cluster_start > WIDE_LINE; }

// The quad of a placed slot for a glyph at pixel (x, y).
GlyphQuad atlas_quad(const AtlasGlyph& slot, std::int32_t x, std::int32_t y, std::uint32_t ink, std::uint32_t byte);

}  // namespace rivi_rodu::atlas::glyph_emit
