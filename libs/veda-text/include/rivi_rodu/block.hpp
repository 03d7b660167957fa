#pragma once
// The kind and nesting level of one hard-break paragraph.
#include <cstdint>

namespace rivi_rodu::block {

// Kinds: 0 plain, 1 bulleted item, 2 numbered item, 3 quote, 4 code (above 4 lays out as code).
struct Block {
  std::uint8_t kind = 0;
  std::uint8_t level = 0;  // list nesting depth, for kinds 1 and 2
  bool operator==(const Block&) const = default;
};

}  // namespace rivi_rodu::block
