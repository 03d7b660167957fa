#pragma once
// Unicode segmentation of UTF-8 text: extended grapheme clusters (UAX #29, with rule GB9c
// of Unicode 16), words and line-break opportunities (UAX #14), each with or without the
// dictionaries that find words in Thai, Lao, Khmer, Burmese and CJK text; and the
// character properties text layout asks about. Offsets are bytes.
#include <typeset/records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

// The start of every extended grapheme cluster, in order; empty for an empty text.
std::vector<std::uint32_t> grapheme_starts(std::string_view text);

// A place where a line may start; mandatory after a hard line break.
struct BreakOpportunity {
  std::uint32_t offset = 0;
  bool mandatory = false;
  bool operator==(const BreakOpportunity&) const = default;
};

// Every opportunity strictly after 0, the text's end included (mandatory when the text ends
// in a hard break, else not).
std::vector<BreakOpportunity> line_breaks(std::string_view text);

// Whether complex scripts are cut into words by dictionary. Without, a run of Thai has no
// line opportunity inside it and its word boundaries fall between graphemes.
enum class Dictionaries : std::uint8_t { On = 0, Off = 1 };

std::vector<BreakOpportunity> line_breaks(std::string_view text, Dictionaries dictionaries);

// Every word boundary strictly after 0, the text's end included.
std::vector<std::uint32_t> word_boundaries(std::string_view text, Dictionaries dictionaries = Dictionaries::On);

// The bidi class of a character; the order is UAX #9's table as ICU numbers it.
enum class BidiClass : std::uint8_t {
  L, R, EN, ES, ET, AN, CS, B, S, WS, ON, LRE, LRO, AL, RLE, RLO, PDF, NSM, BN, FSI, LRI, RLI, PDI
};
BidiClass bidi_class(char32_t cp);

enum class NumericType : std::uint8_t { None = 0, Decimal = 1, Digit = 2, Numeric = 3 };
NumericType numeric_type(char32_t cp);

bool is_emoji_presentation(char32_t cp);
bool is_extended_pictographic(char32_t cp);
bool is_white_space(char32_t cp);

// Full case mapping (one character may become several) under a BCP 47 locale, e.g. "tr".
std::string to_upper(std::string_view text, std::string_view locale = {});
std::string to_lower(std::string_view text, std::string_view locale = {});

// The direction of a text by its first strong character (R and AL give right to left, L left
// to right), skipping isolated stretches. A paragraph separator outside an isolate ends the
// search, unless `past_separators`, where it only resets the nesting.
std::optional<Direction> first_strong(std::string_view text, bool past_separators = false);

}  // namespace typeset
