#pragma once
// The few Unicode operations the grammar needs: white space, full case mapping.
#include <string>
#include <string_view>
#include <vector>

namespace velloran::shortcuts::unicode {

// Decodes one scalar at `pos`, advancing it; malformed bytes read as U+FFFD.
char32_t next(std::string_view text, std::size_t& pos);
void append(std::string& out, char32_t c);
bool is_white_space(char32_t c);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
std::string_view trim(std::string_view text);
std::vector<std::string_view> split_white_space(std::string_view text);
// Whether the text starts with a white-space character.
bool starts_with_white_space(std::string_view text);

}  // namespace velloran::shortcuts::unicode
