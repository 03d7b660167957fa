#pragma once
// Layout-style shorthands for element builders: the kit's, and the app's drawn on it.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>

namespace veda_kit::layout {

using flexgrid::Dim;

inline void width(veda::el::El& e, float v) { e.style.set_width(Dim::length(v)); }
inline void height(veda::el::El& e, float v) { e.style.set_height(Dim::length(v)); }
inline void size(veda::el::El& e, float w, float h) {
  width(e, w);
  height(e, h);
}
inline void full_width(veda::el::El& e) { e.style.set_width(Dim::percent(1)); }
inline void full_height(veda::el::El& e) { e.style.set_height(Dim::percent(1)); }
inline void min_width(veda::el::El& e, float v) { e.style.set_min_width(Dim::length(v)); }
inline void min_height(veda::el::El& e, float v) { e.style.set_min_height(Dim::length(v)); }
inline void pad_x(veda::el::El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
}
inline void pad_y(veda::el::El& e, float v) {
  e.style.set_pad_top(v);
  e.style.set_pad_bottom(v);
}
inline void gap(veda::el::El& e, float v) { e.style.set_gap(v, v); }

// Modifiers of the full style record.
void column(veda::el::El& e);
void center_items(veda::el::El& e);     // cross axis
void center_content(veda::el::El& e);   // main axis
void stretch_items(veda::el::El& e);
void center_both(veda::el::El& e);
// Flex grow g, shrink s, basis 0.
void flex(veda::el::El& e, float grow, float shrink);
// Placed absolutely with every inset 0.
void cover(veda::el::El& e);

}  // namespace veda_kit::layout
