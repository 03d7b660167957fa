#pragma once
// The paint word hash that keys paint's caches.
#include <bit>
#include <cstdint>

namespace veda::runtime::paint {

struct WordHash {
  std::uint64_t h = 0;
  void add(std::uint64_t w) { h = (std::rotl(h, 5) ^ w) * 0x517cc1b727220a95ull; }
  void add(float f) { add(std::uint64_t{std::bit_cast<std::uint32_t>(f)}); }
};

}  // namespace veda::runtime::paint
