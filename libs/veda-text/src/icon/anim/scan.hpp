#pragma once
// Text helpers shared by the animation compiler and the track reader.
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace rivi_rodu::icon::anim::parse::scan {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text as a decimal number with an optional sign; out-of-range magnitudes read
// as infinity (or 0 for tiny ones), which callers reject as non-finite.
inline std::optional<float> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const auto e = s.find_first_of("eE");
    v = e != std::string_view::npos && s.substr(e + 1).starts_with('-') ? 0.0f : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

inline std::optional<float> finite(std::string_view s) {
  auto v = decimal(trim(s));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

inline float clampf(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Splits at ';', at most max_parts parts; empty parts dropped. None past the limit.
inline std::optional<std::vector<std::string_view>> semicolon_parts(std::string_view text, std::size_t max_parts) {
  std::vector<std::string_view> out;
  std::size_t parts = 0;
  for (std::size_t pos = 0;;) {
    std::size_t semi = text.find(';', pos);
    std::string_view part = text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    if (++parts > max_parts) return std::nullopt;
    part = trim(part);
    if (!part.empty()) out.push_back(part);
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return out;
}

}  // namespace rivi_rodu::icon::anim::parse::scan
