#pragma once
// Everything painted around glyphs as flat rectangles: strikes, span decoration boxes and
// rings, underlines and highlights.
#include <rivi_rodu/layout/span.hpp>
#include <typeset/records.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
}

namespace rivi_rodu::layout::decorations {

// An outline: colour and width in pixels.
struct Ring {
  span::Rgba color{};
  float width = 0;
  bool operator==(const Ring&) const = default;
};

struct PaintedDeco {
  std::optional<Ring> ring;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  span::Rgba color{};
  float radius = 0;
  std::uint32_t last = 0;  // last byte a span decoration or highlight covers; 0 otherwise
  bool operator==(const PaintedDeco&) const = default;
};

// A ring asked for a range; only widths above 0 (layout units) count.
struct RingRequest {
  span::Rgba color{};
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float width = 0;
};

// Where an empty line's text would sit: baseline from the paragraph's top, ascent, descent.
struct EmptyLineMetrics {
  float baseline = 0;
  float ascent = 0;
  float descent = 0;
};

// The highlight rectangles of range boxes (with their line indices), as tall as the text
// they cover plus `pad_y` and `pad_x` wider each side; boxes on one line within 1 pixel
// merge.
void push_highlight_boxes(const typeset::Layout& layout, std::span<const std::pair<typeset::Rect, std::uint32_t>> boxes,
                          TextRange range, std::pair<float, float> offset, const span::Rgba& fill,
                          const std::optional<Ring>& ring, std::uint32_t last, float pad_x, float pad_y, float radius,
                          const std::optional<EmptyLineMetrics>& empty, std::vector<PaintedDeco>& out);

// The layout-relevant spans in order: shaped runs carry brush n (bit 15 cleared) for the
// n-th of them, counting from 1; brush 0 is the base style.
std::vector<const span::Span*> layout_spans(std::span<const span::Span> spans);

}  // namespace rivi_rodu::layout::decorations
