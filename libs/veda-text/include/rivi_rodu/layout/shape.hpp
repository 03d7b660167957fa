#pragma once
// The inputs of shaping and breaking a span list (`TextSystem::layout_keyed`), in order.
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <typeset/style.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rivi_rodu::layout::shape {

struct Request {
  std::optional<std::uint64_t> shape_key;  // computed when absent
  std::string_view text;
  std::span<const span::Span> spans;  // flat
  std::span<const block::Block> blocks;
  std::span<const span::PillChip> pills;
  span::LayoutStyle style;
  std::uint32_t wrap = 0;  // 1 wraps at width
  std::uint8_t align = 0;
  bool no_wrap = false;
  bool pretty = false;
  std::uint8_t cache_mode = 0;  // 0 cached, 1 not cached, 2 not cached in a fresh context
  std::uint8_t direction = 0;   // 0 from the text, 1 left to right, 2 right to left
  float scale = 1;
  float width = 0;  // pixels
};

// Settings in CSS list syntax ("'liga' 0, 'wght' 500"); unparsable items are skipped. A
// feature without a value, or "on", is 1; "off" is 0.
std::vector<typeset::FontFeature> parse_features(std::string_view css);
std::vector<typeset::FontVariation> parse_variations(std::string_view css);

// The style's variations at a size, with the optical size axis as the style asks.
std::vector<typeset::FontVariation> variations(const span::LayoutStyle& style, float size);

}  // namespace rivi_rodu::layout::shape
