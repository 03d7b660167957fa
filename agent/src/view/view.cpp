#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/runtime/cx.hpp>
#include <veda_kit/acts.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <veda_layout/style.hpp>

#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::view {

// Until the window frame lands: the pane's title on the kit's base background.
veda::el::El view(Ui& ui, veda::runtime::cx::CxCore& cx) {
  const veda_kit::Kit& kit = veda_theme_sablecot::kit(cx.dark);
  veda::el::El header = veda::el::text(std::string(pane_label(ui.selected_pane)))
                            .font(kit.large_medium)
                            .color(kit.palette.text_base)
                            .key("pane-title");
  veda::el::El pane;
  veda_layout::style::modify_cold(pane.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  pane.style.set_padding_all(flexgrid::Dim::length(24));
  pane.visual.background = kit.palette.bg_base;
  pane = std::move(pane).key("pane");
  pane.push_child(std::move(header));
  return veda_kit::root(std::move(pane), {});
}

}  // namespace velloran_agent::view
