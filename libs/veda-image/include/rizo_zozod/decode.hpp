#pragma once
// Decoding image files into 8-bit RGBA pixels.
#include <cstdint>
#include <expected>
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

}  // namespace rizo_zozod::decode
