#include <rivi_rodu/segmenter.hpp>
#include <typeset/segment.hpp>

#include <algorithm>

namespace rivi_rodu::segmenter {

namespace {

// One UTF-8 character at `i`: its code point and length; bad bytes count as one.
std::pair<char32_t, std::size_t> segmenter_decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (n == 1 || i + n > s.size()) return {b, 1};
  char32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

bool segmenter_full_stop(char32_t c) { return c == '.' || c == 0x2024 || c == 0xFE52 || c == 0xFF0E; }
bool segmenter_separator(char32_t c) {
  return segmenter_full_stop(c) || c == ':' || c == 0xFE13 || c == 0xFE55 || c == 0xFF1A;
}
bool segmenter_numeral(char32_t c) { return typeset::numeric_type(c) != typeset::NumericType::None; }

}  // namespace

std::vector<std::uint32_t> words(std::string_view text) {
  std::vector<std::uint32_t> out = typeset::word_boundaries(text, typeset::Dictionaries::On);
  std::erase(out, 0u);
  return out;
}

std::vector<std::uint32_t> word_ends(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  for (const std::uint32_t end : words(text)) {
    if (start < end) {
      std::size_t i = start + segmenter_decode(text, start).second;
      char32_t prev = segmenter_decode(text, start).first;
      while (i < end) {
        const auto [c, n] = segmenter_decode(text, i);
        if (segmenter_separator(c)) {
          const bool next_numeral = i + n < end && segmenter_numeral(segmenter_decode(text, i + n).first);
          if (!(segmenter_full_stop(c) && segmenter_numeral(prev) && next_numeral)) {
            out.push_back(static_cast<std::uint32_t>(i));
            out.push_back(static_cast<std::uint32_t>(i + n));
          }
        }
        prev = c;
        i += n;
      }
    }
    out.push_back(end);
    start = end;
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::uint8_t> non_complex_word_starts(std::string_view text, std::size_t limit) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t b : typeset::word_boundaries(text, typeset::Dictionaries::Off)) {
    if (b > 0 && b < limit && b <= 255) out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

}  // namespace rivi_rodu::segmenter
