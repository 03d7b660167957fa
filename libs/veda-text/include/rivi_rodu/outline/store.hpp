#pragma once
// Outline records of glyphs and hint records of text styles in one flat texel array, the
// CPU mirror of the texture the outline-text shader reads.
//
// Glyph record at R (positions absolute once stored):
//   R          band table position (R + 1), band count B (1..64), y0 (float), u bands/unit (float)
//   R + 1 + b  first piece position of band b, its piece count, 0, 0
//   P + 2k     p0.x p0.y p1.x p1.y            (floats, font units)
//   P + 2k + 1 p2.x p2.y code right-edge      (code: bits 0-3 class of p0/p1, 4-7 of p2, 8 connector)
// Hint record at H (floats, rest pixels, y up):
//   H  -d lo x xt | H + 1  middle mt cap ct | H + 2  s1 s2 s3 0
#include <rivi_rodu/outline/texel.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace typeset {
class Face;
}

namespace rivi_rodu::outline::store {

struct Key {
  std::uint64_t font = 0;
  std::uint32_t index = 0;
  std::uint32_t glyph = 0;
  std::uint64_t coords_hash = 0;
  std::uint8_t oblique = 0;    // degrees
  std::uint64_t size_key = 0;  // 0 unhinted; the pixel size's bits (+ 2^32 for hinting mode 2)
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const;
};

// The eleven hint values' bit patterns.
using HintKey = std::array<std::uint32_t, 11>;

struct HintKeyHash {
  std::size_t operator()(const HintKey& k) const;
};

struct Glyph {
  std::array<float, 4> bounds{};  // x min, y min, x max, y max in font units
  std::uint32_t record = 0;       // first texel of the record
  float units_per_em = 0;
  bool operator==(const Glyph&) const = default;
};

enum class Lookup : std::uint8_t { Found = 0, NoOutline = 1, Full = 2 };

struct GlyphLookup {
  Lookup result = Lookup::NoOutline;
  Glyph glyph;  // when found
};

struct DirtyRows {
  bool pending = false;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool operator==(const DirtyRows&) const = default;
};

// Rows for the renderer: the first row and the mirror's bytes from it, whole rows.
struct Upload {
  std::uint32_t first_row = 0;
  std::span<const std::uint8_t> bytes;
};

struct OutlineStore {
  // One row of zero texels; position 0 is never a record, so hint 0 means none.
  static OutlineStore make();

  // Appends a run of texels; a glyph record has its head and band table relocated to
  // absolute positions. None (and `full` raised) when it would pass MAX_TEXELS.
  std::optional<std::uint32_t> push(std::span<const Texel> run, bool glyph_record);
  // The record of a glyph, extracting and pushing it on first use.
  GlyphLookup glyph(const Key& key, const typeset::Face& face, std::span<const std::int16_t> coords,
                    std::uint16_t glyph_id, std::uint8_t oblique, std::uint32_t hinting, float size);
  // The position of the hint record of these eleven values (-d, lo, x, xt, middle, mt, cap,
  // ct, s1, s2, s3), 0 when the store is full.
  std::uint32_t hint(const std::array<double, 11>& values);
  std::optional<Upload> take_dirty();
  // 0 not yet known, 1 the GPU draws outlines, 2 it does not.
  void set_support(std::uint8_t state);
  // Every row of the mirror goes up again.
  void mark_all_dirty();
  // Back to one used texel with empty maps; the mirror keeps its length and contents.
  void reset();

  std::vector<Texel> texels;
  std::unordered_map<Key, std::optional<Glyph>, KeyHash> glyphs;
  std::unordered_map<HintKey, std::uint32_t, HintKeyHash> hints;
  std::uint64_t used = 1;
  DirtyRows dirty;
  bool full = false;
  std::uint8_t support = 0;  // 0 unknown, 1 the GPU draws outlines, 2 it does not
};

}  // namespace rivi_rodu::outline::store
