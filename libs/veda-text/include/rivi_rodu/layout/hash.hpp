#pragma once
// The 64-bit keys under which shaped and broken layouts are cached, all from one hasher.
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace rivi_rodu::layout::hash {

// Mixed into a shape key by callers that lay out with a given direction.
inline constexpr std::uint64_t LEFT_TO_RIGHT_TAG = 0xBB67AE8584CAA73Bull;
inline constexpr std::uint64_t RIGHT_TO_LEFT_TAG = 0x6A09E667F3BCC909ull;
inline constexpr std::uint64_t BALANCED_TAG = 0x7072657474790001ull;

// A 64-bit state folded with 128-bit products; integers, flags and tags are written as
// 64-bit words, f32 values by their bit patterns.
class KeyHasher {
 public:
  KeyHasher() = default;
  // A fresh hasher that has written `key`.
  static KeyHasher seeded(std::uint64_t key);

  void write(std::uint64_t word);
  void write_f32(float v);
  void write_bytes(std::span<const std::uint8_t> bytes);
  // The bytes, then the word 0xFF.
  void write_str(std::string_view text);
  // The element count, then the elements' bytes.
  void write_u32s(std::span<const std::uint32_t> values);
  std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

// The key of a text in a style at a scale, the width included when `with_width` is 1.
std::uint64_t text_hash(std::string_view text, std::span<const span::Span> spans, const span::LayoutStyle& style,
                        std::uint8_t with_width, float scale, float width);
// What the glyphs depend on: never the width.
std::uint64_t shape_key(std::string_view text, std::span<const span::Span> spans, const span::LayoutStyle& style,
                        bool no_wrap, std::span<const span::PillChip> pills, float scale);
// The shape key plus what line breaking depends on; `blocks` counts only when present.
std::uint64_t break_key(std::uint64_t shape_key, std::uint32_t wrap, std::uint8_t align,
                        std::optional<std::span<const block::Block>> blocks, float width);
// The key of an elided layout; the kind comes back unchanged.
std::pair<std::uint64_t, std::uint8_t> elide_key(std::uint64_t shape_key, std::uint8_t kind, std::uint64_t limit,
                                                 std::uint8_t mode, std::optional<std::span<const block::Block>> blocks,
                                                 float width);
// A fresh hasher over the text alone.
std::uint64_t run_hash(std::string_view text);

}  // namespace rivi_rodu::layout::hash
