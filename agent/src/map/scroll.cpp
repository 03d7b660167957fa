#include "map/scroll.hpp"

#include <velloran_agent/ui.hpp>

#include <veda/el/handlers.hpp>
#include <veda_layout/style.hpp>

namespace velloran_agent::map {

veda::el::El scroll_body(std::string_view key, veda::el::El content) {
  veda::el::El body = veda::el::El().key(key);
  veda_layout::style::modify_cold(body.style, [](flexgrid::Style& s) {
    s.flex_direction = flexgrid::FlexDirection::Column;
    s.flex_grow = 1;
    s.flex_shrink = 1;
  });
  body.style.set_width(flexgrid::Dim::percent(1));
  body.style.set_padding_all(flexgrid::Dim::length(16));
  body.set_scroll(1);
  body.push_child(std::move(content));
  return std::move(body).on_layout<Ui>([](Ui& ui, veda::el::Rect4 r, veda::el::Tx&) {
    const float width = r[2] - 32;
    if (width > 0 && width != ui.content_width) ui.content_width = width;
  });
}

}  // namespace velloran_agent::map
