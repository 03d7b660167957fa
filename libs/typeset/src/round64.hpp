#pragma once
// Rounding to 1/64 pixel, inline for the per-cluster loops; `round64` is the same.
#include <cmath>
#include <cstdint>

namespace typeset::detail {

inline float to_64ths(float v) {
  // A float times 64 is exact in a double, and so is adding a half below 2^52; past that
  // the value is whole already. This is std::round without the library call.
  const double x = static_cast<double>(v) * 64.0;
  if (!(std::fabs(x) < 4503599627370496.0)) return v;
  const auto whole = static_cast<std::int64_t>(x + std::copysign(0.5, x));
  return static_cast<float>(static_cast<double>(whole) * 0.015625);
}

}  // namespace typeset::detail
