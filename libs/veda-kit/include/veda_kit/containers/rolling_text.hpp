#pragma once
// Text whose changed characters roll: glyphs still present keep their place (sliding when
// they moved), glyphs that left roll out and new ones roll in, each a little later than the
// one before. What a key showed last is kept in a thread-local store.
#include <veda_kit/tokens/kit.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda_kit::containers::rolling_text {

struct RollingText {
  std::optional<tokens::kit::TextStyle> style;  // absent: the Kit's body
  std::string key;
  std::string text;
  std::pair<float, float> spring{0.36f, 0.12f};  // duration, bounce
  std::optional<tokens::kit::Color> color;       // absent: text_base
  bool numeric = false;
  std::uint8_t direction = 3;  // 0 to 3

  veda::el::El build(const Kit& kit) &&;
};

struct Glyph {
  std::string text;
  std::uint64_t id = 0;
  bool fresh = false;
  bool operator==(const Glyph&) const = default;
};

struct Memory {
  std::vector<std::pair<std::string, std::uint64_t>> glyphs;
  std::uint64_t counter = 0;
  std::uint64_t last_use = 0;
};

inline constexpr std::size_t MAX_KEYS = 512, KEEP_KEYS = 384;
inline constexpr std::size_t MAX_BYTES = 0x40000, KEEP_BYTES = 0x30000;
inline constexpr std::size_t MAX_MATCH_CELLS = 48 * 48;

struct Store {
  std::unordered_map<std::string, Memory> map;
  std::uint64_t tick = 0;
  std::size_t bytes = 0;

  // Forgets the least recently used keys other than `in_use` when over the limits.
  void evict(std::string_view in_use);
  static std::size_t accounted(const std::string& key, const Memory& m);
};

// This thread's store.
Store& memory();

// For each new glyph, the old glyph it continues, or none.
std::vector<std::optional<std::size_t>> diff(const std::vector<std::string>& old_texts,
                                             const std::vector<std::string>& new_texts, bool numeric);
// The new glyphs with their ids, and whether the key had been shown before.
std::pair<std::vector<Glyph>, bool> keys(std::string_view key, const std::vector<std::string>& texts, bool numeric);

}  // namespace veda_kit::containers::rolling_text
