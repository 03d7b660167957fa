#pragma once
// Animatable values: how each type is written into float lanes and read back.
#include <dovu_diradi/records.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace dovu_diradi::value {

// The most lanes one animated value may occupy.
inline constexpr std::size_t MAX_LANES = 16;

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Rect&) const = default;
};

struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  bool operator==(const Corners&) const = default;
};

// The motion library's own colour: sRGB-encoded channels, straight alpha.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  std::array<float, 3> to_oklab() const;
  bool operator==(const Color&) const = default;
};

float srgb_decode(float x);
float srgb_encode(float x);
// Linear-light sRGB to Oklab, unclamped, single precision.
std::array<float, 3> linear_to_oklab(float r, float g, float b);

// The lane interface: LANES lanes, written and read in order. A shorter slice stops the
// program.
template <class T>
struct Animatable;

template <>
struct Animatable<float> {
  static constexpr std::size_t LANES = 1;
  static void write_lanes(float v, std::span<float> lanes);
  static float read_lanes(std::span<const float> lanes);
};
template <>
struct Animatable<Vec2> {
  static constexpr std::size_t LANES = 2;
  static void write_lanes(Vec2 v, std::span<float> lanes);
  static Vec2 read_lanes(std::span<const float> lanes);
};
template <>
struct Animatable<Rect> {
  static constexpr std::size_t LANES = 4;
  static void write_lanes(Rect v, std::span<float> lanes);
  static Rect read_lanes(std::span<const float> lanes);
};
template <>
struct Animatable<Corners> {
  static constexpr std::size_t LANES = 4;
  static void write_lanes(Corners v, std::span<float> lanes);
  static Corners read_lanes(std::span<const float> lanes);
};
template <>
struct Animatable<Color> {
  static constexpr std::size_t LANES = 4;
  static void write_lanes(Color v, std::span<float> lanes);
  static Color read_lanes(std::span<const float> lanes);
};
// The framework colour animates in the same premultiplied Oklab lanes.
template <>
struct Animatable<zevo_zovi::Color> {
  static constexpr std::size_t LANES = 4;
  static void write_lanes(zevo_zovi::Color v, std::span<float> lanes);
  static zevo_zovi::Color read_lanes(std::span<const float> lanes);
};

}  // namespace dovu_diradi::value
