#pragma once
// The plain boxes and columns the input tests lay their boards out with.
#include <veda/el/el.hpp>

#include <flexgrid/style.hpp>
#include <veda_layout/style.hpp>

#include <string>
#include <utility>

namespace input_boxes {

// A grey box of a fixed size that does not shrink.
inline veda::el::El box(float w, float h, std::string key) {
  veda::el::El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.style.set_flex_shrink(0);
  e.visual.background = {0.2f, 0.2f, 0.2f, 1};
  return std::move(e).key(std::move(key));
}

inline veda::el::El column(std::string key) {
  veda::el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  e.style.set_flex_shrink(0);
  return std::move(e).key(std::move(key));
}

}  // namespace input_boxes
