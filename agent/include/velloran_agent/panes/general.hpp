#pragma once
// The General pane: the permission, the engine's switches, the HUD and its sheet, the menu-bar
// icon, launch at login, updates, the configuration file, the setup tour and the way out.
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace velloran_agent {
struct Ui;
namespace hud::stage {
struct HudPreview;
}
}  // namespace velloran_agent

namespace velloran_agent::panes::general {

// One segment of a picker and the row description while it is selected.
struct Choice {
  std::string_view label;
  std::string_view description;
};
// Off, Icons, Layouts.
extern const std::array<Choice, 3> HUD_CHOICES;
// Off, Display, Window.
extern const std::array<Choice, 3> MOUSE_CHOICES;
// Full, Compact, Off.
extern const std::array<Choice, 3> MENU_BAR_CHOICES;

// The HUD picker's segment: 0 when `settings.hud` is false, else 2 for layouts, 1 for icons.
std::size_t hud_index(const Ui& ui);

veda::el::El pane(Ui& ui, const veda_kit::Kit& kit, float hairline);
// Puts the HUD sheet onto the frame's overlay list.
void hud_sheet(Ui& ui, hud::stage::HudPreview& preview, const veda_kit::Kit& kit, bool reduce_motion,
               std::vector<veda::el::El>& overlays, float hairline);
// The story state of the open HUD sheet, the HUD at the top or the bottom.
void fixture_hud_sheet(Ui& ui, bool top);

}  // namespace velloran_agent::panes::general
