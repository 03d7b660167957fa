#include "map/look.hpp"

namespace velloran_agent::map::look {

namespace al = flexgrid::item_align;
namespace ca = flexgrid::content_align;

const rivi_rodu::icon::IconSpec PLUS{
    "rules-plus", R"(<path d="M8 3.5V12.5M3.5 8H12.5" stroke="currentColor" stroke-width="1.25" stroke-linecap="round"/>)",
    16};

void center(El& e, bool main) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) {
    s.align_items = {al::CENTER, 0};
    if (main) s.justify_content = {ca::CENTER, 0};
  });
}

void column(El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
}

void wrap_row(El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_wrap = flexgrid::FlexWrap::Wrap; });
}

El shrinking(El text) {
  text.set_elide(veda::el::Elide::End);
  text.style.set_flex_shrink(1);
  text.style.set_min_width(flexgrid::Dim::length(0));
  return text;
}

}  // namespace velloran_agent::map::look
