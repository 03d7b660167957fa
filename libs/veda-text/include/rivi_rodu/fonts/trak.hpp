#pragma once
// Horizontal tracking of a face from its 'trak' table: letter spacing per point size.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace typeset {
class Face;
}

namespace rivi_rodu::fonts::trak {

struct Trak {
  std::vector<std::pair<float, float>> points;  // (size in points, tracking in font units)
  float units_per_em = 1000;

  // Tracking at a size, interpolated between the points.
  float track(float size) const;
  // Extra spacing per glyph in the unit of `size`: the reference size's tracking
  // (truncated, when `apply`) less the size's own (rounded).
  float spacing(bool apply, float size, float reference) const;
};

// Tables by (blob id, face index); a face without a usable table is cached as none.
using Cache = std::map<std::pair<std::uint64_t, std::uint32_t>, std::shared_ptr<const Trak>>;

// The normal track of a 'trak' table; none when malformed or without tracks.
std::optional<Trak> parse(std::span<const std::uint8_t> table, std::uint16_t units_per_em);
// The face's table through the cache; only faces with 'STAT' and 'trak' have one.
std::shared_ptr<const Trak> font_trak(Cache& cache, const typeset::Face& face);

}  // namespace rivi_rodu::fonts::trak
