#pragma once
// The settings sidebar's pane icons, drawn in the element colour.
#include <rivi_rodu/icon.hpp>

namespace velloran_agent::panes {

extern const rivi_rodu::icon::IconSpec RULES_ICON;
extern const rivi_rodu::icon::IconSpec LAYOUT_ICON;
extern const rivi_rodu::icon::IconSpec GENERAL_ICON;
extern const rivi_rodu::icon::IconSpec ACTIVITY_ICON;
extern const rivi_rodu::icon::IconSpec WORKSPACES_ICON;
extern const rivi_rodu::icon::IconSpec LABS_ICON;
// The tour's permission card; the layout drawing under its own name.
extern const rivi_rodu::icon::IconSpec ACCESSIBILITY_ICON;

}  // namespace velloran_agent::panes
