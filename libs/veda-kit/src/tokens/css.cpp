#include <veda_kit/tokens/css.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace veda_kit::tokens::css {

namespace {

// The length of the Unicode white-space character starting at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (c == 0xE2 && byte(1) == 0x80) {
    const unsigned char d = byte(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// The length of the white space that ends exactly at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (space_at(s, end - n) == n) return n;
  return 0;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = space_before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(s.substr(start, i - start));
    i += n;
    start = i;
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

std::optional<float> length(std::string_view t) {
  while (t.size() >= 2 && t.ends_with("px")) t.remove_suffix(2);
  if (t.empty()) return std::nullopt;
  if (t.front() == '+') t.remove_prefix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string_view> split_layers(std::string_view text) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(text.substr(start)));
  return out;
}

std::vector<veda::el::visuals::Shadow> box_shadows(std::string_view text,
                                                   const std::function<zevo_zovi::Color(zevo_zovi::Color)>& convert) {
  std::vector<veda::el::visuals::Shadow> out;
  for (std::string_view layer : split_layers(text)) {
    bool inset = false;
    std::optional<zevo_zovi::Color> colour;
    std::vector<float> lengths;
    for (std::string_view t : tokens(layer)) {
      if (t == "inset") {
        inset = true;
      } else if (t.front() == '#') {
        colour = zevo_zovi::color::hex(t);
      } else if (auto v = length(t)) {
        lengths.push_back(*v);
      }
    }
    if (!colour || !(colour->a > 0)) continue;
    lengths.resize(std::max<std::size_t>(lengths.size(), 4), 0.0f);
    out.push_back({.x = lengths[0],
                   .y = lengths[1],
                   .blur = lengths[2],
                   .spread = lengths[3],
                   .color = convert ? convert(*colour) : *colour,
                   .inset = inset});
  }
  return out;
}

}  // namespace veda_kit::tokens::css
