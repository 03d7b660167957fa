#pragma once
// Multi-paragraph text: the input record of a text element's layout, the result (one
// shaped layout, or a flow of paragraphs each with its own layout), and `TextFlow`, the
// read-only view every query about laid-out text goes through.
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/records.hpp>
#include <typeset/records.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rivi_rodu::paragraphs {

namespace lazy {
struct AsciiLine;
struct Lazy;
}

using direction::Flow;

// What an element's text spec hands layout; everything is borrowed.
struct LayoutInput {
  std::optional<std::uint64_t> shape_key;  // held by the spec for this scale
  layout::span::LayoutStyle style;
  std::string_view text;
  std::span<const layout::span::Span> spans;
  std::span<const block::Block> blocks;  // by paragraph index; may be shorter
  std::span<const layout::span::PillChip> pills;
  std::uint8_t direction = 0;  // 0 automatic for the whole text, 1 given by rtl, 2 per paragraph
  bool rtl = false;
  bool no_wrap = false;
  bool balanced = false;
  bool uncached = false;
  bool force_paragraphs = false;
  bool allow_paragraphs = false;
};

// The basis on which a flow's keys were made, kept when they can be reused after edits.
struct Keyed {
  std::shared_ptr<const std::string> text;
  std::uint64_t seed = 0;
  Flow flow;
};

struct Paragraph {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pills;  // relative to start
  std::size_t start = 0;
  std::size_t end = 0;  // the line break excluded
  float width = 0;
  float full_width = 0;
  float inset_start = 0;
  float inset_end = 0;
  std::uint64_t key = 0;
  SharedLayout layout;
  float top = 0;
  float y_phase = 0;
  float height = 0;
  std::uint32_t lines = 1;
  Flow flow;
  bool shaped = true;
  bool run = false;
};

// Immutable once built.
struct ParagraphLayout {
  std::vector<Paragraph> paragraphs;
  std::uint32_t wrap = 0;
  float max_width = 0;
  std::optional<Keyed> keyed;
  std::uint64_t shape_key = 0;
  std::shared_ptr<const lazy::Lazy> lazy;
  float width = 0;
  float full_width = 0;
  float height = 0;
  float newline_width = 0;
  float blank_baseline = 0;
  float ascent = 0;
  float descent = 0;
  bool spans_sorted = false;
  std::uint8_t align = 0;

  // The advance table while estimates wait and lines start at the left; else none.
  std::shared_ptr<const lazy::AsciiLine> waiting_ascii() const;
};

class TextFlow;

// A text's layout: one shaped layout, or paragraphs.
struct TextLayout {
  struct Whole {
    SharedLayout layout;
  };
  struct Paragraphs {
    std::shared_ptr<const ParagraphLayout> layout;
  };
  std::variant<Whole, Paragraphs> v;

  bool is_whole() const { return v.index() == 0; }
  const SharedLayout* whole() const { return std::get_if<Whole>(&v) ? &std::get_if<Whole>(&v)->layout : nullptr; }
  const ParagraphLayout* paragraphs() const {
    const auto* p = std::get_if<Paragraphs>(&v);
    return p ? p->layout.get() : nullptr;
  }
  TextFlow flow() const;
};

// A list handed back as the caller gave it when nothing needed changing, else a changed copy.
template <class T>
struct MaybeBorrowed {
  std::span<const T> borrowed;
  std::vector<T> owned;
  bool is_borrowed = true;

  std::span<const T> view() const { return is_borrowed ? borrowed : std::span<const T>(owned); }
};

using PillRangeList = std::span<const std::pair<std::uint32_t, std::uint32_t>>;

// The spans overlapping [start, end), clipped to it and moved into the shaped text of a
// paragraph starting at `start` with pills `pills` (relative to start), one at a time.
class SpansIn {
 public:
  std::optional<layout::span::Span> next();
  // The input span the last `next` answered from.
  const layout::span::Span* source() const { return source_; }

 private:
  friend SpansIn spans_in(std::span<const layout::span::Span>, std::size_t, std::size_t, PillRangeList, bool);
  const layout::span::Span* at_ = nullptr;
  const layout::span::Span* stop_ = nullptr;
  const layout::span::Span* source_ = nullptr;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  PillRangeList pills_;
  bool narrowed_ = false;
};

// Sorted lists of more than 8 spans are narrowed by binary search first.
SpansIn spans_in(std::span<const layout::span::Span> spans, std::size_t start, std::size_t end, PillRangeList pills,
                 bool sorted);

