#pragma once
// The runtime's text decisions between the layout solve and the text system: eliding a text
// that does not fit (a line clamp, or a one-line cut at the end, middle or start), re-mapping
// styled ranges onto the elided text, and the visible extent of a node's text.
#include <veda/runtime/types.hpp>
#include <veda_layout/store.hpp>

#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace veda::el::text_spec {
struct TextSpec;
struct RingRange;
}
namespace dudo_veru {
class TextEdit;
}

namespace veda::runtime::commit::text_layout {

inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
inline constexpr std::uint32_t ELLIPSIS_LEN = 3;

// An elided text: the layout of the source's first `keep_end` bytes, the ellipsis, and the
// source from `resume` on.
struct Elided {
  rivi_rodu::SharedLayout layout;
  std::uint32_t keep_end = 0;
  std::uint32_t resume = 0;
};

// Styled ranges re-mapped onto an elided text. Spans keep empty results so that styles stay
// aligned with their list; highlights, strikes and rings drop them.
struct Elision {
  // One source range [s, e) in the elided text.
  static rivi_rodu::TextRange map(types::Elision cut, rivi_rodu::TextRange range);
  static std::vector<rivi_rodu::layout::span::Span> spans(types::Elision cut,
                                                          std::span<const rivi_rodu::layout::span::Span> spans);
  static void spans_into(types::Elision cut, std::span<const rivi_rodu::layout::span::Span> spans,
                         std::vector<rivi_rodu::layout::span::Span>& out);
  static std::vector<rivi_rodu::layout::span::TextHighlight> highlights(
      types::Elision cut, std::span<const rivi_rodu::layout::span::TextHighlight> highlights);
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> strikes(
      types::Elision cut, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges);
  static std::vector<el::text_spec::RingRange> rings(types::Elision cut,
                                                     std::span<const el::text_spec::RingRange> rings);
};

// The layout style of a spec's text style.
rivi_rodu::layout::span::LayoutStyle layout_style(const el::text_spec::TextSpec& spec);
// The text system's layout input for a spec: its style, text and ranges, borrowed.
rivi_rodu::paragraphs::LayoutInput layout_input(const el::text_spec::TextSpec& spec, bool is_input, float scale);
// The alignment handed to a layout of the spec: centre (3) or end (1) for wrapping text so
// aligned, start (0) otherwise.
std::uint8_t layout_align(const el::text_spec::TextSpec& spec);

// A line clamp with an ellipsis, when the spec clamps and `full` does not fit N lines of
// `width` device pixels.
std::optional<Elided> clamped(rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec,
                              const typeset::Layout& full, float scale, float width);
// A one-line cut at the spec's truncation position that fits `width` device pixels.
Elided truncated(rivi_rodu::TextSystem& text, const el::text_spec::TextSpec& spec, float scale, float width);
// The cost an elision cache entry counts against the text system's budget.
std::uint32_t elision_cost(std::uint32_t keep_end, std::uint32_t resume, std::uint32_t source_len, bool cut);

// The caret's byte index in the displayed text, a composition's own cursor included; at most
// `text_len`.
std::size_t caret_index(const dudo_veru::TextEdit& edit, std::size_t text_len);
// The horizontal scroll of a one-line field that keeps its caret in view, in layout pixels:
// negative for right-to-left text. `previous` is the last offset in points.
float single_line_offset(const dudo_veru::TextEdit& edit, std::size_t text_len, const typeset::Layout& layout,
                         float previous, float scale, float visible_width);
// The same, remembered per node path in points; an inactive editor forgets its path.
float single_line_scroll(std::unordered_map<std::string, float>& offsets, const std::string& path,
                         const dudo_veru::TextEdit& edit, bool active, const typeset::Layout& layout, float scale,
                         float visible_width);

// Hands paragraph layouts from the old nodes to the new nodes of the same id, so that a long
// text is not laid out again; old nodes inside `kept` (first old index, count) ranges, which
// memo reuse carried over, and every layout that does not move, are dropped.
void release_kept_layouts(std::vector<Node>& old_nodes, std::vector<Node>& new_nodes,
                          const veda_layout::store::LayoutStore& store, rivi_rodu::TextSystem& text,
                          std::vector<std::pair<std::size_t, std::size_t>> kept);

// The visible text rectangle of a node (x, y, width, height in points) and the layout origin.
std::pair<std::array<float, 4>, std::array<float, 2>> text_extent(const Node& node,
                                                                   const el::text_spec::TextSpec& spec,
                                                                   const rivi_rodu::paragraphs::TextLayout& layout,
                                                                   std::array<float, 4> box, float scale);

}  // namespace veda::runtime::commit::text_layout
