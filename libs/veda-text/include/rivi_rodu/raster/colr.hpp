#pragma once
// Colour glyphs of COLR version 1 paint graphs, painted on the CPU into small premultiplied
// RGBA images: a stack of transforms, one of clip masks and one of layers with composite
// modes, all in 32-bit floats.
#include <rizo_zozod/pixels.hpp>
#include <typeset/colr.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rivi_rodu::raster::colr {

// (a, b, c, d, e, f): (x, y) goes to (a x + c y + e, b x + d y + f).
using Transform = std::array<float, 6>;

// Coverage 0 to 1 over a box of the bitmap, end exclusive, row after row.
struct Clip {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<float> mask;
};

// Premultiplied RGBA per pixel, and how it merges into the layer below.
struct Layer {
  std::vector<float> rgba;
  std::uint8_t mode = 3;
};

// Premultiplied.
using Color = std::array<float, 4>;

// Palette 0 of a face: colour records as straight RGBA 0 to 1, from the first record index.
struct Palette {
  std::vector<Color> records;
  std::uint32_t first = 0;
  // The premultiplied colour of an index with an alpha factor; transparent past the end.
  Color color(std::uint32_t index, float alpha) const;
};
Palette read_palette(std::span<const std::uint8_t> cpal);

// Where a gradient's parameter lands under its extend mode.
float extend(float t, typeset::colr::Extend mode);
// 64 colours at t = i ÷ 63.
std::array<Color, 64> gradient_table(std::span<const typeset::colr::ColorStop> stops, const Palette& palette);
// Paints a brush (a solid or gradient paint, placed by `transform`) into a layer through a mask.
void fill_brush(Layer& layer, std::uint32_t width, const Clip& mask, const typeset::colr::Paint& brush,
                const Transform& transform, const Palette& palette);
// Merges a popped layer into the one below by its composite mode.
void merge(const Layer& source, Layer& destination);

// Records path commands after the current transform.
class Pen {
 public:
  explicit Pen(const Transform& t) : t_(t) {}
  // The outline's points through the transform.
  typeset::Outline draw(const typeset::Outline& outline) const;

 private:
  Transform t_;
};

// Live layer and clip bytes one image may take; a graph asking more gives no image.
inline constexpr std::size_t LAYER_BYTES = std::size_t{128} << 20;
// Nodes deeper than this, or more than this many in all, give no image.
inline constexpr std::uint32_t MAX_DEPTH = 64;
inline constexpr std::uint32_t MAX_NODES = 1 << 16;

class Painter {
 public:
  Painter(const typeset::Face& face, std::span<const std::int16_t> coords, Palette palette, std::uint32_t width,
          std::uint32_t height, const Transform& base);

  void push_transform(const Transform& t);
  void pop_transform();
  void push_clip_glyph(std::uint32_t glyph);
  void push_clip_box(const typeset::colr::ClipBox& box);
  void pop_clip();
  // False when the layer would pass the byte budget.
  bool push_layer(std::uint8_t mode);
  void pop_layer();
  void fill(const typeset::colr::Paint& brush);
  void fill_glyph(std::uint32_t glyph, const Transform* brush_transform, const typeset::colr::Paint& brush);

  bool over_budget() const { return over_budget_; }
  const Layer& base() const { return layers_.front(); }
  const Transform& transform() const { return transforms_.back(); }

 private:
  Clip mask(const typeset::Outline& path) const;
  Clip glyph_mask(std::uint32_t glyph) const;

  const typeset::Face& face_;
  std::vector<std::int16_t> coords_;
  Palette palette_;
  std::uint32_t width_, height_;
  std::vector<Transform> transforms_;
  std::vector<Clip> clips_;
  std::vector<Layer> layers_;
  std::size_t bytes_ = 0;
  bool over_budget_ = false;
};

// Premultiplied RGBA rows, top first.
struct Image {
  rizo_zozod::pixels::Pixels pixels;
  std::int32_t left = 0;  // of the bitmap's left edge, from the glyph origin
  std::int32_t top = 0;   // of its top edge, y up
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Image> rasterize(const typeset::Face& face, std::uint32_t glyph, std::span<const std::int16_t> coords,
                               float size);

}  // namespace rivi_rodu::raster::colr
