#pragma once
// Layout shorthands the settings window's builders share: the kit's, and a few of their own.
#include <veda/el/el.hpp>
#include <veda_kit/layout.hpp>
#include <veda_layout/style.hpp>

#include <flexgrid/style.hpp>

#include <cstdint>

namespace velloran_agent::controls::layout {

using flexgrid::Dim;
using veda::el::El;
using veda_kit::layout::center_items;
using veda_kit::layout::column;
using veda_kit::layout::flex;
using veda_kit::layout::gap;
using veda_kit::layout::height;
using veda_kit::layout::pad_x;
using veda_kit::layout::pad_y;
using veda_kit::layout::size;
using veda_kit::layout::width;

inline void justify(El& e, std::uint8_t content_align) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) { s.justify_content = {content_align, 0}; });
}
inline void align_self_center(El& e) {
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.align_self = {flexgrid::item_align::CENTER, 0}; });
}
inline void pad(El& e, float v) {
  pad_x(e, v);
  pad_y(e, v);
}
// Placed out of the flow over the whole parent.
inline void fill_parent(El& e) {
  e.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0)});
}

}  // namespace velloran_agent::controls::layout
