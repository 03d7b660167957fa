#pragma once
// Rasterizing a mask icon into the glyph atlas.
#include <cstdint>
#include <optional>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/icon.hpp>
#include <variant>

namespace rivi_rodu::icon {

// Sizes above this never reach the atlas.
inline constexpr std::uint32_t MAX_ICON_SIZE = 2044;

struct Blank {};
struct RasterFailed {};
using RasterResult = std::variant<atlas::AtlasGlyph, Blank, RasterFailed>;

// size × size coverage drawn at `exact`, mirrored when facing, put in a bordered slot.
RasterResult rasterize_icon(const Icon& icon, std::uint32_t size, bool facing, atlas::Atlas& atlas, float exact);

// The mask cache key: facing in bit 31, the 1/64-pixel fraction in bits 24 to 29, the size below.
std::uint32_t icon_key(std::uint32_t size, bool facing, std::uint32_t fraction);
std::uint32_t icon_fraction(std::uint32_t size, float exact);

}  // namespace rivi_rodu::icon
