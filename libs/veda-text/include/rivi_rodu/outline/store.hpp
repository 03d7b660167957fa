#pragma once
// Outline records of glyphs and hint records of text styles in one flat texel array, the
// CPU mirror of the texture the outline-text shader reads. Declared here; records are
// written by the outline path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rivi_rodu::outline::store {

// Four 32-bit words; the texture is 1024 texels wide.
using Texel = std::array<std::uint32_t, 4>;
inline constexpr std::uint32_t ROW_TEXELS = 1024;

struct Key {
  std::uint64_t font = 0;
  std::uint32_t index = 0;
  std::uint32_t glyph = 0;
  std::uint64_t coords_hash = 0;
  std::uint8_t oblique = 0;   // degrees
  std::uint64_t size_key = 0;  // 0 unhinted; the pixel size's bits (+ 2^32 for hinting mode 2)
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const;
};

struct Glyph {
  std::array<float, 4> bounds{};  // x min, y min, x max, y max in font units
  std::uint32_t record = 0;       // first texel of the record
  float units_per_em = 0;
  bool operator==(const Glyph&) const = default;
};

struct DirtyRows {
  bool pending = false;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool operator==(const DirtyRows&) const = default;
};

struct OutlineStore {
  // One row of zero texels; position 0 is never a record, so hint 0 means none.
  static OutlineStore make();

  std::vector<Texel> texels;
  std::unordered_map<Key, std::optional<Glyph>, KeyHash> glyphs;
  std::unordered_map<std::uint64_t, std::uint32_t> hints;  // keyed by a digest of the 11 values
  std::uint64_t used = 1;
  DirtyRows dirty;
  bool full = false;
  std::uint8_t support = 0;  // 0 unknown, 1 the GPU draws outlines, 2 it does not
};

}  // namespace rivi_rodu::outline::store
