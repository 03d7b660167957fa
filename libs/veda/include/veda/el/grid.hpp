#pragma once
// Rows of a character grid, drawn cell by cell.
#include <cstdint>
#include <string>
#include <vector>

namespace veda::el::grid {

// A cell that overrides `span` columns from `column` on.
struct GridCell {
  std::string text;
  std::uint16_t column = 0;
  std::uint16_t span = 1;
  bool operator==(const GridCell&) const = default;
};

struct GridRow {
  std::string text;  // one character per column
  std::vector<GridCell> cells;
  bool operator==(const GridRow&) const = default;
};

struct Grid {
  std::vector<GridRow> rows;
  bool operator==(const Grid&) const = default;
};

}  // namespace veda::el::grid
