#pragma once
// Cached glyph quads per laid-out text. Entries refer to their layout weakly, so a cache
// never keeps a layout alive and sees when one is gone.
#include <rivi_rodu/atlas/glyph_emit.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/records.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu::atlas::glyph_cache {

struct Key {
  std::uint64_t layout = 0;  // the shared layout's address
  std::uint64_t levels_hash = 0;
  std::uint8_t style = 0;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const;
};

inline constexpr std::uint32_t UNFLATTENED = 0xFFFF'FFFFu;
// Just under 2 MiB of glyph records; a larger entry is rebuilt.
inline constexpr std::size_t MAX_GLYPHS = 37'449;

struct Glyph {
  std::uint32_t id = 0;
  float x = 0;  // run x plus the advances before it
  float dx = 0;
  float dy = 0;
  std::uint32_t byte = 0;
  AtlasGlyph slot;
  std::uint16_t face = 0;
  std::uint8_t x_phase = 0;
  std::uint8_t y_phase = 0;
  std::uint8_t level = 0;
  std::uint8_t state = 0;  // 0 not cached, 1 placed, 2 blank
};

struct FaceSlot {
  glyph_emit::Face face;
  std::uint32_t first = 0;  // into `coords`
  std::uint32_t end = 0;
};

struct Entry {
  std::vector<std::uint8_t> levels;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // (first, end) glyph per line
  std::vector<Glyph> glyphs;
  std::vector<FaceSlot> faces;
  std::vector<std::int16_t> coords;
  std::weak_ptr<typeset::Layout> layout;
  std::uint64_t clock = 0;
  std::uint64_t last_frame = 0;
  float scale = 0;

  void clear(std::size_t line_count);
  void flatten(const typeset::Layout& layout, std::size_t line, std::vector<std::uint32_t>& bytes,
               std::vector<std::int16_t>& coords_scratch);
  std::uint64_t size() const;
};

struct GlyphCache {
  // The address a layout is keyed by.
  static std::uint64_t identity(const SharedLayout& layout) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(layout.get()));
  }

  // Once a frame: drops entries of layouts gone and trims to the budget.
  void begin_frame();
  // Drops every entry of that layout.
  void forget(const SharedLayout& layout);
  // Drops every entry whose layout is gone.
  void drop_orphans();
  // Inserts an empty entry for a layout.
  void note(const SharedLayout& layout, std::uint64_t levels_hash, std::uint8_t style);
  void recount();
  // Before an entry is made for the layout under the key: its destruction is to be reported.
  void watch(const SharedLayout& layout, const Key& key);

  std::unordered_map<Key, Entry, KeyHash> entries;
  std::optional<Entry> spare;
  std::uint64_t bytes = 0;
  std::uint64_t frame = 0;
  // Where the log of destroyed layouts was last read; none: every entry is to be checked.
  std::optional<std::uint64_t> released_at;
  std::vector<std::pair<std::uint64_t, std::uint8_t>> variants;  // the (levels, style) pairs keyed
  typeset::Released released;  // scratch
};

// Keeps a removed entry's buffers as the spare when they are worth it.
void retire(GlyphCache& cache, Entry&& entry);

// 64-bit FNV-1a.
std::uint64_t levels_hash(std::span<const std::uint8_t> levels);

}  // namespace rivi_rodu::atlas::glyph_cache
