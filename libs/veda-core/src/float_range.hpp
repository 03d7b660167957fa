#pragma once
// Numbers of the documents (theme, prefs) are read as 32-bit floats.
#include <cmath>
#include <optional>

namespace zevo_zovi::detail {

// The float nearest a finite double, or none when that is infinite: from halfway between
// the largest float and 2^128 outwards (or for a number that is not finite).
inline std::optional<float> to_float(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 0x1.ffffffp127) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace zevo_zovi::detail
