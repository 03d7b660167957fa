#pragma once
// Faces the rasterizer tests draw: system fonts by path and the generated fixtures.
#include <rivi_rodu/raster/hint.hpp>
#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <string>

namespace raster_test {

inline typeset::Face face_at(const std::string& path) {
  std::string error;
  std::optional<typeset::Blob> blob = typeset::read_font_file(path, &error);
  EXPECT_TRUE(blob) << error;
  if (!blob) return {};
  std::optional<typeset::Face> face = typeset::Face::load(*blob, 0, &error);
  EXPECT_TRUE(face) << error;
  return face ? *face : typeset::Face{};
}

// Appended rather than concatenated: g++ 12 warns falsely on the temporary at -O2.
inline typeset::Face fixture(const std::string& name) {
  std::string path(RASTER_FIXTURES);
  path.append("/").append(name);
  return face_at(path);
}

// A glyph by its `post` name; fails the test when absent.
inline std::uint32_t named(const typeset::Face& face, const char* name) {
  std::optional<std::uint32_t> g = rivi_rodu::raster::macos::smoothing::hint::post_glyph(face, 0xFFFF, name);
  EXPECT_TRUE(g) << name;
  return g.value_or(0);
}

}  // namespace raster_test
