#include <dovu_diradi/value.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cmath>

namespace dovu_diradi::value {
namespace {

void need(std::size_t have, std::size_t lanes) {
  if (have < lanes) base::panic("lane slice shorter than the value's lane count");
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

void write_premultiplied(std::array<float, 3> lab, float alpha, std::span<float> lanes) {
  need(lanes.size(), 4);
  lanes[0] = lab[0] * alpha;
  lanes[1] = lab[1] * alpha;
  lanes[2] = lab[2] * alpha;
  lanes[3] = alpha;
}

// Unpremultiplied, inverse Oklab, clamped linear channels.
std::array<float, 3> linear_from_lanes(std::span<const float> lanes, float alpha) {
  const auto rgb = zevo_zovi::color::oklab_to_linear(lanes[0] / alpha, lanes[1] / alpha, lanes[2] / alpha);
  return {clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2])};
}

}  // namespace

float srgb_decode(float x) { return zevo_zovi::color::srgb_decode(x); }
float srgb_encode(float x) { return zevo_zovi::color::srgb_encode(x); }

std::array<float, 3> linear_to_oklab(float r, float g, float b) {
  const float l = std::cbrt(0.4122214708f * r + 0.5363069290f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

std::array<float, 3> Color::to_oklab() const {
  return linear_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b));
}

void Animatable<float>::write_lanes(float v, std::span<float> lanes) {
  need(lanes.size(), LANES);
  lanes[0] = v;
}
float Animatable<float>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  return lanes[0];
}

void Animatable<Vec2>::write_lanes(Vec2 v, std::span<float> lanes) {
  need(lanes.size(), LANES);
  lanes[0] = v.x;
  lanes[1] = v.y;
}
Vec2 Animatable<Vec2>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  return {lanes[0], lanes[1]};
}

void Animatable<Rect>::write_lanes(Rect v, std::span<float> lanes) {
  need(lanes.size(), LANES);
  lanes[0] = v.x;
  lanes[1] = v.y;
  lanes[2] = v.x + v.width;
  lanes[3] = v.y + v.height;
}
Rect Animatable<Rect>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  return {lanes[0], lanes[1], lanes[2] - lanes[0], lanes[3] - lanes[1]};
}

void Animatable<Corners>::write_lanes(Corners v, std::span<float> lanes) {
  need(lanes.size(), LANES);
  lanes[0] = v.top_left;
  lanes[1] = v.top_right;
  lanes[2] = v.bottom_right;
  lanes[3] = v.bottom_left;
}
Corners Animatable<Corners>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  return {lanes[0], lanes[1], lanes[2], lanes[3]};
}

void Animatable<Color>::write_lanes(Color v, std::span<float> lanes) {
  write_premultiplied(v.to_oklab(), v.a, lanes);
}
Color Animatable<Color>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  const float alpha = lanes[3];
  if (!(alpha > 0.000001f)) return {};
  const auto rgb = linear_from_lanes(lanes, alpha);
  return {srgb_encode(rgb[0]), srgb_encode(rgb[1]), srgb_encode(rgb[2]), std::min(alpha, 1.0f)};
}

void Animatable<zevo_zovi::Color>::write_lanes(zevo_zovi::Color v, std::span<float> lanes) {
  write_premultiplied(linear_to_oklab(v.r, v.g, v.b), v.a, lanes);
}
zevo_zovi::Color Animatable<zevo_zovi::Color>::read_lanes(std::span<const float> lanes) {
  need(lanes.size(), LANES);
  const float alpha = clamp01(lanes[3]);
  if (alpha <= 0.000001f) return {};
  const auto rgb = linear_from_lanes(lanes, alpha);
  return {rgb[0], rgb[1], rgb[2], alpha};
}

}  // namespace dovu_diradi::value
