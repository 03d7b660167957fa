#pragma once
// Four 32-bit floats handled as one value. Every operation works lane by lane with the
// same single rounding as the scalar operation, so a lane's result equals the float one.
#include <array>
#include <cmath>
#include <cstdint>

namespace rivi_rodu::outline::lanes {

struct Mask {
  std::array<bool, 4> v{};
  bool any() const { return v[0] || v[1] || v[2] || v[3]; }
  friend Mask operator&&(const Mask& a, const Mask& b) { return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}}; }
  friend Mask operator||(const Mask& a, const Mask& b) { return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}}; }
  friend Mask operator==(const Mask& a, const Mask& b) { return {{a.v[0] == b.v[0], a.v[1] == b.v[1], a.v[2] == b.v[2], a.v[3] == b.v[3]}}; }
  Mask operator!() const { return {{!v[0], !v[1], !v[2], !v[3]}}; }
};

struct Portable {
  std::array<float, 4> v{};

  Portable() = default;
  Portable(float s) : v{s, s, s, s} {}  // NOLINT: scalars broadcast
  Portable(float a, float b, float c, float d) : v{a, b, c, d} {}

  template <class F>
  static Portable map2(const Portable& a, const Portable& b, F f) {
    return {f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])};
  }
  template <class F>
  static Mask cmp(const Portable& a, const Portable& b, F f) {
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
  }

  friend Portable operator+(const Portable& a, const Portable& b) { return map2(a, b, [](float x, float y) { return x + y; }); }
  friend Portable operator-(const Portable& a, const Portable& b) { return map2(a, b, [](float x, float y) { return x - y; }); }
  friend Portable operator*(const Portable& a, const Portable& b) { return map2(a, b, [](float x, float y) { return x * y; }); }
  friend Portable operator/(const Portable& a, const Portable& b) { return map2(a, b, [](float x, float y) { return x / y; }); }
  Portable operator-() const { return {-v[0], -v[1], -v[2], -v[3]}; }
  friend Mask operator<(const Portable& a, const Portable& b) { return cmp(a, b, [](float x, float y) { return x < y; }); }
  friend Mask operator<=(const Portable& a, const Portable& b) { return cmp(a, b, [](float x, float y) { return x <= y; }); }
  friend Mask operator>=(const Portable& a, const Portable& b) { return cmp(a, b, [](float x, float y) { return x >= y; }); }
  friend Mask operator==(const Portable& a, const Portable& b) { return cmp(a, b, [](float x, float y) { return x == y; }); }
};

// Scalar forms, so one piece of arithmetic serves floats and lanes alike.
inline float vmin(float a, float b) { return std::fmin(a, b); }
inline float vmax(float a, float b) { return std::fmax(a, b); }
inline float vsqrt(float a) { return std::sqrt(a); }
inline float select(bool m, float a, float b) { return m ? a : b; }
inline bool any(bool m) { return m; }

inline Portable vmin(const Portable& a, const Portable& b) { return Portable::map2(a, b, [](float x, float y) { return std::fmin(x, y); }); }
inline Portable vmax(const Portable& a, const Portable& b) { return Portable::map2(a, b, [](float x, float y) { return std::fmax(x, y); }); }
inline Portable vsqrt(const Portable& a) { return {std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])}; }
inline Portable select(const Mask& m, const Portable& a, const Portable& b) {
  return {m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2], m.v[3] ? a.v[3] : b.v[3]};
}
inline bool any(const Mask& m) { return m.any(); }

}  // namespace rivi_rodu::outline::lanes
