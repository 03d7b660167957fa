#pragma once
// The identity of a rasterized glyph mask, a placed atlas slot, a colour glyph and one
// emitted glyph quad.
#include <array>
#include <cstddef>
#include <cstdint>

namespace rivi_rodu::atlas {

struct GlyphKey {
  std::uint64_t font_id = 0;
  std::uint32_t index = 0;  // in the font collection
  std::uint32_t glyph = 0;
  float ppem = 0;  // scale × size
  std::uint64_t coords_hash = 0;
  std::uint8_t x_phase = 0;  // sixtieths of a pixel, 0..59
  std::uint8_t y_phase = 0;  // quarter pixels, 0..3
  float dilation = 0;        // pixels
  std::uint8_t style = 0;
  std::uint8_t skew = 0;
  std::uint8_t embolden = 0;
  // Floats compare by their bits.
  bool operator==(const GlyphKey& o) const;
};

// FxHash over the fields in order.
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const;
};

// A placed slot on a page.
struct AtlasGlyph {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint16_t page = 0;
  std::uint8_t kind = 0;  // 0 one texel per pixel, 1 three across; 2 marks "none" where optional
  bool operator==(const AtlasGlyph&) const = default;
};

struct ColorGlyph {
  std::uint32_t id = 0;  // 1-based index into the colour images
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool used = false;
  bool operator==(const ColorGlyph&) const = default;
};

// One emitted glyph.
struct GlyphQuad {
  std::uint32_t kind = 0;  // 0 atlas mask or colour image, 1 outline
  // Outline fields, kind 1 only.
  std::array<float, 2> origin{};
  float scale = 0;  // pixels per font unit
  float one = 1.0f;
  std::uint32_t record = 0;
  std::uint32_t hint = 0;
  float dilation = 0;
  std::uint32_t coverage = 0;

  std::array<float, 4> rect{};  // x, y, width, height in device pixels
  std::array<float, 2> uv{};    // slot column, page × 2048 + row
  std::uint32_t ink = 0;
  std::uint32_t byte = 0;
  std::uint32_t image = 0;
  std::uint8_t slot_kind = 0;
  bool operator==(const GlyphQuad&) const = default;
};

}  // namespace rivi_rodu::atlas
