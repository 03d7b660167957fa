#pragma once
// Render modes: which rasterizer draws glyphs, whether text may go to the outline-text
// shader, and what the GPU has said it can do.
#include <array>
#include <atomic>
#include <cstdint>

namespace typeset {
class Face;
}

namespace rivi_rodu::raster::support {

// 0 not yet known, 1 available, 2 unavailable; written by the renderer.
inline std::atomic<std::uint8_t> OUTLINES{0};
inline std::atomic<std::uint8_t> DUAL{0};

void note_dual_source(bool available);

}  // namespace rivi_rodu::raster::support

namespace rivi_rodu::raster::voduvoze {

enum class FaceKind : std::uint8_t { Plain = 0, Color = 1, Cjk = 2, TrueTypeHinted = 3 };

FaceKind face_kind(const typeset::Face& face);

// What a requested mode comes to, given the outline support and dual-source blending.
struct ModeSettings {
  std::uint8_t effective = 0;
  std::uint8_t dilate = 0;
  std::uint8_t subpixel = 0;
  std::uint8_t subpixel_wanted = 0;
  bool operator==(const ModeSettings&) const = default;
};
ModeSettings settle_mode(std::uint8_t requested, std::uint8_t outline_support, std::uint8_t dual,
                         bool user_allows_smoothing);

inline bool outline_mode(std::uint8_t effective) { return effective >= 3 && effective <= 8; }
// The glyph key's style byte for a mode and the three smoothing switches.
std::uint8_t key_style(std::uint8_t effective, std::uint8_t dilate, std::uint8_t flatten_curves,
                       std::uint8_t hinting);
// The outline-text shader's coverage method of a mode.
std::uint32_t coverage_method(std::uint8_t effective);
// The power the painter raises glyph coverage to, for a premultiplied linear colour.
float coverage_exponent(std::uint8_t effective, const std::array<float, 4>& rgba);

// A glyph's outline record, as emission needs it.
struct Outline {
  enum class Kind : std::uint8_t { Found = 0, Empty = 1, Unavailable = 2 };
  Kind kind = Kind::Unavailable;
  bool hinted_at_size = false;
  std::array<float, 4> bounds{};  // x min, y min, x max, y max, font units
  std::uint32_t record = 0;
  float units_per_em = 0;
};

// The outline dilation and hint record of a glyph.
struct Look {
  std::uint32_t hint = 0;
  float dilation = 0;
};

}  // namespace rivi_rodu::raster::voduvoze
