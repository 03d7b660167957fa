#pragma once
// Line breaking of shaped layouts: per-paragraph indentation for blocks, per-line width
// caps, and keeping inline pills whole on one line.
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/records.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace typeset {
class Layout;
enum class Alignment : std::uint8_t;
}

namespace rivi_rodu::layout::line_break {

// The width of a line that never wraps.
inline constexpr float UNBOUNDED = std::numeric_limits<float>::max();

// (paragraph index, line index within the paragraph).
using LineKey = std::pair<std::size_t, std::size_t>;

struct Cap {
  LineKey key;
  float width = 0;
  bool operator==(const Cap&) const = default;
};

// The x offset of a paragraph's lines and the width its block takes off them, in pixels.
std::pair<float, float> indent(const block::Block* b, float size, float scale);

// Breaks a freshly shaped layout.
void break_new(typeset::Layout& layout, std::string_view text, std::span<const block::Block> blocks, bool use_blocks,
               std::uint32_t wrap, bool pretty, float size, float scale, float max_width);
// Breaks a layout again from top `y` and aligns it with the alignment code.
void rebreak_at_y(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap, std::uint8_t alignment,
                  float size, float scale, float max_width, double y);
// Breaking with the pill rule: pills split or overflowing a line move down whole.
void break_lines_with_blocks_at(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap,
                                std::vector<Cap> caps, float size, float scale, float max_width, float y);
// One pass with indentation and caps; `out` gets every line's key and given width.
void break_lines_capped(typeset::Layout& layout, std::span<const block::Block> blocks, bool wrap,
                        std::span<const Cap> caps, std::vector<Cap>& out, float size, float scale, float max_width,
                        float y);
// One scan of the pill rule; appends caps and says whether it added any.
bool collect_misplaced_pills(const typeset::Layout& layout, std::span<const Cap> widths, std::vector<Cap>& caps);

// The layout library's alignment of a code: 0 start, 1 end, 2 left, 3 center, 4 right,
// 5 and above justify.
typeset::Alignment alignment(std::uint8_t code);

}  // namespace rivi_rodu::layout::line_break
