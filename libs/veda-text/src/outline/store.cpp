#include <rivi_rodu/outline/outline.hpp>
#include <rivi_rodu/outline/store.hpp>
#include <rivi_rodu/atlas/render_mode.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <cstring>

namespace rivi_rodu::outline::store {

namespace {

std::size_t store_fx(std::size_t h, std::uint64_t w) { return (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull; }

}  // namespace

std::size_t KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  for (std::uint64_t w : {k.font, std::uint64_t{k.index}, std::uint64_t{k.glyph}, k.coords_hash, std::uint64_t{k.oblique}, k.size_key}) {
    h = store_fx(h, w);
  }
  return h;
}

std::size_t HintKeyHash::operator()(const HintKey& k) const {
  // Seeded once per process, so no input can be chosen to collide.
  static const std::size_t seed = std::hash<const void*>{}(&seed) ^ 0x9E3779B97F4A7C15ull;
  std::size_t h = seed;
  for (std::uint32_t w : k) h = store_fx(h, w);
  return h;
}

OutlineStore OutlineStore::make() {
  OutlineStore s;
  s.texels.assign(ROW_TEXELS, Texel{});
  return s;
}

std::optional<std::uint32_t> OutlineStore::push(std::span<const Texel> run, bool glyph_record) {
  const std::uint64_t end = used + run.size();
  if (end > MAX_TEXELS) {
    full = true;
    return std::nullopt;
  }
  if (end > texels.size()) texels.resize((end + ROW_TEXELS - 1) / ROW_TEXELS * ROW_TEXELS, Texel{});
  const auto pos = static_cast<std::uint32_t>(used);
  std::copy(run.begin(), run.end(), texels.begin() + static_cast<std::ptrdiff_t>(pos));
  if (glyph_record && !run.empty()) {
    const std::uint64_t b = std::min<std::uint64_t>(run[0][1], run.size() - 1);
    for (std::uint64_t i = 0; i <= b; ++i) texels[pos + i][0] += pos;
  }
  const auto first_row = static_cast<std::uint32_t>(used / ROW_TEXELS);
  const auto end_row = static_cast<std::uint32_t>((end + ROW_TEXELS - 1) / ROW_TEXELS);
  if (dirty.pending) {
    dirty.first = std::min(dirty.first, first_row);
    dirty.end = std::max(dirty.end, end_row);
  } else {
    dirty = {true, first_row, end_row};
  }
  used = end;
  return pos;
}

GlyphLookup OutlineStore::glyph(const Key& key, const typeset::Face& face, std::span<const std::int16_t> coords,
                                std::uint16_t glyph_id, std::uint8_t oblique, std::uint32_t hinting, float size) {
  if (const auto it = glyphs.find(key); it != glyphs.end()) {
    if (!it->second) return {Lookup::NoOutline, {}};
    return {Lookup::Found, *it->second};
  }
  std::optional<OutlineRecord> rec;
  {
    const zevo_zovi::marks::Timed timed = zevo_zovi::marks::Timed::start("text.outline_ns", true);
    rec = extract(face, coords, glyph_id, oblique, hinting, size);
  }
  if (!rec) {
    glyphs.emplace(key, std::nullopt);
    return {Lookup::NoOutline, {}};
  }
  const std::optional<std::uint32_t> pos = push(rec->texels, true);
  if (!pos) return {Lookup::Full, {}};
  const Glyph g{rec->bounds, *pos, rec->units_per_em};
  glyphs.emplace(key, g);
  return {Lookup::Found, g};
}

std::uint32_t OutlineStore::hint(const std::array<double, 11>& values) {
  HintKey key{};
  for (std::size_t i = 0; i < 11; ++i) key[i] = bits(static_cast<float>(values[i]));
  if (const auto it = hints.find(key); it != hints.end()) return it->second;
  const Texel run[3] = {{key[0], key[1], key[2], key[3]}, {key[4], key[5], key[6], key[7]}, {key[8], key[9], key[10], 0}};
  const std::optional<std::uint32_t> pos = push(run, false);
  if (!pos) return 0;
  hints.emplace(key, *pos);
  return *pos;
}

std::optional<Upload> OutlineStore::take_dirty() {
  if (!dirty.pending) return std::nullopt;
  dirty.pending = false;
  const std::size_t rows = texels.size() / ROW_TEXELS;
  const std::size_t first = std::min<std::size_t>(dirty.first, rows);
  const std::size_t end = std::clamp<std::size_t>(dirty.end, first, rows);
  const auto* data = reinterpret_cast<const std::uint8_t*>(texels.data());
  const std::size_t row_bytes = ROW_TEXELS * sizeof(Texel);
  return Upload{static_cast<std::uint32_t>(first), {data + first * row_bytes, (end - first) * row_bytes}};
}

void OutlineStore::set_support(std::uint8_t state) {
  support = state;
  raster::support::OUTLINES.store(state);
}

void OutlineStore::mark_all_dirty() {
  const auto rows = static_cast<std::uint32_t>(texels.size() / ROW_TEXELS);
  dirty = {rows > 0, 0, rows};
}

void OutlineStore::reset() {
  used = 1;
  full = false;
  glyphs.clear();
  hints.clear();
}

}  // namespace rivi_rodu::outline::store
