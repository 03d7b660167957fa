#pragma once
// Looks of the rare visual part: shadows, outlines and stop gradients.
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veda::el::visuals {

// One shadow layer of the box-shadow model.
struct Shadow {
  float x = 0;
  float y = 0;
  float blur = 0;
  float spread = 0;
  zevo_zovi::Color color;
  bool inset = false;
  bool operator==(const Shadow&) const = default;
};

// A shader effect drawn in a slot of its own: its extent in points, four parameters, whether
// it reads the backdrop, and its kind (2: none).
struct Effect {
  float extent = 0;
  std::array<float, 4> params{};
  bool reads_backdrop = false;
  std::uint8_t kind = 2;
  bool operator==(const Effect&) const = default;
};

struct Outline {
  zevo_zovi::Color color;
  float width = 0;
  float offset = 0;  // negative draws inside the edge
  // Width, then offset, then the colour.
  bool operator==(const Outline& o) const {
    return width == o.width && offset == o.offset && color == o.color;
  }
};

// A gradient of up to 16 stops: kind 0 radial (centre as fractions, radii in points),
// kind 1 angled linear (radians, 0 upwards).
struct RadialGradient {
  std::vector<std::pair<float, zevo_zovi::Color>> stops;
  std::uint32_t kind = 0;
  float angle = 0;
  float center_x = 0;
  float center_y = 0;
  float radius_x = 0;
  float radius_y = 0;
  bool operator==(const RadialGradient&) const = default;
};

// The geometry with usable stops: finite positions clamped to 0..1, sorted stably, at most
// 16; one stop covers the whole range; none when no stop is left.
std::optional<RadialGradient> normalize_gradient_stops(RadialGradient geometry,
                                                       std::vector<std::pair<float, zevo_zovi::Color>> stops);

}  // namespace veda::el::visuals
