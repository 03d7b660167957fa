#pragma once
// Bidi embedding levels of one paragraph's code points.
#include <cstddef>
#include <cstdint>

namespace typeset::detail {

// The levels of `n` code points forming one paragraph at base level 0 or 1, with trailing
// whitespace and separators at the paragraph's level (UAX #9 L1). Paragraphs without
// explicit embeddings, isolates, brackets or inner separators are resolved here; the rest,
// and any the quick resolver declines, go to ICU.
void bidi_levels(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels);
// The same from ICU alone.
void rule_bidi_levels(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels);

}  // namespace typeset::detail
