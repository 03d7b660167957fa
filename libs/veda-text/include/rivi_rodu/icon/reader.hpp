#pragma once
// The still-icon reader: a small SVG subset (groups, transforms, inherited paint, group
// opacity, the basic shapes and path data) into square one-byte coverage.
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/icon/convex.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace rivi_rodu::icon {

// size × size bytes of coverage; the icon's natural box is scaled to `exact` pixels (at most
// size) from the top left, offset by (dx, dy).
std::vector<std::uint8_t> icon_coverage_at(const Icon& icon, std::uint32_t size, float exact, float dx, float dy);

// The value of a double-quoted attribute that follows white space.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name);
// The `r` attribute as a length; 0 when absent or invalid.
float num(std::string_view tag);
// Numbers separated by white space, commas or signs; unparsable tokens are dropped.
std::vector<float> numbers(std::string_view text);
// An opacity, plain or in per cent, clamped to 0..1; 1 when absent or unparsable.
float opacity(std::optional<std::string_view> value);
// Path data through the given points, closed for a polygon.
std::string element_path(std::string_view points, bool close);
// The exact circle, ellipse or rounded rectangle of a tag, when it is one.
std::optional<ElementShape> element_shape(std::string_view tag);

}  // namespace rivi_rodu::icon
