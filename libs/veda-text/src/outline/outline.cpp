#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/outline.hpp>

#include <typeset/font.hpp>

#include <cmath>

namespace rivi_rodu::outline {

void Pen::move_to(float x, float y) { commands.push_back({Command::MOVE, {x, y}}); }
void Pen::line_to(float x, float y) { commands.push_back({Command::LINE, {x, y}}); }
void Pen::quad_to(float cx, float cy, float x, float y) { commands.push_back({Command::QUAD, {cx, cy, x, y}}); }
void Pen::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  commands.push_back({Command::CUBIC, {c1x, c1y, c2x, c2y, x, y}});
}
void Pen::close() { commands.push_back({Command::CLOSE, {}}); }

std::optional<OutlineRecord> extract(const typeset::Face& face, std::span<const std::int16_t> coords, std::uint16_t glyph,
                                     std::uint8_t oblique, std::uint32_t hinting, float size) {
  if (!face.valid()) return std::nullopt;
  const float upem = static_cast<float>(face.metrics().units_per_em);
  const double skew = oblique == 0 ? 0.0 : std::tan(static_cast<double>(oblique) * 0.017453292519943295);
  if (!(size > 0)) size = 0;
  // A zero size cannot be scaled to: the outline is taken in font units, unhinted.
  const bool at_size = hinting != 0 && size > 0;
  const typeset::Hinting how = !at_size ? typeset::Hinting::None
                               : hinting == 2 ? typeset::Hinting::Auto
                                              : typeset::Hinting::Native;
  const std::optional<typeset::Outline> o = face.outline(glyph, coords, how, at_size ? size : 0.0f);
  if (!o) return std::nullopt;
  const double scale = at_size ? static_cast<double>(upem) / size : 1.0;
  std::optional<OutlineRecord> rec;
  if (hinting == 2 && at_size) {
    // The automatic hinter's outline goes through the pen, as the font reader draws it.
    Pen pen;
    std::size_t k = 0;
    const auto& p = o->points;
    const auto at = [&](std::size_t i) { return i < p.size() ? p[i] : 0.0f; };
    for (typeset::Outline::Verb v : o->verbs) {
      switch (v) {
        case typeset::Outline::Verb::Move: pen.move_to(at(k), at(k + 1)); k += 2; break;
        case typeset::Outline::Verb::Line: pen.line_to(at(k), at(k + 1)); k += 2; break;
        case typeset::Outline::Verb::Quad: pen.quad_to(at(k), at(k + 1), at(k + 2), at(k + 3)); k += 4; break;
        case typeset::Outline::Verb::Cubic:
          pen.curve_to(at(k), at(k + 1), at(k + 2), at(k + 3), at(k + 4), at(k + 5));
          k += 6;
          break;
        case typeset::Outline::Verb::Close: pen.close(); break;
      }
    }
    rec = build::build(pen.commands, scale, skew);
  } else {
    rec = build::build(*o, scale, skew);
  }
  if (!rec) return std::nullopt;
  rec->units_per_em = upem;
  return rec;
}

}  // namespace rivi_rodu::outline
