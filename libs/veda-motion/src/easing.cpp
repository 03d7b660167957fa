#include <dovu_diradi/easing.hpp>

#include <base/panic.hpp>
#include <base/overloaded.hpp>

#include <fmt/format.h>

#include <cmath>

namespace dovu_diradi::easing {
namespace {

struct Axis {
  float c, b, a;
  Axis(float p1, float p2) : c(3.0f * p1), b(3.0f * (p2 - p1) - c), a(1.0f - c - b) {}
  float at(float t) const { return ((a * t + b) * t + c) * t; }
  float slope(float t) const { return (3.0f * a * t + 2.0f * b) * t + c; }
};

float bezier_slope(const Axis& x, const Axis& y, float t) {
  const float dx = x.slope(t), dy = y.slope(t);
  if (std::fabs(dx) < 1e-6f) {
    if (dy == 0.0f) return 0.0f;
    if (std::isnan(dy)) return dy;
    return std::copysign(1000.0f, dy);
  }
  return dy / dx;
}

float solve(const Axis& ax, float x) {
  float t = x;
  for (int i = 0; i < 8; ++i) {
    const float err = ax.at(t) - x;
    if (std::fabs(err) < 1e-7f) return t;
    const float d = ax.slope(t);
    if (std::fabs(d) < 1e-6f) break;
    t = t - err / d;
  }
  float lo = 0.0f, hi = 1.0f;
  t = x;
  for (int i = 0; i < 40; ++i) {
    const float v = ax.at(t);
    if (std::fabs(v - x) < 1e-7f) return t;
    if (v < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) * 0.5f;
  }
  return t;
}

}  // namespace

std::pair<float, float> CubicBezier::eval_with_slope(float x) const {
  const Axis ax(x1, x2), ay(y1, y2);
  if (x <= 0.0f) return {0.0f, bezier_slope(ax, ay, 0.0f)};
  if (x >= 1.0f) return {1.0f, bezier_slope(ax, ay, 1.0f)};
  const float t = solve(ax, x);
  return {ay.at(t), bezier_slope(ax, ay, t)};
}

float steps(std::uint16_t count, std::uint8_t jump, float x) {
  const auto j = static_cast<Jump>(jump);
  if (x >= 1.0f) return 1.0f;
  if (x <= 0.0f && (j == Jump::End || j == Jump::None)) return 0.0f;
  const float n = static_cast<float>(count < 1 ? 1 : count);
  const float k = std::floor((std::isnan(x) ? 0.0f : std::fmax(x, 0.0f)) * n);
  auto part = [](float num, float den) {
    const float v = std::fmin(num, den) / den;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  };
  switch (j) {
    case Jump::Start:
      return part(k + 1.0f, n);
    case Jump::End:
      return part(k, n);
    case Jump::None:
      return part(k, std::fmax(n - 1.0f, 1.0f));
    default:
      return part(k + 1.0f, n + 1.0f);
  }
}

std::pair<float, float> piecewise(std::span<const Stop> s, float x) {
  const std::size_t m = s.size();
  if (m == 0) return {x, 1.0f};
  if (m == 1) return {s[0].y, 0.0f};
  const float lo = s.front().x, hi = s.back().x;
  if (!(lo <= hi)) base::panic(fmt::format("min > max, or either was NaN. min = {}, max = {}", lo, hi));
  const float cx = x < lo ? lo : (x > hi ? hi : x);
  // i = the number of stops with x <= cx.
  std::size_t first = 0, count = m;
  while (count > 0) {
    const std::size_t half = count / 2;
    if (s[first + half].x <= cx) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  std::size_t j = first < m - 1 ? first : m - 1;
  if (first == 0) j = 1;
  const float width = s[j].x - s[j - 1].x;
  if (width <= 0.0f) return {s[j].y, 0.0f};
  const float slope = (s[j].y - s[j - 1].y) / width;
  return {s[j - 1].y + (cx - s[j - 1].x) * slope, slope};
}

std::pair<float, float> Easing::eval_with_slope(float x) const {
  return std::visit(base::Overloaded{
                        [&](const Linear&) { return std::pair<float, float>{x, 1.0f}; },
                        [&](const CubicBezier& c) { return c.eval_with_slope(x); },
                        [&](const Steps& st) {
                          return std::pair<float, float>{steps(st.count, static_cast<std::uint8_t>(st.jump), x), 0.0f};
                        },
                        [&](const Piecewise& p) {
                          if (!p.stops) return std::pair<float, float>{x, 1.0f};
                          return piecewise(*p.stops, x);
                        },
                    },
                    v);
}

}  // namespace dovu_diradi::easing
