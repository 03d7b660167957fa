#include <velloran/config/labs.hpp>

#include <array>

namespace velloran::config::labs {

namespace {

// The fields in the order of LabFeature.
constexpr std::array<bool LabsConfig::*, LabFeature::COUNT> SWITCHES = {
    &LabsConfig::scratchpad,          &LabsConfig::activity,
    &LabsConfig::portrait_edge_rows,  &LabsConfig::physical_displays,
    &LabsConfig::recent_focus,        &LabsConfig::swipe_switch,
    &LabsConfig::empty_workspace_focus, &LabsConfig::float_follows_display,
    &LabsConfig::workspace_steps,     &LabsConfig::four_finger_swipe,
    &LabsConfig::single_window_height, &LabsConfig::route_all_windows,
    &LabsConfig::menu_bar_icon_style, &LabsConfig::focus_follows_mouse,
};

}  // namespace

bool& LabsConfig::at(LabFeature feature) { return this->*SWITCHES[feature]; }

bool LabsConfig::get(LabFeature feature) const { return this->*SWITCHES[feature]; }

bool swipe_switches(const LabsConfig& labs, bool trackpad_swipe, int fingers) {
  if (labs.swipe_switch && !trackpad_swipe) return false;
  if (fingers == 4 && !labs.four_finger_swipe) return false;
  if (fingers == 3 && labs.four_finger_swipe) return false;
  return true;
}

std::int32_t single_window_height_cap(const LabsConfig& labs, std::int32_t single_window_max_height) {
  return labs.single_window_height ? single_window_max_height : 0;
}

choices::MenuBarIcon effective_menu_bar_icon(const LabsConfig& labs, choices::MenuBarIcon setting) {
  return labs.menu_bar_icon_style ? setting : choices::MenuBarIcon::Full;
}

}  // namespace velloran::config::labs
