#include <rivi_rodu/atlas/glyph_cache.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace rivi_rodu::atlas::glyph_cache {

namespace {

constexpr std::uint64_t CACHE_BUDGET = 8'388'608;
constexpr std::uint64_t CACHE_TRIMMED = 6'291'456;
constexpr std::size_t MAX_ENTRIES = 4'096;
constexpr std::size_t TRIMMED_ENTRIES = 3'072;
constexpr std::uint64_t SPARE_LIMIT = 2'097'152;

}  // namespace

std::size_t KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  for (std::uint64_t w : {k.layout, k.levels_hash, std::uint64_t{k.style}}) {
    h = (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull;
  }
  return h;
}

std::uint64_t levels_hash(std::span<const std::uint8_t> levels) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : levels) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

void Entry::clear(std::size_t line_count) {
  lines.assign(line_count, {UNFLATTENED, UNFLATTENED});
  glyphs.clear();
  faces.clear();
  coords.clear();
}

std::uint64_t Entry::size() const {
  return levels.size() + 8 * lines.size() + 56 * glyphs.size() + 64 * faces.size() + 2 * coords.size() + 528;
}

void Entry::flatten(const typeset::Layout& layout, std::size_t line, std::vector<std::uint32_t>& bytes,
                    std::vector<std::int16_t>& coords_scratch) {
  const typeset::Line& l = layout.lines()[line];
  glyph_emit::line_glyph_bytes(layout, l, bytes);
  const auto& clusters = layout.clusters();
  const auto& all = layout.glyphs();
  const auto before = static_cast<std::uint32_t>(glyphs.size());
  std::size_t gi = 0;
  for (const typeset::GlyphRun& run : l.runs) {
    if (run.font_size <= 0.002f) {
      for (std::uint32_t ci : run.clusters) gi += clusters[ci].glyph_count;
      continue;
    }
    const auto first = static_cast<std::uint32_t>(coords.size());
    glyph_emit::Face face = glyph_emit::Face::of(layout, run, coords_scratch);
    coords.insert(coords.end(), coords_scratch.begin(), coords_scratch.end());
    faces.push_back({std::move(face), first, static_cast<std::uint32_t>(coords.size())});
    const auto index = static_cast<std::uint16_t>(faces.size() - 1);
    float pen = run.x;
    for (std::uint32_t ci : run.clusters) {
      const typeset::Cluster& c = clusters[ci];
      for (std::uint32_t k = 0; k < c.glyph_count; ++k, ++gi) {
        const typeset::Glyph& g = all[c.glyph_start + k];
        Glyph out;
        out.id = g.id;
        out.x = pen;
        out.dx = g.x;
        out.dy = g.y;
        out.byte = gi < bytes.size() ? bytes[gi] : 0;
        out.face = index;
        glyphs.push_back(out);
        pen += g.advance;
      }
      pen += layout.extra(ci);  // a justified line's share of its free space
    }
  }
  lines[line] = {before, static_cast<std::uint32_t>(glyphs.size())};
}

void GlyphCache::recount() {
  bytes = 0;
  for (const auto& [key, e] : entries) bytes += e.size();
}

void retire(GlyphCache& cache, Entry&& entry) {
  if (entry.glyphs.capacity() * 56 <= SPARE_LIMIT &&
      (!cache.spare || cache.spare->glyphs.capacity() < entry.glyphs.capacity())) {
    entry.layout.reset();
    entry.faces.clear();
    cache.spare = std::move(entry);
  }
}

namespace {

// Drops the entries `gone` picks, handing each to `retire`, and recounts the bytes once.
template <class Pick>
void retire_where(GlyphCache& cache, Pick gone) {
  bool removed = false;
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    if (gone(it->first, it->second)) {
      Entry entry = std::move(it->second);
      it = cache.entries.erase(it);
      retire(cache, std::move(entry));
      removed = true;
    } else {
      ++it;
    }
  }
  if (removed) cache.recount();
}

}  // namespace

void GlyphCache::watch(const SharedLayout& layout, const Key& key) {
  // An entry without a layout is gone at once: the next frame start checks every entry.
  if (!layout) {
    released_at.reset();
    return;
  }
  layout->watch_release();
  const std::pair<std::uint64_t, std::uint8_t> variant{key.levels_hash, key.style};
  if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
}

