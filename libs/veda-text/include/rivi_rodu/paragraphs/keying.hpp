#pragma once
// Cutting a text into paragraphs and keying them so that equal paragraphs share a shaped
// layout; deciding which lines are only estimated; reusing the keys of an unchanged head and
// tail after an edit. Also the memos of keying: one remembered line scan and one difference.
#include <rivi_rodu/direction.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu::paragraphs {
struct LayoutInput;
struct ParagraphLayout;
namespace lazy {
struct AsciiLine;
}
}  // namespace rivi_rodu::paragraphs

namespace rivi_rodu::paragraphs::keying {

using direction::Flow;
using PillRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Summed height, widest width and line count of a run of estimated lines.
struct Estimate {
  float height = 0;
  float width = 0;
  std::uint32_t lines = 0;
  bool operator==(const Estimate&) const = default;
};

// One paragraph, or one run of estimated lines, in text order.
struct ParagraphKey {
  std::size_t start = 0;
  std::size_t end = 0;  // the line break (and a carriage return before it) excluded
  Flow flow;
  std::uint64_t key = 0;
  PillRanges pills;  // relative to start
  std::optional<Estimate> estimate;
};

struct EstimateParams {
  std::uint8_t mode = 2;  // 0 estimate, 1 estimate wrapping at max_width, 2 do not
  float max_width = 0;
  std::shared_ptr<const lazy::AsciiLine> ascii;
  std::size_t head = 0;  // leading and trailing lines of a large text shaped at once
  std::size_t tail = 0;
  bool large_only = true;
};

// A 64-bit digest of the bytes: memos name their texts by content, since an address and a
// length can come back holding other bytes.
std::uint64_t content_hash(std::string_view text);

// The scan of one byte range of one text.
struct LineScan {
  std::uint64_t text_hash = 0;
  std::size_t len = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::uint32_t> ends;  // per line, relative to start
  std::vector<std::uint8_t> flags;  // bit 0 printable ASCII, bit 1 also a letter
};

// The common prefix and suffix of two texts. The old text is held, so its address stays
// unique; the new one is named by its digest.
struct TextDiff {
  std::shared_ptr<const std::string> old_text;
  std::uint64_t new_hash = 0;
  std::size_t new_len = 0;
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

// Appends the records of [start, end) of the input's text to `out`; a record's index in
// `out` selects its block. `spans` are the layout-relevant ones.
void key_paragraphs(const LayoutInput& input, std::span<const layout::span::Span> spans, bool spans_sorted,
                    std::uint64_t seed, std::size_t start, std::size_t end, Flow default_flow,
                    std::uint8_t direction_mode, const EstimateParams& estimate, std::optional<LineScan>& line_scan,
                    std::vector<ParagraphKey>& out);

struct Reuse {
  std::vector<ParagraphKey> head;
  std::vector<ParagraphKey> tail;  // already shifted into the new text
  Flow tail_flow;
};
// The records of the previous flow's paragraphs that an edit left alone, when its keys were
// made on the same basis.
std::optional<Reuse> reuse_keys(const ParagraphLayout& previous, std::string_view text, std::uint64_t seed,
                                Flow default_flow, std::optional<TextDiff>& diff);

std::size_t common_start(std::string_view a, std::string_view b);
std::size_t common_end(std::string_view a, std::string_view b);
// The text with every range wrapped in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE;
// ranges sorted, disjoint and on character boundaries.
std::string with_isolates(std::string_view text, const PillRanges& ranges);
// A paragraph position moved into its isolated text.
std::uint32_t isolated(std::uint32_t position, const PillRanges& ranges);
std::size_t count_newlines(std::string_view bytes);

// The pill chips keying and shaping may take: those that overlap, come out of order or
// fall off character boundaries are dropped, and so are empty ones.
std::vector<layout::span::PillChip> usable_pills(std::string_view text, std::span<const layout::span::PillChip> pills);

// The spans of a sorted-or-not list that overlap [start, end), in list order.
std::vector<const layout::span::Span*> spans_over(std::span<const layout::span::Span> spans, bool sorted,
                                                  std::size_t start, std::size_t end);

// The key of a shaped paragraph without pills, and of a run of estimated lines.
std::uint64_t paragraph_key(std::string_view text, std::size_t start, std::size_t end, std::uint64_t seed, Flow flow,
                            std::span<const layout::span::Span> spans, bool sorted);
std::uint64_t run_key(std::string_view text, std::size_t start, std::size_t end, std::uint64_t seed, Flow flow,
                      std::uint32_t lines, std::span<const layout::span::Span> spans, bool sorted);

}  // namespace rivi_rodu::paragraphs::keying
