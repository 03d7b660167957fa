#pragma once
// Layout-style shorthands the Layout, Workspaces and Activity panes share.
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_layout/style.hpp>

#include <string_view>

namespace velloran_agent::panes::els {

using flexgrid::Dim;
using veda::el::El;

inline El width(El e, float v) {
  e.style.set_width(Dim::length(v));
  return e;
}
inline El height(El e, float v) {
  e.style.set_height(Dim::length(v));
  return e;
}
inline El size(El e, float w, float h) { return height(width(std::move(e), w), h); }
inline El full_width(El e) {
  e.style.set_width(Dim::percent(1));
  return e;
}
inline El gap(El e, float v) {
  e.style.set_gap(v, v);
  return e;
}
inline El pad(El e, float top, float right, float bottom, float left) {
  e.style.set_pad_top(top);
  e.style.set_pad_right(right);
  e.style.set_pad_bottom(bottom);
  e.style.set_pad_left(left);
  return e;
}
inline El pad_all(El e, float v) { return pad(std::move(e), v, v, v, v); }
inline El fill(El e, zevo_zovi::Color c) {
  e.visual.background = c;
  return e;
}

El column(El e);
El center_items(El e);
// Grow, shrink, basis 0.
El flex(El e, float grow, float shrink);

// One box shadow per layer, in the kit's order.
El shadows(const veda_kit::Kit& kit, El e, const veda_kit::tokens::kit::Shadows& layers);

// A text in a style and colour.
El styled_text(std::string_view text, const zevo_zovi::tok::TextStyle& style, zevo_zovi::Color color);
// The caption style with tabular figures.
zevo_zovi::tok::TextStyle figures(const veda_kit::Kit& kit);

inline zevo_zovi::Color white(float alpha) { return {1, 1, 1, alpha}; }
inline zevo_zovi::Color black(float alpha) { return {0, 0, 0, alpha}; }

}  // namespace velloran_agent::panes::els
