#include <rivi_rodu/layout/shape.hpp>

#include <charconv>
#include <cmath>

namespace rivi_rodu::layout::shape {

namespace {

std::string_view shape_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One item: a quoted four-letter tag and the rest.
bool shape_item(std::string_view item, std::uint32_t& tag, std::string_view& rest) {
  item = shape_trim(item);
  if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) return false;
  tag = 0;
  for (std::size_t i = 1; i <= 4; ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c < 0x20 || c > 0x7E) return false;
    tag = tag << 8 | c;
  }
  rest = shape_trim(item.substr(6));
  return true;
}

template <class F>
void shape_each(std::string_view css, F&& f) {
  while (!css.empty()) {
    const std::size_t comma = css.find(',');
    f(css.substr(0, comma));
    if (comma == std::string_view::npos) break;
    css.remove_prefix(comma + 1);
  }
}

std::optional<float> shape_number(std::string_view s) {
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<typeset::FontFeature> parse_features(std::string_view css) {
  std::vector<typeset::FontFeature> out;
  shape_each(css, [&](std::string_view item) {
    std::uint32_t tag = 0;
    std::string_view rest;
    if (!shape_item(item, tag, rest)) return;
    if (rest.empty() || rest == "on") {
      out.push_back({tag, 1});
    } else if (rest == "off") {
      out.push_back({tag, 0});
    } else if (const auto v = shape_number(rest); v && *v >= 0 && *v == std::floor(*v) && *v <= 65535) {
      out.push_back({tag, static_cast<std::uint16_t>(*v)});
    }
  });
  return out;
}

std::vector<typeset::FontVariation> parse_variations(std::string_view css) {
  std::vector<typeset::FontVariation> out;
  shape_each(css, [&](std::string_view item) {
    std::uint32_t tag = 0;
    std::string_view rest;
    if (!shape_item(item, tag, rest)) return;
    if (const auto v = shape_number(rest); v && std::isfinite(*v)) out.push_back({tag, *v});
  });
  return out;
}

std::vector<typeset::FontVariation> variations(const span::LayoutStyle& style, float size) {
  std::vector<typeset::FontVariation> list = parse_variations(style.variations);
  constexpr std::uint32_t opsz = typeset::make_tag("opsz");
  const auto push = [&](float v) {
    if (v > 0 && std::isfinite(v)) list.push_back({opsz, v});
  };
  switch (style.optical_size.kind) {
    case span::OpticalSize::Kind::None: break;
    case span::OpticalSize::Kind::Auto: {
      bool has = false;
      for (const auto& v : list) has = has || v.tag == opsz;
      if (!has) push(size);
      break;
    }
    case span::OpticalSize::Kind::Fixed:
      std::erase_if(list, [&](const typeset::FontVariation& v) { return v.tag == opsz; });
      push(style.optical_size.value);
      break;
  }
  return list;
}

}  // namespace rivi_rodu::layout::shape
