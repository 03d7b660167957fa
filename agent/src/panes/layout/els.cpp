#include "panes/layout/els.hpp"

namespace velloran_agent::panes::els {

El column(El e) {
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

El center_items(El e) {
  veda_layout::style::modify_cold(e.style,
                                  [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
  return e;
}

El flex(El e, float grow, float shrink) {
  veda_layout::style::modify_cold(e.style, [&](flexgrid::Style& s) {
    s.flex_grow = grow;
    s.flex_shrink = shrink;
    s.flex_basis = Dim::length(0);
  });
  return e;
}

El shadows(const veda_kit::Kit& kit, El e, const veda_kit::tokens::kit::Shadows& layers) {
  return veda_kit::shadows(kit, std::move(e), layers);
}

El styled_text(std::string_view text, const zevo_zovi::tok::TextStyle& style, zevo_zovi::Color color) {
  return veda::el::text(text).font(style).color(color);
}

zevo_zovi::tok::TextStyle figures(const veda_kit::Kit& kit) {
  zevo_zovi::tok::TextStyle s = kit.caption;
  s.features = "'tnum' 1";
  return s;
}

}  // namespace velloran_agent::panes::els
