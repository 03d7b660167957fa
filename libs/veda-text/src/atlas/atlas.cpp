#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace rivi_rodu::atlas {

namespace {

constexpr std::size_t PAGE_BYTES = std::size_t{PAGE_SIZE} * PAGE_SIZE;

[[noreturn]] void atlas_short_buffer(const char* what) {
  std::fprintf(stderr, "atlas: %s: the bitmap holds fewer bytes than its size\n", what);
  std::abort();
}

void atlas_merge_dirty(PageDirty& d, std::uint32_t first, std::uint32_t end) {
  if (d.pending) {
    d.first = std::min(d.first, first);
    d.end = std::max(d.end, end);
  } else {
    d = {true, first, end};
  }
}

bool atlas_pinned(std::uint32_t mask, std::size_t page) { return ((mask >> std::min<std::size_t>(page, 31)) & 1) != 0; }

}  // namespace

void* zeroed_page_memory(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void free_page_memory(void* memory, std::size_t bytes) noexcept {
  if (memory && bytes) ::munmap(memory, bytes);
}

Atlas Atlas::make() {
  Atlas a;
  a.outlines = outline::store::OutlineStore::make();
  a.base_page_ = true;
  return a;
}

Atlas Atlas::empty() { return Atlas{}; }

std::size_t IconKeyHash::operator()(const IconKey& k) const {
  return ((((k.source << 5) | (k.source >> 59)) ^ k.size) * 0x517CC1B727220A95ull);
}

std::uint64_t Atlas::next_generation() {
  const std::uint64_t g = generation;
  generation = generation == std::numeric_limits<std::uint64_t>::max() ? 1 : generation + 1;
  return g;
}

std::uint8_t* Atlas::pixels_of(std::size_t p) {
  AtlasPage& pg = page(p);
  if (pg.pixels.empty()) pg.pixels.resize(PAGE_BYTES);
  return pg.pixels.data();
}

void Atlas::touch(AtlasPage& pg, std::uint64_t area) {
  pg.recency = 2;
  const std::uint64_t sum = std::uint64_t{pg.touched_area} + area;
  pg.touched_area = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

void Atlas::touch_page(std::size_t p, std::uint64_t area) {
  if (p < page_count()) touch(page(p), area);
}

bool Atlas::place(std::size_t p, std::uint32_t w, std::uint32_t h, Placement& at) {
  AtlasPage& pg = page(p);
  if (pg.cursor_x + w > PAGE_SIZE - 1) {
    pg.shelf_y += pg.shelf_height + 1;
    pg.cursor_x = 1;
    pg.shelf_height = 0;
  }
  if (pg.shelf_y + h > PAGE_SIZE - 1) {
    pg.overflowed = true;
    return false;
  }
  at = {static_cast<std::uint16_t>(p), pg.cursor_x, pg.shelf_y};
  pg.cursor_x += w + 1;
  pg.shelf_height = std::max(pg.shelf_height, h);
  return true;
}

std::optional<Placement> Atlas::alloc(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || w > MAX_SLOT || h > MAX_SLOT) return std::nullopt;
  Placement at;
  const auto done = [&]() -> std::optional<Placement> {
    pixels_of(at.page);
    return at;
  };
  for (std::size_t p = 0; p < page_count(); ++p) {
    if (!page(p).overflowed && place(p, w, h, at)) return done();
  }
  for (std::size_t p = 0; p < page_count(); ++p) {
    if (place(p, w, h, at)) return done();
  }
  std::optional<std::size_t> victim;
  for (int pass = 0; pass < 2 && !victim; ++pass) {
    for (std::size_t p = 0; p < page_count(); ++p) {
      const AtlasPage& pg = page(p);
      const bool fits = pass == 0 ? pg.recency == 0 : pg.recency != 2;
      if (pg.empty() || !fits) continue;
      if (!victim || pg.stamp < page(*victim).stamp) victim = p;
    }
  }
  if (victim) {
    evict_page(*victim);
    place(*victim, w, h, at);
    return done();
  }
  if (pages.size() >= MAX_EXTRA_PAGES) return std::nullopt;
  ++clock;
  AtlasPage fresh;
  fresh.stamp = clock;
  fresh.generation = next_generation();
  fresh.pixels.resize(PAGE_BYTES);
  pages.push_back(std::move(fresh));
  place(page_count() - 1, w, h, at);
  return done();
}

void Atlas::zero_box(std::size_t p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  std::uint8_t* px = pixels_of(p);
  for (std::uint32_t y = y0; y <= y1; ++y) std::memset(px + std::size_t{y} * PAGE_SIZE + x0, 0, x1 - x0 + 1);
}

std::optional<AtlasGlyph> Atlas::put(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> pixels,
                                     std::int32_t left, std::int32_t top) {
  if (pixels.size() < std::size_t{w} * h) atlas_short_buffer("put");
  const std::optional<Placement> at = alloc(w, h);
  if (!at) return std::nullopt;
  const std::uint32_t x = at->x, y = at->y;
  std::uint8_t* px = pixels_of(at->page);
  zero_box(at->page, x - 1, y - 1, x + w, y - 1);
  for (std::uint32_t i = 0; i < h; ++i) {
    std::uint8_t* row = px + std::size_t{y + i} * PAGE_SIZE;
    row[x - 1] = 0;
    std::memcpy(row + x, pixels.data() + std::size_t{i} * w, w);
    row[x + w] = 0;
  }
  zero_box(at->page, x - 1, y + h, x + w, y + h);
  AtlasPage& pg = page(at->page);
  atlas_merge_dirty(pg.dirty, y - 1, y + h + 1);
  touch(pg, std::uint64_t{w} * h);
  return AtlasGlyph{x, y, w, h, left, top, at->page, 0};
}

std::optional<std::pair<AtlasGlyph, std::uint64_t>> Atlas::put_bordered(std::uint32_t n, std::span<const std::uint8_t> pixels) {
  if (pixels.size() < std::size_t{n} * n) atlas_short_buffer("put_bordered");
  if (n > MAX_SLOT - 2) return std::nullopt;
  const std::optional<Placement> at = alloc(n + 2, n + 2);
  if (!at) return std::nullopt;
  const AtlasGlyph slot{at->x, at->y, n + 2, n + 2, 0, 0, at->page, 0};
  write_bordered_pixels(slot, n, pixels);
  AtlasPage& pg = page(at->page);
  touch(pg, std::uint64_t{n + 2} * (n + 2));
  return std::pair{slot, pg.generation};
}

void Atlas::write_bordered_pixels(const AtlasGlyph& slot, std::uint32_t n, std::span<const std::uint8_t> pixels) {
  if (pixels.size() < std::size_t{n} * n) atlas_short_buffer("write_bordered_pixels");
  const std::uint32_t x = slot.x, y = slot.y;
  std::uint8_t* px = pixels_of(slot.page);
  for (std::uint32_t r : {y - 1, y, y + n + 1, y + n + 2}) zero_box(slot.page, x - 1, r, x + n + 2, r);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* row = px + std::size_t{y + 1 + i} * PAGE_SIZE;
    row[x - 1] = row[x] = 0;
    std::memcpy(row + x + 1, pixels.data() + std::size_t{i} * n, n);
    row[x + n + 1] = row[x + n + 2] = 0;
  }
  atlas_merge_dirty(page(slot.page).dirty, y - 1, y + n + 3);
}

