#pragma once
// Text runs: per visual line (or same-direction piece of one) the characters of the laid-out
// text with their byte lengths, positions and widths, word starts, direction and box.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::el::text_spec {
struct TextSpec;
}
namespace rivi_rodu::paragraphs {
struct TextLayout;
struct Piece;
}

namespace veda::a11y::text::runs {

// A character of a run is at most this many bytes; longer clusters are cut.
inline constexpr std::size_t CHAR_BYTES = 255;

struct Line {
  std::vector<std::uint8_t> char_lens;
  std::vector<float> positions;  // from the left edge (the right edge when rtl)
  std::vector<float> widths;
  std::vector<std::uint8_t> word_starts;
  std::size_t start = 0;
  std::size_t end = 0;  // past a trailing line break
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool rtl = false;
  bool continued = false;
  bool operator==(const Line&) const = default;
};

// Appends the byte range [start, end) of `text` as characters of at most 255 bytes, each cut
// on a UTF-8 boundary: the first at `position` with `width`, the rest after it with width 0.
void push_span_chunks(std::string_view text, std::size_t start, std::size_t end, Line& line, float position,
                      float width);

// The run and the character in it at a byte offset; none without runs. An offset at a run's
// end belongs to the next run; at the last run's end it gives that run's character count.
std::optional<std::pair<std::size_t, std::size_t>> position(const std::vector<Line>& lines, std::size_t offset);

// At most this many runs per node; the next suffix is the long-field line box.
inline constexpr std::size_t MAX_RUNS = 32766;

// Where the runs of a text start and how layout units become points.
struct Origin {
  float x = 0;
  float y = 0;
  float scale = 1;  // layout units per point
};

// The runs of the laid-out text, in text order, covering it without gaps; none when the
// layout cannot be read (an unshaped paragraph without its ASCII estimate, or one outside
// printable ASCII, stops the walk and the caller rejects the partial list).
std::vector<Line> lines(const rivi_rodu::paragraphs::TextLayout& layout, std::string_view text, Origin origin);

// Where the laid-out text ends; none when the layout runs past the text.
std::optional<std::size_t> layout_end_byte(const rivi_rodu::paragraphs::TextLayout& layout, std::string_view text);

// One run over a whole visual line of a shaped paragraph, not cut by direction; none for a
// line without a finite box.
std::optional<Line> build_visual_line(const rivi_rodu::paragraphs::Piece& piece, std::size_t line_index,
                                      std::string_view text, Origin origin);

// Appends the paragraph's visual lines that meet [window top, bottom] (layout units of the
// flow; all lines without a window), up to `maximum` runs in the list.
void push_piece_lines_in(const rivi_rodu::paragraphs::Piece& piece, std::string_view text, Origin origin,
                         std::optional<std::pair<float, float>> window, std::size_t maximum, std::vector<Line>& out);

// The text the runs describe and the runs.
struct NodeRuns {
  std::string owned;          // the displayed text of a secure or composing field
  std::string_view borrowed;  // else the node's own text
  bool is_owned = false;
  std::vector<Line> lines;
  std::string_view text() const { return is_owned ? std::string_view(owned) : borrowed; }
};

// A text node's runs, or none when it shows no readable layout (long fields, elided text,
// texts over 64 KiB outside paragraph layout, layouts that do not cover the text).
std::optional<NodeRuns> a11y_lines(const runtime::RuntimeCore& core, std::size_t index);

// The text origin of a node in window points and the scale from layout units.
Origin a11y_text_origin(const runtime::RuntimeCore& core, std::size_t index, const el::text_spec::TextSpec& spec,
                        const rivi_rodu::paragraphs::TextLayout& layout);

// The byte length of the node's text as drawn: the masked text of a secure field, the model
// text with an open composition folded in.
std::optional<std::size_t> a11y_drawn_len(const runtime::RuntimeCore& core, std::size_t index);

}  // namespace veda::a11y::text::runs
