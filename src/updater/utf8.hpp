#pragma once
// Small UTF-8 helpers for the updater's text rules (inputs are already valid UTF-8 when
// they come from the JSON reader; invalid bytes decode as nothing).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::updater::utf8 {

// The scalar values of `s`, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> decode(std::string_view s);
// The Unicode White_Space property.
bool is_white_space(char32_t c);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);
// `s` without white space at either end; invalid text is returned unchanged.
std::string_view trim(std::string_view s);

}  // namespace velloran::updater::utf8
