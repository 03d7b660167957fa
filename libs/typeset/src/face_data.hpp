#pragma once
// What a parsed face holds; seen only by the library's sources.
#include <typeset/font.hpp>

#include <hb-ot.h>
#include <hb.h>

#include <atomic>
#include <span>
#include <string>
#include <vector>

namespace typeset::detail {

// A shaping plan the face keeps for one set of properties and features. HarfBuzz finds its
// cached plan anew on every call, building a key that looks into both layout tables: dear
// beside the short runs of mixed scripts. These are found by three words and the features.
struct ShapePlan {
  hb_direction_t direction;
  hb_script_t script;
  hb_language_t language;
  std::vector<hb_feature_t> features;
  hb_shape_plan_t* plan;
  ShapePlan* next;
};

struct FaceData {
  Blob blob;
  std::uint32_t index = 0;
  hb_face_t* face = nullptr;
  // Scaled to units per em, no variations: shared read-only by every shaping of the face.
  hb_font_t* font = nullptr;
  // A child of `font` that shapes with it, answering ASCII glyph lookups from `ascii_glyphs`:
  // HarfBuzz's own cmap search is about 3 % of the shaping of a plain paragraph.
  hb_font_t* shaping = nullptr;
  // Each ASCII character's glyph; NO_GLYPH sends the lookup to `font`, for a character the
  // cmap maps to nothing (or, in a broken face, to glyph 0xFFFF).
  static constexpr std::uint16_t NO_GLYPH = 0xFFFF;
  std::uint16_t ascii_glyphs[128] = {};
  hb_set_t* coverage = nullptr;
  // The ASCII part of the coverage, asked about for nearly every character.
  std::uint64_t ascii[2] = {0, 0};
  std::string family, subfamily, postscript;
  FaceAttributes attributes;
  FaceMetrics metrics;
  std::uint32_t glyphs = 0;
  std::vector<VariationAxis> axes;
  std::vector<NamedInstance> instances;
  // Pushed by any thread, freed only with the face: a plan refers to its face unowned.
  mutable std::atomic<ShapePlan*> plans{nullptr};

  FaceData() = default;
  FaceData(const FaceData&) = delete;
  FaceData& operator=(const FaceData&) = delete;
  ~FaceData() {
    for (ShapePlan* p = plans.load(std::memory_order_acquire); p != nullptr;) {
      ShapePlan* next = p->next;
      hb_shape_plan_destroy(p->plan);
      delete p;
      p = next;
    }
    hb_set_destroy(coverage);
    hb_font_destroy(shaping);
    hb_font_destroy(font);
    hb_face_destroy(face);
  }
};

// The face's plan for the buffer's properties and the features, made on first use. Only for
// the face's own font, which has no variation coordinates.
hb_shape_plan_t* shape_plan_of(const FaceData& face, const hb_segment_properties_t& props, std::span<const hb_feature_t> features);

}  // namespace typeset::detail
