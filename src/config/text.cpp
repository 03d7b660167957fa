#include <base/utf8.hpp>
#include "text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velloran::config::text {

namespace {

// The scalar at `pos`, advancing past it; negative for a malformed sequence.
std::int32_t next(std::string_view s, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(s.size()), c);
  pos = static_cast<std::size_t>(i);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return base::utf8::is_valid(bytes); }

std::string lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    auto c = next(text, pos);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = pos;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    auto c = next(text, pos);
    if (c < 0 || !u_isUWhiteSpace(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velloran::config::text