// One paragraph as queries see it; the single piece of a whole layout spans every position.
struct Piece {
  std::span<const std::pair<std::uint32_t, std::uint32_t>> pill_ranges;
  const SharedLayout* slot = nullptr;
  std::size_t start = 0;
  std::size_t end = std::numeric_limits<std::size_t>::max();
  std::size_t index = 0;
  float inset_start = 0;
  float inset_end = 0;
  const typeset::Layout* layout = nullptr;
  float top = 0;
  float height = 0;
  Flow flow;
  bool is_shaped = true;
  bool spans_sorted = false;
  bool whole = false;

  // A flow position in the paragraph's shaped text (pills are wrapped in 3-byte isolates).
  std::size_t shaped(std::size_t position) const;
  // A shaped position back in the flow text.
  std::size_t content(std::size_t shaped) const;
  // The overlap of [start, end) with the paragraph, in shaped positions.
  std::optional<std::pair<std::size_t, std::size_t>> clip(std::size_t start, std::size_t end) const;

  // A strike-through range and its optional colour.
  struct Strike {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<std::array<float, 4>> color;
    bool operator==(const Strike&) const = default;
  };
  // The strikes that overlap the paragraph, clipped, in shaped positions.
  std::vector<Strike> strikes(std::span<const Strike> all) const;
  // The flow's spans of this paragraph, clipped, in shaped positions.
  MaybeBorrowed<layout::span::Span> spans(std::span<const layout::span::Span> all) const;
  // The flow's chips of this paragraph's pills, ranged over their text between the isolates
  // as the paragraph was shaped; chips shaping skipped (empty, overlapping, straddling) are
  // left out.
  MaybeBorrowed<layout::span::PillChip> pills(std::span<const layout::span::PillChip> all) const;
};

class Pieces;

// What a click found: the position, the other end of the clicked cluster, the affinity.
struct FlowHit {
  std::size_t position = 0;
  std::optional<std::size_t> anchor;
  bool upstream = false;
  bool operator==(const FlowHit&) const = default;
};

// One line for block decorations.
struct BlockLine {
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  bool line_end = false;
  bool operator==(const BlockLine&) const = default;
};

// A borrowed view of a TextLayout; positions are bytes of the flow text, geometry the flow's
// pixels from the top of its first paragraph.
class TextFlow {
 public:
  static TextFlow of_whole(const SharedLayout& layout);
  static TextFlow of_paragraphs(const ParagraphLayout& layout);

  // The first paragraph's direction (left to right without paragraphs).
  Flow flow() const;
  Pieces pieces() const;
  Pieces pieces_in(float top, float bottom) const;
  Piece piece_at(std::size_t position) const;

  // Left and right over all lines; none without lines.
  std::optional<std::pair<float, float>> extent() const;
  // At least one line high; to 1/64 with fine rounding, else whole pixels up.
  float spec_height(const layout::span::LayoutStyle& style, float scale, bool fine) const;
  // How far a growing text's height is held back, in points.
  float stream_height_lag(float width, float scale) const;
  std::vector<BlockLine> block_lines(float fallback_line_height) const;
  FlowHit hit(float x, float y) const;
  typeset::Rect caret(std::size_t position, bool upstream, float width) const;
  std::size_t line_edge(std::size_t position, bool end) const;
  std::optional<std::pair<std::size_t, float>> move_line(std::size_t position, bool down, bool keep_goal,
                                                         float goal_x) const;
  // Boxes with their baselines; a covered paragraph break shows as extra width.
  std::vector<std::pair<typeset::Rect, float>> range_boxes(std::size_t start, std::size_t end,
                                                           bool include_pills) const;
  // Boxes without pills or breaks, each only as tall as the text runs it covers.
  std::vector<typeset::Rect> inline_range_boxes(std::size_t start, std::size_t end) const;

  const SharedLayout* whole() const { return whole_; }
  const ParagraphLayout* paragraphs() const { return paragraphs_; }

 private:
  friend class Pieces;
  Piece piece(std::size_t index) const;
  std::size_t index_at(std::size_t position) const;
  float empty_caret_x(const Paragraph& p, float width) const;

  const SharedLayout* whole_ = nullptr;
  const ParagraphLayout* paragraphs_ = nullptr;
};

class Pieces {
 public:
  std::optional<Piece> next();

 private:
  friend class TextFlow;
  TextFlow flow_;
  bool pending_whole_ = false;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  float limit_ = std::numeric_limits<float>::infinity();
};

inline TextFlow TextLayout::flow() const {
  return is_whole() ? TextFlow::of_whole(*whole()) : TextFlow::of_paragraphs(*paragraphs());
}

}  // namespace rivi_rodu::paragraphs
