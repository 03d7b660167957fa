#pragma once
// 16.16 and 26.6 fixed-point helpers of the scan converter; wrapping where the sweep wraps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace rivi_rodu::icon::aaa::fixed {

using i32 = std::int32_t;
using i64 = std::int64_t;
using u32 = std::uint32_t;

inline constexpr i32 I32_MAX = std::numeric_limits<i32>::max();
inline constexpr i32 I32_MIN = std::numeric_limits<i32>::min();
inline constexpr i32 ONE = 65536;

inline i32 wadd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 wsub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 wmul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
inline i32 wshl(i32 a, int s) { return static_cast<i32>(static_cast<u32>(a) << s); }
inline i32 clamp32(i64 v) { return static_cast<i32>(std::clamp<i64>(v, I32_MIN, I32_MAX)); }
inline i32 sat_add(i32 a, i32 b) { return clamp32(i64{a} + b); }
inline i32 sat_sub(i32 a, i32 b) { return clamp32(i64{a} - b); }
inline i32 sat_abs(i32 a) { return a == I32_MIN ? I32_MAX : (a < 0 ? -a : a); }

// Truncating toward zero, saturating, NaN to 0.
inline i32 saturating_trunc(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return I32_MAX;
  if (v <= -2147483648.0f) return I32_MIN;
  return static_cast<i32>(v);
}

// A path coordinate in fixed point with quarter-dot6 precision (low 8 bits zero).
inline i32 from_float(float v) { return wshl(saturating_trunc(v * 256), 10) >> 2; }
inline i32 snap_quarter(i32 v) { return static_cast<i32>((static_cast<u32>(v) + 8192u) & ~u32{16383}); }

inline i32 floor_int(i32 v) { return v >> 16; }
inline i32 ceil_int(i32 v) { return wadd(v, 65535) >> 16; }
inline i32 floor_fixed(i32 v) { return static_cast<i32>(static_cast<u32>(v) & ~u32{65535}); }
inline i32 ceil_fixed(i32 v) { return floor_fixed(wadd(v, 65535)); }
inline i32 round_fixed(i32 v) { return floor_fixed(wadd(v, 32768)); }

inline i32 exact_div(i32 a, i32 b) {
  if (b == 0) return a >= 0 ? I32_MAX : I32_MIN;
  return clamp32((i64{a} * 65536) / b);
}

// Two dot6 values into a fixed slope, by a reciprocal for small denominators.
inline i32 recip_div(i32 a, i32 b) {
  i32 abs_b = sat_abs(b);
  if (abs_b >= 8 && abs_b <= 1023 && a >= -4095 && a <= 4095) return wmul(4194304 / b, a) >> 6;
  return exact_div(a, b);
}

inline int leading_zeros(u32 v) { return v == 0 ? 32 : __builtin_clz(v); }

}  // namespace rivi_rodu::icon::aaa::fixed
