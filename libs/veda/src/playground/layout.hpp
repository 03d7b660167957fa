#pragma once
// Layout shorthands for the playground's views.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>

namespace veda::playground::lay {

using flexgrid::Dim;

inline el::El& w(el::El& e, float v) { return e.style.set_width(Dim::length(v)), e; }
inline el::El& h(el::El& e, float v) { return e.style.set_height(Dim::length(v)), e; }
inline el::El& size(el::El& e, float width, float height) { return w(h(e, height), width); }
inline el::El& full_w(el::El& e) { return e.style.set_width(Dim::percent(1)), e; }
inline el::El& pad_x(el::El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
  return e;
}
inline el::El& pad_all(el::El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
  e.style.set_pad_top(v);
  e.style.set_pad_bottom(v);
  return e;
}
inline el::El& gap(el::El& e, float v) { return e.style.set_gap(v, v), e; }
inline el::El& column(el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}
inline el::El& center_y(el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
  return e;
}
inline el::El& center_both(el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) {
    s.align_items = {flexgrid::item_align::CENTER, 0};
    s.justify_content = {flexgrid::content_align::CENTER, 0};
  });
  return e;
}
inline el::El& flex(el::El& e, float grow, float shrink) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) {
    s.flex_grow = grow;
    s.flex_shrink = shrink;
    s.flex_basis = Dim::length(0);
  });
  return e;
}
inline el::El spacer() {
  el::El e;
  flex(e, 1, 1);
  return e;
}
inline el::El& cover(el::El& e) {
  e = std::move(e).absolute(0, 0);
  e.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0)});
  return e;
}

}  // namespace veda::playground::lay
