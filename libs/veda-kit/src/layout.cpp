#include <veda_kit/layout.hpp>

namespace veda_kit::layout {

namespace al = flexgrid::item_align;
namespace ca = flexgrid::content_align;

void column(veda::el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
}
void center_items(veda::el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.align_items = {al::CENTER, 0}; });
}
void center_content(veda::el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.justify_content = {ca::CENTER, 0}; });
}
void stretch_items(veda::el::El& e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.align_items = {al::STRETCH, 0}; });
}
void center_both(veda::el::El& e) {
  center_items(e);
  center_content(e);
}
void flex(veda::el::El& e, float grow, float shrink) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) {
    s.flex_grow = grow;
    s.flex_shrink = shrink;
    s.flex_basis = Dim::length(0);
  });
}
void cover(veda::el::El& e) {
  e = std::move(e).absolute(0, 0);
  e.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0)});
}

}  // namespace veda_kit::layout