bool InPlaceAtlas::write_bordered(const AtlasGlyph& slot, std::uint64_t generation, std::uint32_t n,
                                  std::span<const std::uint8_t> pixels) {
  if (n > MAX_SLOT - 2 || slot.w != n + 2 || slot.h != n + 2) return false;
  if (slot.page >= atlas_.page_count() || atlas_.page(slot.page).generation != generation) return false;
  // A slot that could not have come from the packer is refused rather than written out of bounds.
  if (slot.x < 1 || slot.y < 1 || slot.x + slot.w > PAGE_SIZE - 1 || slot.y + slot.h > PAGE_SIZE - 1) return false;
  atlas_.write_bordered_pixels(slot, n, pixels);
  return true;
}

void Atlas::queue_fill(std::size_t p, const GlyphKey& key) {
  if (fill_queue.size() <= p) fill_queue.resize(p + 1);
  fill_queue[p].push_back(key);
}

std::optional<AtlasGlyph> Atlas::reserve(const GlyphKey& key, std::uint32_t w, std::uint32_t h, std::int32_t left,
                                         std::int32_t top, const fill::FillSource& source) {
  const std::optional<Placement> at = alloc(w, h);
  if (!at) return std::nullopt;
  const std::uint32_t x = at->x, y = at->y;
  zero_box(at->page, x - 1, y - 1, x + w, y + h);
  touch(page(at->page), std::uint64_t{w} * h);
  const AtlasGlyph slot{x, y, w, h, left, top, at->page, static_cast<std::uint8_t>(source.coverage == 3 ? 1 : 0)};
  residency[key] = fill::Residency{fill::Residency::Tag::Queued, slot, source};
  queue_fill(at->page, key);
  zevo_zovi::marks::add("text.gpu_fills", 1);
  return slot;
}

