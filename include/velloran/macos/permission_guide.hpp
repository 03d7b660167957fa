#pragma once
// The Accessibility-permission guide: the pure parts (window analysis, panel placement,
// flight curves, the wording) and the exported entry points for them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" {

struct GuideRect {
  double x, y, width, height;
};
struct GuideSize {
  double width, height;
};
struct GuidePoint {
  double x, y;
};

// One on-screen window as the analysis sees it (window-server coordinates, top-left origin).
struct GuideWindowInfo {
  std::int32_t ownerPID;
  std::int32_t layer;
  double alpha;
  GuideRect bounds;
  bool isSettings;
  bool isAuthAgent;
  bool isSystemUI;
};

struct GuideWindowAnalysis {
  bool found;
  GuideRect settingsFrame;
  bool blocked;
};

// `windows` may be null when `count` is 0 (no windows); a null list counts as empty.
GuideWindowAnalysis velloran_permission_guide_analyze_windows(const GuideWindowInfo* windows, std::size_t count,
                                                              std::int32_t own_pid, std::int32_t modal_panel_level);
// Bottom-left screen coordinates.
GuidePoint velloran_permission_guide_origin(bool drag_unsupported, GuideRect settings, GuideRect visible,
                                            GuideSize panel);
}

namespace velloran::permission_guide {

struct OsVersion {
  int major = 14;
  int minor = 0;
  int patch = 0;
  bool at_least(int maj, int min, int pat = 0) const {
    if (major != maj) return major > maj;
    if (minor != min) return minor > min;
    return patch >= pat;
  }
};

// The name of the System Settings list that grants the permission on this version.
std::string_view list_name_for(OsVersion version);
// Below 27.3 the user drags a tile into the list.
bool drag_supported(OsVersion version);
// The list name; a name that is not valid UTF-8 becomes "Accessibility".
std::string list_name(std::string_view raw);
std::string add_instructions(bool drag_supported, std::string_view list_name);
// The bundle's display name without a trailing ".app" (any case); empty becomes "Velloran".
std::string velloran_app_name(std::string_view display_name);

// The panel's label text for the layout.
std::string panel_text(bool drag_unsupported, std::string_view app_name, std::string_view list_name);
struct PanelLayout {
  double width = 0;
  double height = 0;
  double corner_radius = 0;
};
PanelLayout panel_layout(bool drag_unsupported, double text_width, double visible_width);

// One frame of the tile's flight.
struct FlightFrame {
  GuidePoint centre{0, 0};
  double scale = 0;
  double opacity = 0;
  double blur = 0;
  std::optional<double> panel_alpha;  // set while landing
  bool done = false;
};
inline constexpr double FLIGHT_RISE_SECONDS = 0.18;
inline constexpr double FLIGHT_LAND_SECONDS = 0.62;
inline constexpr double FLIGHT_GIVE_UP_SECONDS = 4.0;
// Before the landing began: `elapsed` since the flight started; done after 4 s.
FlightFrame rising(GuidePoint pointer, double elapsed);
// After the landing began: `elapsed` since the landing; `target` is the tile's centre.
FlightFrame landing(GuidePoint pointer, GuidePoint target, double elapsed);

// What one firing of the follow timer decides, from what it read of the desktop.
struct FollowInput {
  bool trusted = false;
  bool settings_frontmost = false;  // the frontmost application is System Settings
  GuideWindowAnalysis analysis{false, {0, 0, 0, 0}, false};
  bool settings_window_exists = false;  // anywhere, on screen or not
  bool pane_url_set = true;
};
struct FollowStep {
  enum Kind { Wait, Hide, Show, Reopen, Close } kind = Wait;
  bool end_flight = false;  // something covers System Settings while a flight runs
  bool place = false;       // move the panel to its origin before showing it
};
inline constexpr unsigned MAX_REOPENINGS = 2;

// The guide's follow state between show and close.
struct Follower {
  bool settings_seen = false;
  unsigned reopen_count = 0;
  bool user_moved = false;

  void shown() { *this = Follower{}; }
  FollowStep step(const FollowInput& in, bool flying);
};

}  // namespace velloran::permission_guide
