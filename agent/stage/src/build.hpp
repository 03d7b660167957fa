#pragma once
// Small element builders the practice desktop's drawings share: sizes, flex settings,
// colours and fonts in the terms the drawings are described in.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>

#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran_stage::build {

using veda::el::El;
using zevo_zovi::Color;
using Dim = flexgrid::Dim;

inline Color white(float alpha) { return {1, 1, 1, alpha}; }
inline Color black(float alpha) { return {0, 0, 0, alpha}; }
inline Color oklch(float l, float c, float h) { return zevo_zovi::color::oklch(l, c, h); }
inline Color oklcha(float l, float c, float h, float alpha) {
  Color out = zevo_zovi::color::oklch(l, c, h);
  out.a = alpha;
  return out;
}
inline Color with_alpha(Color c, float alpha) {
  c.a = alpha;
  return c;
}

inline El w(El e, float v) {
  e.style.set_width(Dim::length(v));
  return e;
}
inline El h(El e, float v) {
  e.style.set_height(Dim::length(v));
  return e;
}
inline El size(El e, float width, float height) { return h(w(std::move(e), width), height); }
inline El w_full(El e) {
  e.style.set_width(Dim::percent(1));
  return e;
}
inline El h_full(El e) {
  e.style.set_height(Dim::percent(1));
  return e;
}
inline El max_w(El e, float v) {
  e.style.set_max_width(Dim::length(v));
  return e;
}
inline El grow(El e, float g) {
  e.style.set_grow(g);
  return e;
}
inline El pad_x(El e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
  return e;
}
inline El pad(El e, float left, float right, float top, float bottom) {
  e.style.set_pad_left(left);
  e.style.set_pad_right(right);
  e.style.set_pad_top(top);
  e.style.set_pad_bottom(bottom);
  return e;
}
inline El gap(El e, float v) {
  e.style.set_gap(v, v);
  return e;
}
inline El fill(El e, Color c) {
  e.visual.background = c;
  return e;
}
// Placed absolutely at a corner, or over the whole parent.
inline El at(El e, float x, float y) { return std::move(e).absolute(x, y); }
inline El cover(El e) {
  e.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0)});
  return e;
}
inline El column(El e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}
// Children centred across the main axis, and along it.
inline El centred(El e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
  return e;
}
inline El main_centred(El e) {
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.justify_content = {flexgrid::content_align::CENTER, 0}; });
  return e;
}
inline El row_c(El e) { return centred(std::move(e)); }
inline El col_c(El e) { return centred(column(std::move(e))); }

inline dovu_diradi::spring::Spring spring(float duration, float bounce) { return {duration, bounce}; }

// Opacity from 0 on entering (0.3 s) and to 0 on leaving (0.24 s); nothing else moves.
inline dovu_diradi::transition::Transition plain_fade() {
  dovu_diradi::transition::Transition t;
  t.enter_spring = {0.3f, 0};
  t.exit_spring = {0.24f, 0};
  t.enter.opacity = 0;
  t.exit.opacity = 0;
  return t;
}
inline El fading(El e) { return std::move(e).transition(plain_fade()); }

// Size, weight and line height; the interface family unless `mono`.
inline zevo_zovi::tok::TextStyle font(float size, float weight, float line_height, float letter_spacing = 0,
                                      bool mono = false) {
  zevo_zovi::tok::TextStyle s;
  if (mono) s.family.v = zevo_zovi::tok::Family::Mono{};
  s.size = size;
  s.weight = weight;
  s.line_height = line_height;
  s.letter_spacing = letter_spacing;
  return s;
}

inline El keyed(std::string_view key) { return El().key(key); }

// Stops the build on a workspace, window or focus index outside 0..1.
std::uint64_t checked(std::uint64_t value, std::string_view what);

// The fixed applications of the practice workspaces.
std::string_view app_of(std::uint64_t workspace, std::uint64_t index);

}  // namespace velloran_stage::build
