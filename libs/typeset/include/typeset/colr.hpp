#pragma once
// A face's COLR version 1 paint graphs, node by node, for a painter of our own to walk.
// Coordinates are font units, y up; angles degrees.
#include <typeset/font.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace typeset::colr {

// A node of the graph; valid as long as the graph it came from.
struct PaintRef {
  std::uintptr_t at = 0;
  bool root_transform = false;
  bool operator==(const PaintRef&) const = default;
};

enum class PaintKind : std::uint8_t {
  Layers = 1,
  Solid = 2,
  Linear = 4,
  Radial = 6,
  Sweep = 8,
  Glyph = 10,
  ColrGlyph = 11,
  Transform = 12,
  Translate = 14,
  Scale = 16,
  Rotate = 24,
  Skew = 28,
  Composite = 32,
};

enum class Extend : std::uint8_t { Pad = 0, Repeat = 1, Reflect = 2 };

struct ColorIndex {
  std::uint16_t palette_index = 0;
  float alpha = 1;
};

struct ColorStop {
  float offset = 0;
  ColorIndex color;
};

struct Paint {
  PaintKind kind = PaintKind::Solid;
  std::vector<PaintRef> layers;  // Layers
  PaintRef child;                // the painted node; a composite's source
  PaintRef backdrop;             // Composite
  std::uint8_t mode = 3;         // Composite: the COLR composite mode number
  std::uint32_t glyph = 0;       // Glyph, ColrGlyph
  ColorIndex color;              // Solid
  Extend extend = Extend::Pad;   // gradients
  std::vector<ColorStop> stops;  // gradients, in the order given
  // Linear: p0, p1, p2. Radial: c0, r0, c1, r1. Sweep: centre, start, end.
  // Transform: xx, yx, xy, yy, dx, dy. Translate: dx, dy. Scale: x, y, centre.
  // Rotate: angle, centre. Skew: x angle, y angle, centre.
  std::array<float, 6> v{};
};

// Font units.
struct ClipBox {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class ColorGraph {
 public:
  // The face's graphs at normalized coordinates; none when it cannot be opened.
  static std::optional<ColorGraph> open(const Face& face, std::span<const std::int16_t> coords);
  ColorGraph(ColorGraph&&) noexcept;
  ColorGraph& operator=(ColorGraph&&) noexcept;
  ~ColorGraph();

  // The root of a glyph's graph; none for a glyph without one.
  std::optional<PaintRef> root(std::uint32_t glyph) const;
  // A node, variable ones at the graph's coordinates; none when it cannot be read.
  std::optional<Paint> paint(PaintRef ref) const;
  std::optional<ClipBox> clip_box(std::uint32_t glyph) const;
  std::optional<float> advance(std::uint32_t glyph) const;

  struct Impl;

 private:
  explicit ColorGraph(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace typeset::colr
