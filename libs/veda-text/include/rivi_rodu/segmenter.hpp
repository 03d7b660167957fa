#pragma once
// Word boundaries for selection, caret motion and accessibility.
#include <cstdint>
#include <string_view>
#include <vector>

namespace rivi_rodu::segmenter {

// Word boundaries after 0, the end included, from the dictionary-capable segmenter.
std::vector<std::uint32_t> words(std::string_view text);
// Ascending word boundaries; "." and ":" and their wide forms split words, except a full
// stop between two numerals.
std::vector<std::uint32_t> word_ends(std::string_view text);
// Boundaries b with 0 < b < limit and b <= 255, without complex-script dictionaries.
std::vector<std::uint8_t> non_complex_word_starts(std::string_view text, std::size_t limit);

}  // namespace rivi_rodu::segmenter
