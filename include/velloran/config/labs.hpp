#pragma once
// The [labs] switches: experimental features, all off unless the file turns them on.
#include <velloran/config/settings.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace velloran::config::labs {

class LabFeature {
 public:
  enum Value : std::uint8_t {
    Scratchpad,
    Activity,
    PortraitEdgeRows,
    PhysicalDisplays,
    RecentFocus,
    SwipeSwitch,
    EmptyWorkspaceFocus,
    FloatFollowsDisplay,
    WorkspaceSteps,
    FourFingerSwipe,
    SingleWindowHeight,
    RouteAllWindows,
    MenuBarIconStyle,
    FocusFollowsMouse,
  };
  static constexpr std::size_t COUNT = 14;

  constexpr LabFeature(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // The switch's key in the [labs] table.
  constexpr std::string_view key() const { return KEYS[value_]; }

 private:
  static constexpr std::array<std::string_view, COUNT> KEYS = {
      "scratchpad",         "activity",         "portrait_edge_rows", "physical_displays",
      "recent_focus",       "swipe_switch",     "empty_workspace_focus", "float_follows_display",
      "workspace_steps",    "four_finger_swipe", "single_window_height", "route_all_windows",
      "menu_bar_icon_style", "focus_follows_mouse",
  };
  Value value_;
};

// Every switch in declaration order.
inline constexpr std::array<LabFeature, LabFeature::COUNT> ALL_FEATURES = {
    LabFeature::Scratchpad,          LabFeature::Activity,          LabFeature::PortraitEdgeRows,
    LabFeature::PhysicalDisplays,    LabFeature::RecentFocus,       LabFeature::SwipeSwitch,
    LabFeature::EmptyWorkspaceFocus, LabFeature::FloatFollowsDisplay, LabFeature::WorkspaceSteps,
    LabFeature::FourFingerSwipe,     LabFeature::SingleWindowHeight, LabFeature::RouteAllWindows,
    LabFeature::MenuBarIconStyle,    LabFeature::FocusFollowsMouse,
};

struct LabsConfig {
  bool scratchpad = false;
  bool activity = false;
  bool portrait_edge_rows = false;
  bool physical_displays = false;
  bool recent_focus = false;
  bool swipe_switch = false;
  bool empty_workspace_focus = false;
  bool float_follows_display = false;
  bool workspace_steps = false;
  bool four_finger_swipe = false;
  bool single_window_height = false;
  bool route_all_windows = false;
  bool menu_bar_icon_style = false;
  bool focus_follows_mouse = false;

  bool operator==(const LabsConfig&) const = default;

  // Asks the lookup once per key, in declaration order.
  template <class Lookup>
  static LabsConfig from_fn(Lookup&& lookup) {
    LabsConfig labs;
    for (auto feature : ALL_FEATURES) labs.at(feature) = static_cast<bool>(lookup(feature.key()));
    return labs;
  }

  bool& at(LabFeature feature);
  bool get(LabFeature feature) const;
};

// Whether a trackpad swipe with this many fingers switches workspaces.
bool swipe_switches(const LabsConfig& labs, bool trackpad_swipe, int fingers);
// The lone-window height cap in force (0 = none).
std::int32_t single_window_height_cap(const LabsConfig& labs, std::int32_t single_window_max_height);
// The menu-bar icon in force; the status item is hidden only when this is Off.
choices::MenuBarIcon effective_menu_bar_icon(const LabsConfig& labs, choices::MenuBarIcon setting);

}  // namespace velloran::config::labs
