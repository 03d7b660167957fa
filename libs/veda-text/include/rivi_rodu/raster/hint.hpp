#pragma once
// The vertical autohint: whole-pixel x-height and cap height for TrueType faces at 7 to 18
// pixels per em, as a piecewise-linear map of y described by eleven numbers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace typeset {
class Face;
}

namespace rivi_rodu::raster::macos::smoothing::hint {

// In font units.
struct HintMetrics {
  double units_per_em = 0;
  double o_top = 0;
  double cap_top = 0;
  double y_max = 0;
  double zone_limit = 0;
  bool operator==(const HintMetrics&) const = default;
};

// −dl, lo, x, xt, middle, mt, cap, ct, s1, s2, s3; pixels, y up.
using Hint = std::array<double, 11>;

std::optional<HintMetrics> truetype_metrics(const typeset::Face& face, std::span<const std::int16_t> coords);
// The glyph a `post` table names by standard Macintosh index or by name.
std::optional<std::uint32_t> post_glyph(std::span<const std::uint8_t> post, std::uint16_t standard,
                                        std::string_view name);
std::optional<std::uint32_t> post_glyph(const typeset::Face& face, std::uint16_t standard, std::string_view name);
std::optional<Hint> autohint(const HintMetrics& metrics, double ppem, double dl);
// Where y goes under the hint.
double map(const Hint& hint, double y);

}  // namespace rivi_rodu::raster::macos::smoothing::hint
