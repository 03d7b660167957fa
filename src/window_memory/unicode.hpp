#pragma once
// The Unicode questions window titles raise, answered by ICU. Text is UTF-8; a byte
// that starts no valid sequence counts as one U+FFFD character and is kept as it is.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::window_memory::unicode {

// One character and where its bytes lie in the text.
struct Char {
  char32_t code = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Char> decode(std::string_view text);

bool is_white_space(char32_t c);
// Alphabetic or numeric (general category N*).
bool is_letter_or_digit(char32_t c);
// Full lower-case mapping, context included (a final sigma becomes ς).
std::string to_lower(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);
std::size_t char_count(std::string_view text);

}  // namespace velloran::window_memory::unicode
