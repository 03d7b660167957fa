#pragma once
// Layout-style shorthands of the HUD's builders.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>

namespace velloran_agent::hud::layout {

using flexgrid::Dim;

inline void width(veda::el::El& e, float v) { e.style.set_width(Dim::length(v)); }
inline void height(veda::el::El& e, float v) { e.style.set_height(Dim::length(v)); }
inline void size(veda::el::El& e, float w, float h) {
  width(e, w);
  height(e, h);
}
inline void full_width(veda::el::El& e) { e.style.set_width(Dim::percent(1)); }
inline void full_height(veda::el::El& e) { e.style.set_height(Dim::percent(1)); }
inline void gap(veda::el::El& e, float v) { e.style.set_gap(v, v); }
inline void pad_x(veda::el::El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
}

void column(veda::el::El& e);
void center_items(veda::el::El& e);    // cross axis
void center_content(veda::el::El& e);  // main axis
void center_both(veda::el::El& e);
void flex(veda::el::El& e, float grow, float shrink);  // basis 0
// Placed absolutely with every inset 0.
void cover(veda::el::El& e);

}  // namespace velloran_agent::hud::layout
