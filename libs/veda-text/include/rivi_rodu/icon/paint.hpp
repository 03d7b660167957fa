#pragma once
// Paints one filled or stroked shape into an icon's coverage buffer.
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon/convex.hpp>
#include <span>

namespace rivi_rodu::icon {

// Fills (no stroke, with the given rule) or strokes the shape into scratch, then lays scratch
// onto target with alpha as a union of coverage. Buffers are n × n; scratch's content on
// entry does not matter.
void paint_shape(const ElementShape& shape, const IconTransform& ts, std::uint32_t n,
                 const std::optional<IconStroke>& stroke, bool even_odd, std::span<std::uint8_t> scratch,
                 std::span<std::uint8_t> target, float dx, float dy, float alpha);

// target = target ∪ alpha × source, byte by byte over the shorter length.
void composite(std::span<const std::uint8_t> source, std::span<std::uint8_t> target, float alpha);

}  // namespace rivi_rodu::icon
