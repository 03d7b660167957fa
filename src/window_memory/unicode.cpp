#include <base/utf8.hpp>
#include "unicode.hpp"

#include <base/panic.hpp>

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <memory>

namespace velloran::window_memory::unicode {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length and value of the well-formed sequence at `i`, or 0 when there is none.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& out) {
  return base::utf8::decode(s, i, out);
}

void append_utf8(std::string& out, char32_t c) { base::utf8::append(out, c); }

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// ICU counts in 32-bit lengths; longer texts are mapped in chunks split between characters.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 24;

void lower_chunk(const UCaseMap* map, std::string_view chunk, std::string& out) {
  std::string buffer(chunk.size() + chunk.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, buffer.data(), static_cast<int32_t>(buffer.size()), chunk.data(),
                                     static_cast<int32_t>(chunk.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) base::panic(fmt::format("lower-case mapping failed: {}", u_errorName(status)));
    out.append(buffer.data(), static_cast<std::size_t>(n));
    return;
  }
  base::panic("lower-case mapping did not fit its measured length");
}

}  // namespace

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = REPLACEMENT;
    std::size_t len = sequence_at(text, i, c);
    if (len == 0) {
      c = REPLACEMENT;
      len = 1;
    }
    out.push_back({c, i, i + len});
    i += len;
  }
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_letter_or_digit(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view text) {
  // ICU wants well-formed input; stray bytes become U+FFFD first.
  std::string clean;
  clean.reserve(text.size());
  for (const Char& c : decode(text)) {
    if (c.code == REPLACEMENT && c.end - c.begin == 1) {
      append_utf8(clean, REPLACEMENT);
    } else {
      clean.append(text.substr(c.begin, c.end - c.begin));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) base::panic(fmt::format("cannot open the case map: {}", u_errorName(status)));
  std::string out;
  out.reserve(clean.size());
  std::string_view rest = clean;
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (cut > CHUNK_BYTES) {
      cut = CHUNK_BYTES;
      while ((static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    }
    lower_chunk(map.get(), rest.substr(0, cut), out);
    rest.remove_prefix(cut);
  }
  return out;
}

std::string_view trim_end(std::string_view text) {
  auto chars = decode(text);
  std::size_t end = text.size();
  for (auto it = chars.rbegin(); it != chars.rend() && is_white_space(it->code); ++it) end = it->begin;
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  auto chars = decode(text);
  std::size_t begin = text.size();
  for (const Char& c : chars) {
    if (!is_white_space(c.code)) {
      begin = c.begin;
      break;
    }
  }
  return trim_end(text.substr(begin));
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::size_t char_count(std::string_view text) { return decode(text).size(); }

}  // namespace velloran::window_memory::unicode
