#pragma once
// Coordinates from the platform come as doubles; the engine works in whole points.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace velloran::macos {

// Nearest integer, halves away from zero, clamped to 32 bits; none for NaN.
inline std::optional<std::int32_t> round_to_i32(double v) {
  if (std::isnan(v)) return std::nullopt;
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace velloran::macos
