#pragma once
// Layout shorthands the settings window's builders share.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>

#include <flexgrid/style.hpp>

namespace velloran_agent::controls::layout {

using flexgrid::Dim;
using veda::el::El;

inline void column(El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
}
inline void center_items(El& e) {
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
}
inline void justify(El& e, std::uint8_t content_align) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) { s.justify_content = {content_align, 0}; });
}
inline void align_self_center(El& e) {
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.align_self = {flexgrid::item_align::CENTER, 0}; });
}
// Grow g, shrink s, basis 0.
inline void flex(El& e, float grow, float shrink) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) {
    s.flex_grow = grow;
    s.flex_shrink = shrink;
    s.flex_basis = Dim::length(0);
  });
}
inline void width(El& e, float v) { e.style.set_width(Dim::length(v)); }
inline void height(El& e, float v) { e.style.set_height(Dim::length(v)); }
inline void size(El& e, float w, float h) {
  width(e, w);
  height(e, h);
}
inline void pad_x(El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
}
inline void pad_y(El& e, float v) {
  e.style.set_pad_top(v);
  e.style.set_pad_bottom(v);
}
inline void pad(El& e, float v) {
  pad_x(e, v);
  pad_y(e, v);
}
inline void gap(El& e, float v) { e.style.set_gap(v, v); }
// Placed out of the flow over the whole parent.
inline void fill_parent(El& e) {
  e.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0)});
}

}  // namespace velloran_agent::controls::layout
