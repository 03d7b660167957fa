#pragma once
// Floating an element beside another one.
#include <cstdint>
#include <string>

namespace veda::el::anchor {

struct Anchor {
  std::string key;  // the element anchored to
  float gap = 0;
  bool fit = false;
  std::uint8_t byte_a = 0;
  std::uint8_t byte_b = 0;
  std::uint8_t align = 0;  // 0 start, 1 centre, 2 end
  std::uint8_t side = 0;   // 0 above, 1 below, 2 left, 3 right
  bool operator==(const Anchor& o) const {
    return gap == o.gap && fit == o.fit && byte_a == o.byte_a && byte_b == o.byte_b && key == o.key &&
           side == o.side && align == o.align;
  }
};

}  // namespace veda::el::anchor