void GlyphCache::begin_frame() {
  ++frame;
  spare.reset();
  // Every entry was made for a live, watched layout: only those whose layout was destroyed
  // since the last frame start can be gone, unless the log lost some of them.
  const auto expired = [](const Key&, const Entry& e) { return e.layout.expired(); };
  typeset::released_since(released_at.value_or(0), released);
  if (!released_at || !released.complete) {
    retire_where(*this, expired);
  } else if (!released.addresses.empty() && !entries.empty()) {
    // The few entries of layouts released since the last frame leave the count one by one:
    // recounting every entry for them cost a pass over the whole cache each frame.
    for (const std::uintptr_t address : released.addresses)
      for (const auto& [levels, style] : variants) {
        const auto it = entries.find(Key{static_cast<std::uint64_t>(address), levels, style});
        if (it == entries.end() || !it->second.layout.expired()) continue;
        bytes -= std::min(bytes, it->second.size());
        Entry entry = std::move(it->second);
        entries.erase(it);
        retire(*this, std::move(entry));
      }
  }
  released_at = released.next;
  if (bytes <= CACHE_BUDGET && entries.size() <= MAX_ENTRIES) return;
  std::vector<std::pair<std::uint64_t, Key>> order;
  order.reserve(entries.size());
  for (const auto& [key, e] : entries) order.emplace_back(e.last_frame, key);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [last, key] : order) {
    if (bytes <= CACHE_TRIMMED && entries.size() <= TRIMMED_ENTRIES) break;
    const auto it = entries.find(key);
    bytes -= std::min(bytes, it->second.size());
    entries.erase(it);
  }
}

void GlyphCache::forget(const SharedLayout& layout) {
  if (entries.empty()) return;
  const std::uint64_t id = identity(layout);
  retire_where(*this, [id](const Key& k, const Entry&) { return k.layout == id; });
}

void GlyphCache::drop_orphans() {
  std::erase_if(entries, [](const auto& kv) { return kv.second.layout.expired(); });
  spare.reset();
  recount();
}

void GlyphCache::note(const SharedLayout& layout, std::uint64_t levels, std::uint8_t style) {
  Entry e;
  e.layout = layout;
  e.last_frame = frame;
  e.clear(layout ? layout->lines().size() : 0);
  const Key key{identity(layout), levels, style};
  watch(layout, key);
  entries[key] = std::move(e);
  recount();
}

}  // namespace rivi_rodu::atlas::glyph_cache

namespace rivi_rodu {

void TextSystem::glyphs_in_band_cached(const SharedLayout& layout, std::array<float, 2> origin, bool inks,
                                       std::vector<atlas::GlyphQuad>& quads, float scale, float band_top,
                                       float band_bottom, float left, float right) {
  namespace gc = atlas::glyph_cache;
  if (!layout) return;
  const gc::Key key{gc::GlyphCache::identity(layout), gc::levels_hash(smoothing.levels), key_style()};
  gc::GlyphCache cache = std::move(glyph_cache);
  const auto put_back = [&] { glyph_cache = std::move(cache); };
  const std::size_t line_count = layout->lines().size();
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) {
    gc::Entry e = cache.spare ? std::move(*cache.spare) : gc::Entry{};
    cache.spare.reset();
    e.layout = layout;
    e.levels = smoothing.levels;
    e.clock = atlas.clock;
    e.last_frame = cache.frame;
    e.scale = scale;
    e.clear(line_count);
    cache.bytes += e.size();
    cache.watch(layout, key);
    it = cache.entries.emplace(key, std::move(e)).first;
  } else {
    gc::Entry& e = it->second;
    const bool changed = std::bit_cast<std::uint32_t>(e.scale) != std::bit_cast<std::uint32_t>(scale) ||
                         e.levels != smoothing.levels || e.glyphs.size() > gc::MAX_GLYPHS ||
                         e.lines.size() != line_count;
    if (changed) {
      if (e.last_frame + 1 >= cache.frame && e.glyphs.size() <= gc::MAX_GLYPHS) {
        // Changing every frame: drawn uncached rather than rebuilt every frame.
        put_back();
        glyphs_in_band(*layout, origin, inks, quads, scale, band_top, band_bottom, left, right);
        return;
      }
      const std::uint64_t old = e.size();
      e.levels = smoothing.levels;
      e.scale = scale;
      e.clear(line_count);
      cache.bytes = cache.bytes - std::min(cache.bytes, old) + e.size();
    }
  }
  gc::Entry& e = it->second;
  const std::uint64_t size_before = e.size();
  e.last_frame = cache.frame;

