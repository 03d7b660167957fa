#pragma once
// Rows of a character grid, drawn cell by cell.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veda::el::text_spec {
struct TextSpec;
}
namespace zevo_zovi::shape {
struct Shape;
}
namespace veda::runtime::paint::grid {
struct LaidRow;
struct DrawnRow;
}  // namespace veda::runtime::paint::grid

namespace veda::el::grid {

[[noreturn]] void borrowed_twice();

// A cache that belongs to the painter: a copy of the row starts without it, rows compare
// equal whatever it holds, and it is lent to one user at a time.
template <class T>
class CacheCell {
 public:
  CacheCell() = default;
  CacheCell(const CacheCell&) {}
  CacheCell(CacheCell&& o) noexcept : value_(std::move(o.value_)) {}
  CacheCell& operator=(const CacheCell&) {
    value_.reset();
    return *this;
  }
  CacheCell& operator=(CacheCell&& o) noexcept {
    value_ = std::move(o.value_);
    return *this;
  }
  bool operator==(const CacheCell&) const { return true; }

  // The cell's content while the borrow lives; put back when it ends.
  class Borrow {
   public:
    explicit Borrow(const CacheCell& cell) : cell_(cell) {
      if (cell.borrowed_) borrowed_twice();
      cell.borrowed_ = true;
      value = std::move(cell.value_);
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() {
      cell_.value_ = std::move(value);
      cell_.borrowed_ = false;
    }
    std::shared_ptr<T> value;  // empty until someone fills it

   private:
    const CacheCell& cell_;
  };
  Borrow borrow() const { return Borrow(*this); }

 private:
  mutable std::shared_ptr<T> value_;
  mutable bool borrowed_ = false;
};

// A cell that overrides `span` columns from `column` on.
struct GridCell {
  std::string text;
  std::uint16_t column = 0;
  std::uint16_t span = 1;
  // How the cell's text is set: style, colour and styled spans; none takes the row's.
  std::shared_ptr<const text_spec::TextSpec> spec;
  bool operator==(const GridCell&) const = default;
};

// What accessibility reads of a row, and per read character its column and the span of
// that column's cell (for the column's first character; 0 for further ones).
struct Reading {
  std::string text;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> columns;
  bool operator==(const Reading&) const = default;
};

// A background behind columns [first, end) of a row, straight RGBA.
struct Band {
  std::array<float, 4> color{};
  std::uint16_t first = 0;
  std::uint16_t end = 0;
  bool operator==(const Band&) const = default;
};

struct GridRow {
  std::string text;  // one character per column
  std::vector<GridCell> cells;
  std::shared_ptr<const text_spec::TextSpec> spec;  // how the row's text is set; none: defaults
  std::vector<Band> bands;
  std::shared_ptr<const zevo_zovi::shape::Shape> shape;  // drawn over the row, from its corner
  CacheCell<runtime::paint::grid::LaidRow> laid;
  CacheCell<runtime::paint::grid::DrawnRow> drawn;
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
