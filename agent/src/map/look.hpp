#pragma once
// Type, sizes and the plus glyph of the Rules pane and its sheet.
#include <veda/el/el.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/tok.hpp>

#include <rivi_rodu/icon.hpp>

namespace velloran_agent::map::look {

using veda::el::El;
using zevo_zovi::tok::TextStyle;

inline TextStyle text_style(float size, float weight, float line_height, float tracking,
                            std::string_view features = {}) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.line_height = line_height;
  s.letter_spacing = tracking;
  s.features = features;
  return s;
}
inline TextStyle body() { return text_style(13, 440, 20, -0.04f); }
inline TextStyle number() { return text_style(13, 530, 20, -0.04f, "'tnum' 1"); }
inline TextStyle overflow() { return text_style(11, 530, 12, 0.05f, "'tnum' 1"); }

inline void size(El& e, float w, float h) {
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
}
inline void pad_x(El& e, float v) {
  e.style.set_pad_left(v);
  e.style.set_pad_right(v);
}
inline void gap(El& e, float v) { e.style.set_gap(v, v); }

// A row whose children are centred across it; `main` centres them along it too.
void center(El& e, bool main);
void column(El& e);
void wrap_row(El& e);
// Elided at its end and free to shrink below its natural width.
El shrinking(El text);

extern const rivi_rodu::icon::IconSpec PLUS;

}  // namespace velloran_agent::map::look
