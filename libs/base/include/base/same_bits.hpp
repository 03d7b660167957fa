#pragma once
// Equality tests for the hot comparisons of a rebuilt tree against its last one: most keys
// and leaf texts are a few bytes long, and boxes and colours are four floats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

// Equal runs of `n` bytes; up to 16 in at most two overlapping word compares, without a call.
[[gnu::always_inline]] inline bool same_run(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    std::uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    std::uint32_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  // 0 to 3 bytes: the first, middle and last cover them all.
  return n == 0 || (a[0] == b[0] && a[n >> 1] == b[n >> 1] && a[n - 1] == b[n - 1]);
}

[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_run(a.data(), b.data(), a.size());
}

// Four floats at `a` and `b` equal as `==` compares floats (a NaN equals nothing, zeros of
// either sign are equal), in one vector compare instead of a branch per lane.
[[gnu::always_inline]] inline bool same_floats4(const void* a, const void* b) {
  using Lanes = float __attribute__((vector_size(16)));
  Lanes x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  const auto equal = x == y;  // every lane all ones where equal
  std::array<std::uint64_t, 2> halves;
  std::memcpy(halves.data(), &equal, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

[[gnu::always_inline]] inline bool same_floats4(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return same_floats4(a.data(), b.data());
}

}  // namespace base
