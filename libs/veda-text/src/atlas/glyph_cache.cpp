#include <rivi_rodu/atlas/glyph_cache.hpp>

namespace rivi_rodu::atlas::glyph_cache {

std::size_t KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  for (std::uint64_t w : {k.layout, k.levels_hash, std::uint64_t{k.style}}) {
    h = (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull;
  }
  return h;
}

void GlyphCache::recount() {
  bytes = 0;
  for (const auto& [key, e] : entries) bytes += e.levels.size() + 8 * e.lines.size() + 528;
}

void GlyphCache::forget(const SharedLayout& layout) {
  const std::uint64_t id = identity(layout);
  std::erase_if(entries, [&](const auto& kv) {
    if (kv.first.layout != id) return false;
    spare = kv.second;
    return true;
  });
  recount();
}

void GlyphCache::drop_orphans() {
  std::erase_if(entries, [](const auto& kv) { return kv.second.layout.expired(); });
  recount();
}

void GlyphCache::note(const SharedLayout& layout, std::uint64_t levels_hash, std::uint8_t style) {
  Entry e;
  e.layout = layout;
  e.last_frame = frame;
  entries[Key{identity(layout), levels_hash, style}] = std::move(e);
  recount();
}

}  // namespace rivi_rodu::atlas::glyph_cache
