#pragma once
// Unicode properties of the characters UTF-8 writes in two bytes (U+0080..U+07FF: the Latin
// supplements, IPA, Greek, Cyrillic, Armenian, Hebrew, Arabic, Syriac, Thaana, NKo), read
// from ICU once so that the per-character passes over those scripts make no library call.
#include <cstdint>

namespace typeset::detail {

struct TwoByteProps {
  std::int16_t script;        // UScriptCode
  std::uint8_t grapheme;      // UGraphemeClusterBreak
  std::uint8_t line_break;    // ULineBreak
  std::uint8_t direction;     // UCharDirection
  std::uint8_t bracket;       // UBidiPairedBracketType
  std::uint8_t general;       // UCharCategory
};

inline constexpr char32_t TWO_BYTE_FIRST = 0x80;
inline constexpr char32_t TWO_BYTE_END = 0x800;

// Indexed by code point minus TWO_BYTE_FIRST.
const TwoByteProps* two_byte_props();

inline bool is_two_byte(char32_t cp) { return cp - TWO_BYTE_FIRST < TWO_BYTE_END - TWO_BYTE_FIRST; }

}  // namespace typeset::detail
