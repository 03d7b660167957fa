#pragma once
// Cached glyph quads per laid-out text. Entries refer to their layout weakly, so a cache
// never keeps a layout alive and sees when one is gone.
#include <rivi_rodu/records.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

struct Entry {
  std::vector<std::uint8_t> levels;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // (first, end) glyph per line
  std::weak_ptr<typeset::Layout> layout;
  std::uint64_t clock = 0;
  std::uint64_t last_frame = 0;
  float scale = 0;
};

struct GlyphCache {
  // The address a layout is keyed by.
  static std::uint64_t identity(const SharedLayout& layout) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(layout.get()));
  }

  // Drops every entry of that layout.
  void forget(const SharedLayout& layout);
  // Drops every entry whose layout is gone.
  void drop_orphans();
  // Inserts an entry for a layout (emission fills it).
  void note(const SharedLayout& layout, std::uint64_t levels_hash, std::uint8_t style);

  std::unordered_map<Key, Entry, KeyHash> entries;
  std::optional<Entry> spare;
  std::uint64_t bytes = 0;
  std::uint64_t frame = 0;

 private:
  void recount();
};

}  // namespace rivi_rodu::atlas::glyph_cache
