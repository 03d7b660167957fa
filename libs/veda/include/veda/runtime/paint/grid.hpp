#pragma once
// What grid painting and the band glyph cache keep of drawn rows: the instances a row or a
// band of text produced, and what they used of the glyph atlas, so that an unchanged row is
// copied instead of emitted again; and a grid row's texts as laid out for painting.
#include <veda/render/instance.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
}
namespace veda::el::grid {
struct Grid;
}

namespace veda::runtime::paint::grid {

// A row's texts laid out at one scale and total width (device pixels).
struct LaidRow {
  std::shared_ptr<typeset::Layout> row;                 // none for an empty row text
  std::vector<std::shared_ptr<typeset::Layout>> cells;  // one per cell, none for an empty one
  float scale = 0;
  float width = 0;
  float row_width = 0;  // the row text's laid width
  bool rtl = false;
};

// The instances one row (or one band of text) produced when it was last drawn plainly.
struct DrawnRow {
  std::vector<render::instance::Instance> instances;
  // Atlas texel area used per page: (page, summed width × height, three times for subpixel).
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pages;
  std::uint32_t glyphs = 0;
  std::uint64_t key = 0;
  std::uint64_t frame = 0;  // the paint frame of the last use
  bool operator==(const DrawnRow&) const = default;
};

// One grid element as content painting hands it over; boxes are x0, y0, x1, y1 in device
// pixels, `fade` the fade widths pack_fade takes.
struct GridPaint {
  const el::grid::Grid* grid = nullptr;
  std::uint64_t node = 0;
  bool rtl = false;
  std::array<float, 4> box{};
  std::array<float, 4> layout_box{};
  std::array<float, 4> clip = render::instance::UNBOUNDED;
  std::array<float, 4> fade{};
  float scale = 1;
  float alpha = 1;
  bool srgb = false;
};

}  // namespace veda::runtime::paint::grid
