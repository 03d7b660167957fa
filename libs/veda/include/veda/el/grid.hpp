#pragma once
// Rows of a character grid, drawn cell by cell.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veda::el::grid {

// A cell that overrides `span` columns from `column` on.
struct GridCell {
  std::string text;
  std::uint16_t column = 0;
  std::uint16_t span = 1;
  bool operator==(const GridCell&) const = default;
};

// What accessibility reads of a row, and per read character its column and the span of
// that column's cell (for the column's first character; 0 for further ones).
struct Reading {
  std::string text;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> columns;
  bool operator==(const Reading&) const = default;
};

struct GridRow {
  std::string text;  // one character per column
  std::vector<GridCell> cells;
  bool operator==(const GridRow&) const = default;

  // The row's text with cells in place and trailing blank columns dropped.
  Reading reading() const;
};

struct Grid {
  std::vector<GridRow> rows;
  // Cell geometry in points; a row height of 0 exposes every row.
  std::uint16_t columns = 0;
  float cell_width = 0;
  float row_height = 0;
  std::vector<std::uint8_t> wraps;  // per row: 1 when it continues into the next
  bool operator==(const Grid&) const = default;
};

}  // namespace veda::el::grid
