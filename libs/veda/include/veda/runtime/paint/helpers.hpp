#pragma once
// Small shared routines of paint: glyph zoom, the rectangle-in-rounded-rectangle test and
// the count of what a node draws itself.
#include <veda/render/instance.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veda::runtime::types {
struct Node;
}
namespace rivi_rodu {
class TextSystem;
}
namespace rivi_rodu::atlas {
struct GlyphQuad;
}
namespace rivi_rodu::paragraphs {
class TextFlow;
struct BlockLine;
}
namespace rivi_rodu::block {
struct Block;
}
namespace rivi_rodu::layout::span {
struct LayoutStyle;
}
namespace dudo_veru::model {
struct RichStyle;
}
namespace rizo_zozod::pixels {
struct ImageAtlas;
}

namespace veda::runtime::paint::helpers {

// The instance scaled by k about `pivot` and moved to `origin`.
render::instance::Instance zoom_glyph(const render::instance::Instance& instance, std::array<float, 2> origin,
                                      std::array<float, 2> pivot, float k);
// How many items the node draws itself (border, image, grid, shape, fill, gradient or
// surface, shadows, text).
std::uint32_t own_paints(const types::Node& node);

// One corner of a rounded clip: its point and the directions pointing inwards (±1).
struct Corner {
  float x = 0;
  float y = 0;
  float sx = 1;
  float sy = 1;
};
// Whether `rect` (x0, y0, x1, y1) stays clear of the four rounded corners; a corner point on
// the arc fails (it must lie a pixel inside).
bool inside_rounded(const std::array<float, 4>& rect, const std::array<Corner, 4>& corners,
                    const std::array<float, 4>& radii);

// One emitted quad as an instance: a kind-2 glyph with the text system's coverage exponent
// for the premultiplied `color`, or a kind-7 inline image; none when the image cannot be placed.
std::optional<render::instance::Instance> glyph_or_image(const rivi_rodu::atlas::GlyphQuad& quad,
                                                         const rivi_rodu::TextSystem& text,
                                                         rizo_zozod::pixels::ImageAtlas* images,
                                                         const std::array<float, 4>& color,
                                                         const std::array<float, 4>& clip,
                                                         const std::array<float, 4>& fade, double time);

// A row of round dots of diameter `d`, `pitch` apart from x0, dots first..last inclusive, in
// the premultiplied `color`.
void push_spelling_marker(std::vector<render::instance::Instance>& list, float x0, float y, float d, float pitch,
                          std::size_t first, std::size_t last, const std::array<float, 4>& color,
                          const std::array<float, 4>& clip, const std::array<float, 4>& fade);

// What the caret of a text input is placed from: its laid-out flow and the edit's state.
struct CaretInput {
  const rivi_rodu::paragraphs::TextFlow* flow = nullptr;  // none: no caret
  float layout_width = 0;     // of the laid-out text, points of the layout
  bool single_line = false;
  std::uint8_t align = 0;     // 0 start, 1 centre, 2 end
  bool rtl = false;           // the flow runs right to left
  float padding_left = 0;     // points
  float padding_top = 0;
  float padding_right = 0;
  float scroll = 0;           // a single-line input's scroll offset, points
  std::size_t caret = 0;      // byte index in the laid-out text
  std::size_t text_length = 0;
  bool upstream = false;
  float line_height = 0;      // the spec's line height, else 1.25 × the font size, points
  // The composition's target start and end bytes while one is open.
  std::optional<std::pair<std::size_t, std::size_t>> composition;
};

struct Caret {
  float x = 0;  // device pixels
  float top = 0;
  float width = 0;
  float height = 0;
  std::array<float, 4> input_rect{};  // x, y, width, height in points
  bool operator==(const Caret&) const = default;
};

// The caret of a text input placed in `box` (left, top, right, bottom in device pixels);
// `snapped`: the box sits on the pixel grid by snapping (its fraction is kept). Zoom z is the
// node's accumulated scale, `scale` the device scale.
std::optional<Caret> input_caret(const CaretInput& in, const std::array<float, 4>& box, bool snapped, float zoom,
                                 float scale);

// A list marker of a rich text: its place (x in layout units, y the baseline in pixels), kind
// (1 bullet, 2 number), level and number.
struct BlockMarker {
  float x = 0;
  float y = 0;
  std::uint8_t type = 0;
  std::uint8_t level = 0;
  std::uint32_t number = 0;
  bool operator==(const BlockMarker&) const = default;
};
// The markers and the quote and code spans (top, bottom in pixels) of a rich text.
struct BlockPlan {
  std::vector<BlockMarker> markers;
  std::vector<std::array<float, 2>> quotes;
  std::vector<std::array<float, 2>> codes;
  bool operator==(const BlockPlan&) const = default;
};
// Walks the block lines with the paragraphs' kinds; `continuations` (sorted) lists the
// paragraphs that continue the item before them. Pixels are oy + zoom × the layout value;
// `indent` is the marker indent unit, `no_lines_baseline` and `no_lines_bottom` place the
// first paragraph of a text without block lines.
BlockPlan plan_blocks(std::span<const rivi_rodu::paragraphs::BlockLine> lines,
                      std::span<const rivi_rodu::block::Block> blocks, std::span<const std::uint32_t> continuations,
                      float indent, float scale, float oy, float zoom, float no_lines_baseline, float no_lines_bottom);

// A rich text's block decorations as emit_block_decorations draws them.
struct BlockText {
  const rivi_rodu::paragraphs::TextFlow* flow = nullptr;
  std::span<const rivi_rodu::block::Block> blocks;
  std::span<const std::uint32_t> continuations;
  const dudo_veru::model::RichStyle* rich = nullptr;  // none: the default style
  const rivi_rodu::layout::span::LayoutStyle* style = nullptr;  // of the element, for number labels
  float font_size = 0;
  float line_height = 0;  // the spec's, else 1.25 × the font size
  float layout_width = 0;
  std::array<float, 2> origin{};  // the text origin, device pixels
  std::array<float, 2> shift{};   // the glyph shift
  float left = 0;                 // content edges less the shift's x
  float right = 0;
  float scale = 1;
  float zoom = 1;
  float raster_zoom = 1;
  float opacity = 1;
  bool emit_at_zero = false;
  std::array<float, 4> text_color{};  // straight alpha
  bool srgb = false;
  std::array<float, 4> clip{};
  std::array<float, 4> fade{};
};
// Appends the code backgrounds, quote bars and list markers of a rich text.
void emit_block_decorations(std::vector<render::instance::Instance>& list, rivi_rodu::TextSystem* text,
                            rizo_zozod::pixels::ImageAtlas* images,
                            std::vector<rivi_rodu::atlas::GlyphQuad>& glyph_scratch, const BlockText& t);

}  // namespace veda::runtime::paint::helpers
