#include <zevo_zovi/color.hpp>
#include <zevo_zovi/live_slot.hpp>

#include <cmath>
#include <limits>

namespace zevo_zovi::color {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Halves away from zero, saturated to a byte; NaN gives 0.
int to_byte(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<int>(std::round(scaled));
}

float clamp01(float v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

}  // namespace

float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float x) {
  return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

std::array<float, 3> oklab_to_linear(float l, float a, float b) {
  const float l_ = l + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = l - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = l - 0.0894841775f * a - 1.2914855480f * b;
  const float l3 = l_ * l_ * l_;
  const float m3 = m_ * m_ * m_;
  const float s3 = s_ * s_ * s_;
  return {4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3,
          -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3,
          -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3};
}

std::optional<Color> hex(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const std::size_t n = text.size();
  if (n != 4 && n != 7 && n != 9) return std::nullopt;
  int bytes[4] = {0, 0, 0, 255};
  if (n == 4) {
    for (int i = 0; i < 3; ++i) {
      const int d = hex_digit(text[1 + i]);
      if (d < 0) return std::nullopt;
      bytes[i] = d * 17;
    }
  } else {
    for (std::size_t i = 0; i < (n - 1) / 2; ++i) {
      const int hi = hex_digit(text[1 + 2 * i]);
      const int lo = hex_digit(text[2 + 2 * i]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes[i] = hi * 16 + lo;
    }
  }
  Color c{srgb_decode(bytes[0] / 255.0f), srgb_decode(bytes[1] / 255.0f),
          srgb_decode(bytes[2] / 255.0f), 1.0f};
  if (n == 9) c.a = bytes[3] / 255.0f;
  return c;
}

std::string Color::hex() const {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const int bytes[4] = {to_byte(srgb_encode(r)), to_byte(srgb_encode(g)), to_byte(srgb_encode(b)),
                        to_byte(a)};
  std::string out = "#";
  for (int v : bytes) {
    out += DIGITS[v >> 4];
    out += DIGITS[v & 15];
  }
  return out;
}

std::optional<live::Slot> Color::encode() const { return live::encode_lanes({r, g, b, a}); }

Color oklcha(float l, float c, float h, float alpha) {
  const float radians = h * 0.017453292f;
  const auto rgb = oklab_to_linear(l, c * std::cos(radians), c * std::sin(radians));
  return {clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2]), clamp01(alpha)};
}

Color oklch(float l, float c, float h) { return oklcha(l, c, h, 1.0f); }

}  // namespace zevo_zovi::color

namespace zevo_zovi::live {

std::optional<Slot> encode_lanes(Slot lanes) {
  constexpr float MAX = std::numeric_limits<float>::max();
  for (float& v : lanes) {
    if (std::isnan(v)) return std::nullopt;
    if (v == 0) v = 0.0f;
    if (v > MAX) v = MAX;
    if (v < -MAX) v = -MAX;
  }
  return lanes;
}

}  // namespace zevo_zovi::live
