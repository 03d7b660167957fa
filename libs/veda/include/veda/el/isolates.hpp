#pragma once
// Bidirectional isolates inserted around embedded runs, and the mapping of ranges into the
// text that holds them.
#include <cstdint>
#include <span>
#include <utility>

namespace veda::el::isolates {

// A marked source range; kinds 0 left-to-right (U+2066), 1 right-to-left (U+2067),
// 2 first-strong (U+2068), each closed by U+2069. Three bytes per inserted character.
struct IsolateMark {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t kind = 2;
  bool operator==(const IsolateMark&) const = default;
};

// A view over marks sorted by start, disjoint and on character boundaries.
struct Marks {
  std::span<const IsolateMark> marks;

  // A source range in the text with isolates: inside or equal to a mark it stays between
  // the mark's opener and closer; across a mark's edge it takes in the isolate on that side.
  std::pair<std::uint32_t, std::uint32_t> range(std::uint32_t start, std::uint32_t end) const;
};

}  // namespace veda::el::isolates
