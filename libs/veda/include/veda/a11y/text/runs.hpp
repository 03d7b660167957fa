#pragma once
// Text runs: per visual line (or same-direction piece of one) the characters of the laid-out
// text with their byte lengths, positions and widths, word starts, direction and box.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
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

// The byte length of the node's text as drawn: the masked text of a secure field, the model
// text with an open composition folded in.
std::optional<std::size_t> a11y_drawn_len(const runtime::RuntimeCore& core, std::size_t index);

}  // namespace veda::a11y::text::runs
