#pragma once
// What a parsed face holds; seen only by the library's sources.
#include <typeset/font.hpp>

#include <hb-ot.h>
#include <hb.h>

#include <string>
#include <vector>

namespace typeset::detail {

struct FaceData {
  Blob blob;
  std::uint32_t index = 0;
  hb_face_t* face = nullptr;
  // Scaled to units per em, no variations: shared read-only by every shaping of the face.
  hb_font_t* font = nullptr;
  hb_set_t* coverage = nullptr;
  // The ASCII part of the coverage, asked about for nearly every character.
  std::uint64_t ascii[2] = {0, 0};
  std::string family, subfamily, postscript;
  FaceAttributes attributes;
  FaceMetrics metrics;
  std::uint32_t glyphs = 0;
  std::vector<VariationAxis> axes;
  std::vector<NamedInstance> instances;

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData() {
    hb_set_destroy(coverage);
    hb_font_destroy(font);
    hb_face_destroy(face);
  }
};

}  // namespace typeset::detail
