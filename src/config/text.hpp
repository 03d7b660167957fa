#pragma once
// Unicode helpers of the configuration reader.
#include <string>
#include <string_view>

namespace velloran::config::text {

bool is_valid_utf8(std::string_view bytes);
// Full lower-case mapping of every character.
std::string lower(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace velloran::config::text
