#pragma once
// Character steps over plain text: grapheme clusters forward and back, and how much one
// Backspace takes out of the cluster before the caret. Positions are character starts.
#include <dudo_veru/text_edit.hpp>

#include <cstddef>
#include <string_view>

namespace dudo_veru::replace {

// The next extended grapheme cluster boundary, or the position at the end.
std::size_t next_char(std::string_view text, std::size_t position);
// The previous extended grapheme cluster boundary, or 0.
std::size_t prev_char(std::string_view text, std::size_t position);
// Where a Backspace at the position starts deleting: emoji sequences, flags and keycaps
// whole, otherwise one code point.
std::size_t prev_backspace(std::string_view text, std::size_t position);

}  // namespace dudo_veru::replace
