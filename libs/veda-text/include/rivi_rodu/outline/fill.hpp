#pragma once
// The CPU fill of a glyph mask from an outline record: for every texel the box-filtered
// coverage the outline-text shader computes, as one byte. The GPU fill must give the same
// bytes, so the arithmetic below is fixed down to the order of 32-bit float operations.
#include <rivi_rodu/outline/texel.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace rivi_rodu::outline::fill {

struct Params {
  float pen_x = 0;  // glyph origin in texels from the mask's left edge
  float pen_y = 0;  // in pixels from its top edge
  std::uint32_t record = 0;
  std::uint32_t hint = 0;  // 0 for none
  float scale = 0;         // pixels per font unit
  float dilation = 0;      // radius in pixels
  std::uint32_t coverage = 0;  // 3: three texels a pixel across; else one
};

// A piece moved, scaled and hinted once per mask.
struct Prepared {
  float p0x, p0y, p1x, p1y, p2x, p2y;
  float be0, be1;  // the band's row limits after move and hint
  std::uint32_t band;
  bool connector;
};

// One piece within one row.
struct Span {
  std::uint32_t piece;
  float lo, hi;        // y window relative to the row centre
  float t0, t1;        // y crossings
  float right;         // what the piece adds when wholly right of the box
};

// Working arrays of one fill; reused so steady filling does not allocate.
struct Scratch {
  std::vector<Prepared> pieces;
  std::vector<std::uint32_t> row_start;  // spans of row j: row_start[j] .. row_start[j + 1]
  std::vector<Span> spans;
  std::vector<float> row_y;  // each row centre, pixels up from the pen
  std::uint32_t first_row = 0;
  float pen_x = 0;
  bool busy = false;
};

extern thread_local Scratch SCRATCH;

// Appends width × height bytes, rows from the top.
void fill_mask(std::span<const store::Texel> texels, const Params& params, std::uint32_t width,
               std::uint32_t height, std::vector<std::uint8_t>& out);
// Prepares the pieces and spans of rows first .. first + rows - 1.
void rows_in(Scratch& scratch, std::span<const store::Texel> texels, const Params& params, std::uint32_t first,
             std::uint32_t rows);
// Appends the bytes of the prepared rows, columns first_column .. first_column + width - 1.
void texels_in(Scratch& scratch, std::uint32_t coverage, std::uint32_t first_column, std::uint32_t width,
               std::uint32_t rows, std::vector<std::uint8_t>& out);

}  // namespace rivi_rodu::outline::fill
