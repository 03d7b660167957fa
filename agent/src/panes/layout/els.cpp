#include "panes/layout/els.hpp"

#include <velloran_agent/ui.hpp>

#include <veda/el/handlers.hpp>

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

El scroll_body(std::string_view key, El content) {
  El inset = column(El().key("inset"));
  inset.style.set_width(Dim::percent(1));
  inset.style.set_max_width(Dim::length(752));
  veda_layout::style::modify_cold(inset.style,
                                  [](flexgrid::Style& s) { s.align_self = {flexgrid::item_align::CENTER, 0}; });
  inset = pad(std::move(inset), 18, 16, 28, 16)
              .on_layout<Ui>([](Ui& ui, veda::el::Rect4 r, veda::el::tx::Tx&) { ui.content_width = r[2] - 32; })
              .child(std::move(content));
  El outer = flex(column(El().key(key)), 1, 1);
  outer.style.set_min_width(Dim::length(0));
  outer.style.set_min_height(Dim::length(0));
  outer.style.set_margin_top(-14);
  outer.set_scroll(0);
  return std::move(outer).clip_fade(0, 18, 0, 28).child(std::move(inset));
}

}  // namespace velloran_agent::panes::els
