#pragma once
// A glyph's outline record: its contours as monotone quadratic pieces sorted into bands,
// in font units so one record serves every size.
#include <rivi_rodu/outline/texel.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace typeset {
class Face;
}

namespace rivi_rodu::outline {

struct OutlineRecord {
  std::vector<store::Texel> texels;
  std::array<float, 4> bounds{};  // x min, y min, x max, y max over every point, font units
  float units_per_em = 0;
};

// One recorded path command: 28 bytes, points as (x, y) pairs.
struct Command {
  enum Tag : std::uint32_t { MOVE = 0, LINE = 1, CUBIC = 2, QUAD = 3, CLOSE = 4 };
  std::uint32_t tag = MOVE;
  std::array<float, 6> points{};
};

// Records what an outline is drawn with, one command a call.
class Pen {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

  std::vector<Command> commands;
};

// Hinting mode 0 unhinted in font units, 1 the font's own hinting at `size` pixels per em,
// 2 the automatic hinter in light mode at `size`. `oblique` is a slant in whole degrees.
std::optional<OutlineRecord> extract(const typeset::Face& face, std::span<const std::int16_t> coords,
                                     std::uint16_t glyph, std::uint8_t oblique, std::uint32_t hinting, float size);

}  // namespace rivi_rodu::outline