void Atlas::evict_page(std::size_t p) {
  if (p >= page_count()) return;
  std::erase_if(residency, [p](const auto& kv) {
    return kv.second.tag != fill::Residency::Tag::Blank && kv.second.slot.page == p;
  });
  if (p < fill_queue.size()) fill_queue[p].clear();
  if (p < filled.size()) filled[p].clear();
  std::erase_if(icons, [p](const auto& kv) { return kv.second && kv.second->page == p; });
  ++clock;
  AtlasPage& pg = page(p);
  pg.dirty.pending = false;
  pg.stamp = clock;
  pg.cursor_x = 1;
  pg.shelf_y = 1;
  pg.shelf_height = 0;
  pg.touched_area = 0;
  pg.recency = 0;
  pg.overflowed = false;
  pg.generation = next_generation();
}

void Atlas::begin_frame(std::uint32_t pinned) {
  if (pinned == 0 && outlines.full) {
    outlines.reset();
    std::erase_if(residency, [](const auto& kv) {
      return kv.second.tag == fill::Residency::Tag::Queued || kv.second.tag == fill::Residency::Tag::Filled;
    });
    for (auto& list : fill_queue) list.clear();
    for (auto& list : filled) list.clear();
    ++clock;
  }
  std::uint64_t area = 0;
  std::size_t overflowed = 0;
  for (std::size_t p = 0; p < page_count(); ++p) {
    area += page(p).touched_area;
    overflowed += page(p).overflowed ? 1 : 0;
  }
  const std::size_t keep = 2 + std::min<std::uint64_t>(area / 2'097'152, 6);
  if (pages.size() >= keep || overflowed >= keep) {
    std::optional<std::size_t> oldest;
    for (std::size_t p = 0; p < std::min(keep, page_count()); ++p) {
      const AtlasPage& pg = page(p);
      if (!pg.overflowed || atlas_pinned(pinned, p)) continue;
      if (!oldest || pg.stamp < page(*oldest).stamp) oldest = p;
    }
    if (oldest) evict_page(*oldest);
    if (keep <= pages.size()) {
      for (std::size_t p = keep; p < page_count(); ++p) {
        if (!atlas_pinned(pinned, p) && !page(p).empty()) evict_page(p);
      }
    }
    while (!pages.empty() && page_count() - 1 >= keep) {
      const std::size_t last = page_count() - 1;
      if (atlas_pinned(pinned, last) || !page(last).empty()) break;
      pages.pop_back();
      if (fill_queue.size() > last) fill_queue.resize(last);
      if (filled.size() > last) filled.resize(last);
    }
  }
  for (std::size_t p = 0; p < page_count(); ++p) {
    AtlasPage& pg = page(p);
    pg.recency = atlas_pinned(pinned, p) ? 2 : (pg.recency == 2 ? 1 : 0);
    pg.touched_area = 0;
  }
}

