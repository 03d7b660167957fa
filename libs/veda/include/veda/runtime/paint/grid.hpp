#pragma once
// What grid painting and the band glyph cache keep of drawn rows: the instances a row or a
// band of text produced, and what they used of the glyph atlas, so that an unchanged row is
// copied instead of emitted again.
#include <veda/render/instance.hpp>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace veda::runtime::paint::grid {

// A row as laid out for painting: its key and vertical place in device pixels.
struct LaidRow {
  std::uint64_t key = 0;
  float top = 0;
  float height = 0;
  bool operator==(const LaidRow&) const = default;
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

}  // namespace veda::runtime::paint::grid
