#pragma once
// The records of the text system's layout caches.
#include <rivi_rodu/records.hpp>

#include <cstdint>

namespace rivi_rodu::layout::cache {

// A cached item with its owner id, last commit, cost in bytes and preparation pass.
template <class T>
struct Entry {
  T value;
  std::uint64_t id = 0;
  std::uint32_t commit = 0;
  std::uint32_t cost = 0;
  std::uint32_t pass = 0;
};

// A layout of elided text and two byte offsets its producer records.
struct CachedElision {
  SharedLayout layout;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// 64 × bytes + 2048, saturating.
inline std::uint32_t layout_cost(std::uint64_t bytes) {
  const std::uint64_t c = 64 * bytes + 2048;
  return c > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c);
}

}  // namespace rivi_rodu::layout::cache
