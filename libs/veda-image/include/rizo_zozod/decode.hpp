#pragma once
// Decoding image files into 8-bit RGBA pixels.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rizo_zozod::decode {

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Rgba8 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4
};

// The width and height a PNG's header declares, read without decoding; an error text when
// the bytes do not start like a PNG.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size(std::span<const std::uint8_t> bytes);

// The whole PNG decoded to RGBA; an error text when it cannot be.
std::expected<Rgba8, std::string> png_rgba8(std::span<const std::uint8_t> bytes);

// An SVG document read and checked, ready to render; its size in user units.
class SvgTree {
 public:
  struct Doc;
  explicit SvgTree(std::shared_ptr<Doc> doc, float width, float height)
      : doc_(std::move(doc)), width_(width), height_(height) {}
  float width() const { return width_; }
  float height() const { return height_; }
  const std::shared_ptr<Doc>& doc() const { return doc_; }

 private:
  std::shared_ptr<Doc> doc_;
  float width_ = 0;
  float height_ = 0;
};

// Largest SVG text, before or after inflating SVGZ.
inline constexpr std::size_t MAX_SVG_BYTES = 33554432;
inline constexpr int MAX_SVG_DEPTH = 512;

// SVG or SVGZ read with the size, encoding and nesting guards; images may only be embedded
// data, so reading never opens a file or a network address.
std::expected<SvgTree, std::string> svg_tree(std::span<const std::uint8_t> bytes);
// Rendered with its longer side `side` pixels (0: twice the document size, at most 4096),
// straight alpha.
std::expected<Rgba8, std::string> svg_rgba(std::span<const std::uint8_t> bytes, std::uint32_t side);
// Premultiplied RGBA to straight alpha, in place.
void demultiply_rgba(std::span<std::uint8_t> rgba);

}  // namespace rizo_zozod::decode

namespace rizo_zozod {
using decode::demultiply_rgba;
using decode::png_rgba8;
using decode::svg_rgba;
using decode::svg_tree;
}  // namespace rizo_zozod
