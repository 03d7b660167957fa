#include <base/utf8.hpp>

#include <cstdint>
#include <cstring>

namespace base::utf8 {

std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  if (i >= s.size()) return 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const std::size_t rest = s.size() - i;
  auto cont = [&](std::size_t k) { return (b(i + k) & 0xc0) == 0x80; };
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xc2 && c <= 0xdf) {
    if (rest < 2 || !cont(1)) return 0;
    cp = ((c & 0x1fu) << 6) | (b(i + 1) & 0x3fu);
    return 2;
  }
  if (c >= 0xe0 && c <= 0xef) {
    if (rest < 3) return 0;
    const unsigned char c1 = b(i + 1);
    const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
    const unsigned char hi = c == 0xed ? 0x9f : 0xbf;
    if (c1 < lo || c1 > hi || !cont(2)) return 0;
    cp = ((c & 0x0fu) << 12) | ((c1 & 0x3fu) << 6) | (b(i + 2) & 0x3fu);
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (rest < 4) return 0;
    const unsigned char c1 = b(i + 1);
    const unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
    if (c1 < lo || c1 > hi || !cont(2) || !cont(3)) return 0;
    cp = ((c & 0x07u) << 18) | ((c1 & 0x3fu) << 12) | ((b(i + 2) & 0x3fu) << 6) | (b(i + 3) & 0x3fu);
    return 4;
  }
  return 0;
}

bool is_ascii(std::string_view s) {
  constexpr std::uint64_t high = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 64 <= s.size(); i += 64) {
    std::uint64_t acc = 0;
    for (std::size_t k = 0; k < 64; k += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i + k, 8);
      acc |= w;
    }
    if ((acc & high) != 0) return false;
  }
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & high) != 0) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

bool is_valid(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

std::string encode(char32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decode(s, i, cp);
    if (n == 0) {
      append(out, REPLACEMENT);
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace base::utf8
