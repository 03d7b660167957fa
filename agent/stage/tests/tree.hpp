#pragma once
// Reading a built element tree in the terms the practice desktop is described in.
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace stage_test {

using veda::el::El;
using zevo_zovi::Color;

inline const El* child(const El& e, std::string_view key) {
  for (const El& c : e.children)
    if (c.key_text && *c.key_text == key) return &c;
  return nullptr;
}

// Depth first, the element itself included.
inline const El* find(const El& e, std::string_view key) {
  if (e.key_text && *e.key_text == key) return &e;
  for (const El& c : e.children)
    if (const El* hit = find(c, key)) return hit;
  return nullptr;
}

// Follows keys from child to child; null when one is missing.
inline const El* path(const El& e, std::initializer_list<std::string_view> keys) {
  const El* at = &e;
  for (std::string_view k : keys) {
    at = child(*at, k);
    if (at == nullptr) return nullptr;
  }
  return at;
}

inline std::vector<std::string> keys_of(const El& e) {
  std::vector<std::string> out;
  for (const El& c : e.children) out.push_back(c.key_text.value_or(""));
  return out;
}

inline flexgrid::Style style(const El& e) { return veda_layout::style::to_style(e.style); }

// Left, top, width and height as the element's own lengths say them.
inline std::array<float, 4> rect(const El& e) {
  const auto s = style(e);
  return {s.inset.left.value, s.inset.top.value, s.width.value, s.height.value};
}

inline Color white(float a) { return {1, 1, 1, a}; }
inline Color black(float a) { return {0, 0, 0, a}; }
inline Color oklcha(float l, float c, float h, float a) {
  Color out = zevo_zovi::color::oklch(l, c, h);
  out.a = a;
  return out;
}

inline float alpha_of_fill(const El& e) { return e.visual.background.a; }
inline const std::optional<std::pair<float, float>>& motion(const El& e) {
  static const std::optional<std::pair<float, float>> none;
  return e.cold.present() ? e.cold->motion : none;
}
inline std::string text(const El& e) { return e.text ? e.text->text : std::string(); }

}  // namespace stage_test
