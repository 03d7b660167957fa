#pragma once
// Any bytes as a font file: it is refused with a reason, or its faces give outlines whose
// points match their verbs and are finite, masks of the size they claim, colour bitmaps of
// whole rows, and COLR graphs that the walk and the painter get through.
#include <rivi_rodu/raster/colr.hpp>
#include <rivi_rodu/raster/mask.hpp>
#include <typeset/colr.hpp>
#include <typeset/font.hpp>

#include <cmath>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rivi_rodu_fuzz {

inline std::optional<std::string> outline_problem(const typeset::Outline& o) {
  using Verb = typeset::Outline::Verb;
  std::size_t points = 0;
  for (Verb v : o.verbs) points += v == Verb::Move || v == Verb::Line ? 1 : v == Verb::Quad ? 2 : v == Verb::Cubic ? 3 : 0;
  if (o.points.size() != 2 * points) return "an outline's points do not match its verbs";
  for (float p : o.points)
    if (!std::isfinite(p)) return "an outline has a point that is not finite";
  return std::nullopt;
}

// Every node reachable from a root, each once, as far as FreeType reads them.
inline std::optional<std::string> walk(const typeset::colr::ColorGraph& graph, typeset::colr::PaintRef root) {
  std::set<std::uintptr_t> seen;
  std::vector<typeset::colr::PaintRef> todo{root};
  while (!todo.empty() && seen.size() < 2000) {
    const auto ref = todo.back();
    todo.pop_back();
    if (ref.at == 0 || !seen.insert(ref.at).second) continue;
    const auto paint = graph.paint(ref);
    if (!paint) continue;
    for (float v : paint->v)
      if (std::isnan(v)) return std::string("a paint holds NaN");
    todo.insert(todo.end(), paint->layers.begin(), paint->layers.end());
    todo.push_back(paint->child);
    todo.push_back(paint->backdrop);
    if (paint->kind == typeset::colr::PaintKind::ColrGlyph)
      if (auto next = graph.root(paint->glyph)) todo.push_back(*next);
  }
  return std::nullopt;
}

inline std::expected<bool, std::string> check(std::string_view bytes) {
  auto broken = [](std::string what) { return std::unexpected(std::move(what)); };
  const typeset::Blob blob(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  std::string error;
  const auto faces = typeset::Face::load_all(blob, &error);
  if (faces.empty()) {
    if (error.empty()) return broken("a font was refused without a reason");
    return false;
  }
  for (std::size_t f = 0; f < faces.size() && f < 3; ++f) {
    const typeset::Face& face = faces[f];
    std::vector<typeset::FontVariation> settings;
    for (const auto& axis : face.axes()) settings.push_back({axis.tag, axis.max});
    const std::vector<std::int16_t> coords = face.normalize(settings);
    std::vector<std::uint32_t> glyphs;
    for (std::uint32_t g = 0; g < face.glyph_count() && g < 6; ++g) glyphs.push_back(g);
    for (char32_t cp : {U'a', U'\u00e9', U'\U0001F600'})
      if (auto g = face.glyph(cp)) glyphs.push_back(*g);
    const auto graph = typeset::colr::ColorGraph::open(face, coords);
    for (std::uint32_t g : glyphs) {
      const struct {
        typeset::Hinting hinting;
        float size;
      } ways[] = {{typeset::Hinting::None, 0}, {typeset::Hinting::Native, 13}, {typeset::Hinting::Auto, 24}};
      for (const auto& way : ways) {
        const auto outline = face.outline(g, coords, way.hinting, way.size);
        if (!outline) continue;
        if (auto bad = outline_problem(*outline)) return broken(*bad);
        if (way.size == 0) continue;
        // A damaged glyph can be huge: its mask is taken in a bounded box.
        if (auto mask = rivi_rodu::raster::mask::fill_box(*outline, -64, -64, 128, 128)) {
          if (mask->width != 128 || mask->height != 128 || mask->bytes.size() != 128u * 128u)
            return broken("a mask is not of the size it claims");
        }
      }
      if (auto bitmap = face.color_bitmap(g, 20))
        if (bitmap->rgba.size() != std::size_t(bitmap->width) * bitmap->height * 4)
          return broken("a colour bitmap is not of whole rows");
      if (graph)
        if (auto root = graph->root(g)) {
          if (auto bad = walk(*graph, *root)) return broken(*bad);
          (void)rivi_rodu::raster::colr::rasterize(face, g, coords, 20);
        }
    }
  }
  return true;
}

}  // namespace rivi_rodu_fuzz
