#pragma once
// The framework's colour: linear-light sRGB with straight alpha, and its text forms.
#include <zevo_zovi/records.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zevo_zovi::color {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  // "#rrggbbaa" in lower case, sRGB-encoded.
  std::string hex() const;
  // The live-value slot: none when a channel is NaN.
  std::optional<live::Slot> encode() const;

  bool operator==(const Color&) const = default;
};

// Parses "#rgb", "#rrggbb" or "#rrggbbaa".
std::optional<Color> hex(std::string_view text);
// An opaque colour from OKLCH coordinates (hue in degrees), clamped per channel.
Color oklch(float l, float c, float h);
Color oklcha(float l, float c, float h, float alpha);

// The sRGB transfer pair, in single precision.
float srgb_decode(float v);
float srgb_encode(float x);
// OKLab to linear-light sRGB, unclamped.
std::array<float, 3> oklab_to_linear(float l, float a, float b);

}  // namespace zevo_zovi::color
