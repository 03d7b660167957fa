#pragma once
// One texel of the outline texture: four 32-bit words; floats are stored as their bits.
#include <array>
#include <bit>
#include <cstdint>

namespace rivi_rodu::outline::store {

using Texel = std::array<std::uint32_t, 4>;
inline constexpr std::uint32_t ROW_TEXELS = 1024;
// 4096 rows of 1024: every position stays exact in a 32-bit float.
inline constexpr std::uint64_t MAX_TEXELS = 4'194'304;

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
inline float as_float(std::uint32_t w) { return std::bit_cast<float>(w); }

}  // namespace rivi_rodu::outline::store
