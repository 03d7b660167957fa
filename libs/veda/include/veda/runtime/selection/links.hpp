#pragma once
// Links in text: which link is hovered, pressed or focused, and the backgrounds, outlines and
// underlines a link in such a state paints.
#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
}
namespace rivi_rodu::paragraphs {
struct Piece;
}
namespace veda::runtime::types {
struct Elision;
}

namespace veda::runtime::selection::links {

// A link's bytes [start, end) of a text of `length` bytes, clamped to the text and, when the
// text is elided, mapped onto the shown text (the kept head, three bytes of ellipsis, the
// resumed tail). A link wholly inside the elided part comes back empty.
std::pair<std::uint64_t, std::uint64_t> shown_range(std::uint64_t start, std::uint64_t end, std::uint64_t length,
                                                    const types::Elision* elision);

struct LinkStates {
  bool hovered = false;
  std::uint64_t hovered_link = 0;
  bool pressed = false;  // the hovered link is the pressed one
  std::uint64_t pressed_link = 0;
  bool focused = false;
  std::uint64_t focused_link = 0;
  bool operator==(const LinkStates&) const = default;
};

// One link in a state: its shown range, its look in that state, the margin its background
// reaches beyond the text each side (points) and whether touching backgrounds merge.
struct LinkEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  rivi_rodu::layout::span::LinkPaint paint;
  float margin = 2;
  bool merge = false;
  bool operator==(const LinkEntry&) const = default;
};

struct LinkFx {
  std::vector<LinkEntry> entries;

  bool empty() const { return entries.empty(); }
  // The glyph colour of the first entry over the byte that sets one.
  std::optional<rivi_rodu::layout::span::Rgba> color_at(std::uint64_t byte) const;
  // The decorations of the entries over one piece of a text, ranges in text bytes.
  void decos_piece(const rivi_rodu::paragraphs::Piece& piece, std::uint32_t length, std::array<float, 2> origin,
                   std::vector<rivi_rodu::layout::decorations::PaintedDeco>& out, float scale) const;
  // The decorations of entries over one laid-out text; a decoration that lands on one already
  // in the list only recolours it, so pieces painting one link give one background.
  static void decos(std::span<const LinkEntry> entries, const typeset::Layout& layout, std::uint32_t length,
                    std::array<float, 2> origin, std::vector<rivi_rodu::layout::decorations::PaintedDeco>& out,
                    float scale);
};

// The entry a link gets in its state, or none when it shows nothing there. `text_color` is
// the colour at the link's first byte, which a focus look without colours rings it in.
std::optional<LinkEntry> entry_for(const rivi_rodu::layout::span::Link& link, std::uint32_t start, std::uint32_t end,
                                   bool pressed, bool hovered, bool focused, rivi_rodu::layout::span::Rgba text_color,
                                   float margin, bool merge);

}  // namespace veda::runtime::selection::links
