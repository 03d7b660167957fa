#pragma once
// Golden comparisons for the test programs: an image or a text compared byte for byte with a
// checked-in file. A mismatch says how many pixels (or lines) differ, where the first one is
// and both values, and writes what the test got under the build's "golden-out" folder, so a
// failure can be looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_golden {

// Rows top to bottom, `channels` bytes a pixel: 1 (grey) or 4 (RGBA).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
  std::vector<std::uint8_t> pixels;
};

// A PNG file in the given layout (grey or RGBA); nothing when it cannot be read.
std::optional<Image> read_png(const std::string& path, std::uint32_t channels);
bool write_png(const std::string& path, const Image& image);

// Where a failing comparison writes what it got: <build>/golden-out/<Suite.Case>/.
std::string out_dir();

// `got` against the PNG at `golden_path`; a pixel differs when a channel is off by more than
// `tolerance`. On a mismatch the image got is written to out_dir().
testing::AssertionResult image_matches(const Image& got, const std::string& golden_path, int tolerance = 0);
// The tolerance for frames the software rasterizer drew: from one CPU to another (an AVX-512
// one against the ones the images came from) its sRGB encoding rounds up to two levels apart,
// three in the darkest shades, where the encoding is steepest.
inline constexpr int RASTER_TOLERANCE = 3;
// `got` against the text file at `golden_path`; on a mismatch the text got is written to out_dir().
testing::AssertionResult text_matches(const std::string& got, const std::string& golden_path);

}  // namespace test_golden