  const std::vector<typeset::Line>& lines = layout->lines();
  std::size_t first = 0;
  if (band_top > 0) {
    first = static_cast<std::size_t>(
        std::partition_point(lines.begin(), lines.end(), [&](const typeset::Line& l) { return l.bottom() < band_top; }) -
        lines.begin());
  }
  const bool unit = scale == 1.0f;
  for (std::size_t li = first; li < lines.size() && lines[li].top() <= band_bottom; ++li) {
    // A wide line's records would outweigh its text many times over: drawn where it shows.
    if (atlas::glyph_emit::is_wide(lines[li])) {
      emit_wide_line_glyphs(*layout, lines[li], origin, inks, quads, scale, left, right);
      continue;
    }
    if (e.lines[li].first == gc::UNFLATTENED) e.flatten(*layout, li, glyph_bytes, glyph_coords);
    std::uint32_t face_index = gc::UNFLATTENED;
    float line_y = 0;
    std::uint32_t bins = 0;
    for (std::uint32_t i = e.lines[li].first; i < e.lines[li].second; ++i) {
      if (atlas.clock != e.clock) {
        e.clock = atlas.clock;
        for (gc::Glyph& g : e.glyphs) g.state = 0;
      }
      gc::Glyph& g = e.glyphs[i];
      const gc::FaceSlot& fs = e.faces[g.face];
      if (g.face != face_index) {
        face_index = g.face;
        line_y = unit ? std::round(fs.face.baseline + origin[1]) : std::round(scale * fs.face.baseline + origin[1]);
        bins = atlas::glyph_emit::bins(scale * fs.face.size, effective_mode);
      }
      const float x = unit ? (g.x + origin[0]) + g.dx : scale * (g.x + g.dx) + origin[0];
      const float y = line_y + (unit ? g.dy : scale * g.dy);
      const atlas::glyph_emit::Snap at = atlas::glyph_emit::snap_in(x, y, bins, origin_offset);
      const std::uint32_t ink = ink_spans.empty() ? 0 : ink_of(g.byte);
      const std::uint32_t byte = inks ? g.byte : 0;
      const std::uint8_t level = smoothing.levels.empty() ? 0 : smoothing.level(ink);
      if (g.state != 0 && g.x_phase == at.x_phase && g.y_phase == at.y_phase && g.level == level) {
        if (g.state == 1) {
          touch_quad(g.slot);
          quads.push_back(atlas::glyph_emit::atlas_quad(g.slot, at.x, at.y, ink, byte));
        }
        continue;
      }
      const std::span<const std::int16_t> coords(e.coords.data() + fs.first, fs.end - fs.first);
      const atlas::glyph_emit::Outcome outcome = push_glyph(fs.face, coords, g.id, {x, y}, scale, ink, byte, quads);
      g.x_phase = outcome.x_phase;
      g.y_phase = outcome.y_phase;
      g.level = level;
      switch (outcome.tag) {
        case atlas::glyph_emit::Outcome::Tag::Placed:
          g.slot = outcome.slot;
          g.state = 1;
          break;
        case atlas::glyph_emit::Outcome::Tag::Blank:
          g.state = 2;
          break;
        case atlas::glyph_emit::Outcome::Tag::Elsewhere:
          g.state = 0;
          break;
      }
    }
  }
  const std::uint64_t size_after = e.size();
  cache.bytes = size_after >= size_before ? cache.bytes + (size_after - size_before)
                                          : cache.bytes - std::min(cache.bytes, size_before - size_after);
  put_back();
}

}  // namespace rivi_rodu
