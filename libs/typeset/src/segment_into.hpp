#pragma once
// Segmentation into a caller's vector, so a builder can keep its memory between texts.
#include <typeset/segment.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace typeset::detail {

// Both clear `out` first.
void grapheme_starts_into(std::string_view text, std::vector<std::uint32_t>& out);
void line_breaks_into(std::string_view text, Dictionaries dictionaries, std::vector<BreakOpportunity>& out);
// The same from the rule-based iterator alone, which plain text otherwise skips.
void rule_line_breaks_into(std::string_view text, Dictionaries dictionaries, std::vector<BreakOpportunity>& out);

}  // namespace typeset::detail
