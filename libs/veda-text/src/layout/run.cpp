#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu::layout::run {

Run Run::make(std::string_view text) {
  return {std::make_shared<const std::string>(text), hash::run_hash(text)};
}

float end_x(float width) {
  return static_cast<float>(std::max(std::ceil((static_cast<double>(width) - 0.001) * 64), 0.0) / 64);
}

RunLayout RunLayout::make(SharedLayout layout, std::string_view text) {
  RunLayout out;
  const std::vector<std::uint32_t> starts = typeset::grapheme_starts(text);
  std::vector<float> min_x(starts.size(), std::numeric_limits<float>::infinity());
  const auto grapheme_of = [&](std::uint32_t byte) -> std::size_t {
    const auto it = std::upper_bound(starts.begin(), starts.end(), byte);
    return it == starts.begin() ? 0 : static_cast<std::size_t>(it - starts.begin() - 1);
  };
  struct Placed {
    std::size_t grapheme;
    RunGlyph glyph;
  };
  std::vector<Placed> placed;
  const typeset::Layout& l = *layout;
  for (const typeset::Line& line : l.lines()) {
    for (const typeset::LineItem& item : line.items) {
      if (item.kind != typeset::LineItem::Kind::Run) continue;
      const typeset::GlyphRun& r = line.runs[item.index];
      RunFace face;
      face.coords = r.coords;
      for (std::int16_t c : r.coords) face.coords_hash = face.coords_hash * 31 + static_cast<std::uint16_t>(c);
      face.font = r.font;
      face.size = r.font_size;
      face.baseline = r.baseline;
      face.skew = r.synthesis.skew != 0 ? 12 : 0;
      face.embolden = (l.styles()[r.style].brush & 0x8000u) != 0;
      out.faces.push_back(std::move(face));
      const auto face_index = static_cast<std::uint16_t>(out.faces.size() - 1);
      float pen = r.x;
      for (std::uint32_t ci : r.clusters) {
        const typeset::Cluster& c = l.clusters()[ci];
        if (!starts.empty()) {
          const std::size_t g = grapheme_of(c.text.start);
          min_x[g] = std::min(min_x[g], pen);
        }
        pen += l.cluster_width(ci);
      }
      float gpen = r.x;
      for (std::uint32_t ci : r.clusters) {
        const typeset::Cluster& c = l.clusters()[ci];
        const std::size_t g = starts.empty() ? 0 : grapheme_of(c.text.start);
        for (std::uint32_t k = 0; k < c.glyph_count; ++k) {
          const typeset::Glyph& gl = l.glyphs()[c.glyph_start + k];
          placed.push_back({g, {gl.id, gpen + gl.x, gl.y, face_index}});
          gpen += gl.advance;
        }
      }
    }
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.grapheme < b.grapheme; });
  out.glyphs.reserve(placed.size());
  for (const Placed& p : placed) out.glyphs.push_back(p.glyph);
  std::size_t glyph = 0;
  float prev = 0;
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const float x = std::isfinite(min_x[g]) ? min_x[g] : prev;
    prev = x;
    while (glyph < placed.size() && placed[glyph].grapheme < g) ++glyph;
    out.graphemes.push_back({starts[g], static_cast<float>(std::round(static_cast<double>(x) * 64) / 64), static_cast<std::uint32_t>(glyph)});
  }
  out.graphemes.push_back({static_cast<std::uint32_t>(text.size()), end_x(l.width()), static_cast<std::uint32_t>(placed.size())});
  out.layout = std::move(layout);
  return out;
}

namespace {

// The last entry starting at or before the byte.
const RunGrapheme* run_find(const std::vector<RunGrapheme>& g, std::uint32_t start) {
  const auto it = std::upper_bound(g.begin(), g.end(), start, [](std::uint32_t s, const RunGrapheme& e) { return s < e.start; });
  if (it == g.begin()) return nullptr;
  const RunGrapheme* e = &*(it - 1);
  if (e->start != start || e == &g.back()) return nullptr;
  return e;
}

}  // namespace

std::optional<float> RunLayout::x(std::uint32_t start) const {
  const RunGrapheme* e = run_find(graphemes, start);
  if (e == nullptr) return std::nullopt;
  return e->x;
}

std::optional<float> RunLayout::advance(std::uint32_t start, float divisor) const {
  const RunGrapheme* e = run_find(graphemes, start);
  if (e == nullptr) return std::nullopt;
  return std::max(((e + 1)->x - e->x) / divisor, 0.0f);
}

}  // namespace rivi_rodu::layout::run