void Atlas::invalidate() {
  for (std::size_t p = 0; p < page_count(); ++p) {
    AtlasPage& pg = page(p);
    pg.dirty = {!pg.empty(), 0, page_rows(p)};
  }
  outlines.mark_all_dirty();
}

std::uint32_t Atlas::page_rows(std::size_t p) const {
  if (p >= page_count()) return 0;
  const AtlasPage& pg = page(p);
  if (pg.empty()) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{pg.shelf_y} + pg.shelf_height + 1, PAGE_SIZE));
}

bool Atlas::has_pending_fills() const {
  return std::any_of(fill_queue.begin(), fill_queue.end(), [](const auto& l) { return !l.empty(); });
}

std::vector<std::pair<std::uint32_t, std::vector<fill::QueuedFill>>> Atlas::take_fills() {
  std::vector<std::vector<GlyphKey>> queue = std::move(fill_queue);
  fill_queue.clear();
  std::vector<std::pair<std::uint32_t, std::vector<fill::QueuedFill>>> out;
  for (std::size_t p = 0; p < queue.size(); ++p) {
    std::vector<fill::QueuedFill> fills;
    for (const GlyphKey& key : queue[p]) {
      const auto it = residency.find(key);
      if (it == residency.end() || it->second.tag != fill::Residency::Tag::Queued || it->second.slot.page != p) continue;
      const AtlasGlyph& s = it->second.slot;
      fills.push_back({s.x, s.y, s.w, s.h, it->second.source});
      it->second.tag = fill::Residency::Tag::Filled;
      if (filled.size() <= p) filled.resize(p + 1);
      filled[p].push_back(key);
    }
    if (!fills.empty()) out.emplace_back(static_cast<std::uint32_t>(p), std::move(fills));
  }
  return out;
}

void Atlas::rows_uploaded(std::size_t p, std::uint32_t first, std::uint32_t last) {
  upload_generation = upload_generation == std::numeric_limits<std::uint64_t>::max() ? 1 : upload_generation + 1;
  if (p >= filled.size()) return;
  // Only glyphs the GPU filled can be overwritten; the list drops those that left the page's
  // filled state since (evicted, queued again, placed elsewhere).
  auto& list = filled[p];
  std::erase_if(list, [&](const GlyphKey& key) {
    const auto it = residency.find(key);
    if (it == residency.end() || it->second.tag != fill::Residency::Tag::Filled || it->second.slot.page != p) return true;
    const auto& slot = it->second.slot;
    if (slot.y > last || std::uint64_t{slot.y} + slot.h < first) return false;
    it->second.tag = fill::Residency::Tag::Queued;
    queue_fill(p, key);
    return true;
  });
}

bool GlyphKey::operator==(const GlyphKey& o) const {
  return font_id == o.font_id && index == o.index && glyph == o.glyph &&
         std::bit_cast<std::uint32_t>(ppem) == std::bit_cast<std::uint32_t>(o.ppem) && coords_hash == o.coords_hash &&
         x_phase == o.x_phase && y_phase == o.y_phase &&
         std::bit_cast<std::uint32_t>(dilation) == std::bit_cast<std::uint32_t>(o.dilation) && style == o.style &&
         skew == o.skew && embolden == o.embolden;
}

std::size_t GlyphKeyHash::operator()(const GlyphKey& k) const {
  std::size_t h = 0;
  const auto add = [&h](std::uint64_t w) { h = (((h << 5) | (h >> 59)) ^ w) * 0x517CC1B727220A95ull; };
  add(k.font_id);
  add(k.index);
  add(k.glyph);
  add(std::bit_cast<std::uint32_t>(k.ppem));
  add(k.coords_hash);
  add(k.x_phase);
  add(k.y_phase);
  add(std::bit_cast<std::uint32_t>(k.dilation));
  add(k.style);
  add(k.skew);
  add(k.embolden);
  return h;
}

}  // namespace rivi_rodu::atlas
