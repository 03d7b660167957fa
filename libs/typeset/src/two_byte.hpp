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

// Reads the table; two_byte_props is the call to make.
const TwoByteProps* make_two_byte_props();

// Indexed by code point minus TWO_BYTE_FIRST. Inline, so a call costs the guard's test.
inline const TwoByteProps* two_byte_props() {
  static const TwoByteProps* const table = make_two_byte_props();
  return table;
}

inline bool is_two_byte(char32_t cp) { return cp - TWO_BYTE_FIRST < TWO_BYTE_END - TWO_BYTE_FIRST; }

}  // namespace typeset::detail
