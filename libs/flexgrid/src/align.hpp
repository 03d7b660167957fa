#pragma once
// Shared alignment rules of flex and grid.
#include <algorithm>
#include <cstdint>

#include <flexgrid/style.hpp>

namespace flexgrid::align {

// Offsets of content distributed in free space: the first item's offset and the extra gap
// between items. `reverse` swaps start/end (flex-relative start on the other side).
struct Distribution {
  float first = 0, between = 0;
};

inline Distribution distribute(Align a, float free, int count, bool reverse, std::uint8_t fallback) {
  std::uint8_t k = a.keyword ? a.keyword : fallback;
  bool safe = a.safety == align_safety::SAFE;
  // Overflowing: space-between and stretch fall back to flex-start; space-around, space-evenly
  // (safe center) and safe alignment to start, which is flex-end when reversed.
  if (free < 0 && (k == content_align::SPACE_BETWEEN || k == content_align::STRETCH)) return {0, 0};
  if (free < 0 && (safe || k == content_align::SPACE_AROUND || k == content_align::SPACE_EVENLY))
    return reverse ? Distribution{free, 0} : Distribution{0, 0};
  if (reverse) {
    if (k == content_align::START) k = content_align::FLEX_END;
    else if (k == content_align::END) k = content_align::FLEX_START;
  }
  switch (k) {
    case content_align::END:
    case content_align::FLEX_END: return {free, 0};
    case content_align::CENTER: return {free / 2, 0};
    case content_align::SPACE_BETWEEN:
      return count > 1 ? Distribution{0, free / static_cast<float>(count - 1)} : Distribution{0, 0};
    case content_align::SPACE_AROUND: {
      float each = free / static_cast<float>(std::max(count, 1));
      return {each / 2, each};
    }
    case content_align::SPACE_EVENLY: {
      float each = free / static_cast<float>(count + 1);
      return {each, each};
    }
    default: return {0, 0};
  }
}

// Offset of one item of size `size` in a space of `space` for an item-alignment keyword.
inline float item_offset(std::uint8_t k, std::uint8_t safety, float space, float size, bool reverse) {
  float free = space - size;
  if (free < 0 && safety == align_safety::SAFE) return 0;
  switch (k) {
    case item_align::END:
    case item_align::SELF_END: return reverse ? 0 : free;
    case item_align::FLEX_END: return free;
    case item_align::CENTER: return free / 2;
    case item_align::START:
    case item_align::SELF_START: return reverse ? free : 0;
    default: return 0;
  }
}

}  // namespace flexgrid::align
