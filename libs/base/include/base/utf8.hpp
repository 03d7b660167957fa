#pragma once
// Strict UTF-8: well-formed sequences only (no overlong forms, surrogates or values past
// U+10FFFF). The one decoder every module uses.
#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the well-formed sequence at s[i], with its scalar in `cp`; 0 when malformed.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid(std::string_view s);
// Whether every byte is below 0x80; long texts are checked eight bytes at a time.
bool is_ascii(std::string_view s);
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);
// The text with each byte of a malformed sequence replaced by U+FFFD.
std::string lossy(std::string_view s);

}  // namespace base::utf8
