#pragma once
// Unicode segmentation of UTF-8 text: extended grapheme clusters (UAX #29) and line-break
// opportunities (UAX #14). Offsets are bytes.
#include <typeset/records.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace typeset {

// The start of every extended grapheme cluster, in order; empty for an empty text.
std::vector<std::uint32_t> grapheme_starts(std::string_view text);

// A place where a line may start; mandatory after a hard line break.
struct BreakOpportunity {
  std::uint32_t offset = 0;
  bool mandatory = false;
  bool operator==(const BreakOpportunity&) const = default;
};

// Every opportunity strictly after 0, the text's end included (mandatory when the text ends
// in a hard break, else not).
std::vector<BreakOpportunity> line_breaks(std::string_view text);

// The direction of a paragraph by its first strong character (R and AL give right to left,
// L left to right), skipping isolated stretches and stopping at a paragraph separator.
std::optional<Direction> first_strong(std::string_view paragraph);

}  // namespace typeset
