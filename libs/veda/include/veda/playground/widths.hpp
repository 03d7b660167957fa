#pragma once
// The widths of the story sidebar and the side column, their bounds and where they are kept.
#include <veda/el/records.hpp>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace veda::playground::widths {

inline constexpr float SIDEBAR = 200, SIDE = 264;
inline constexpr float SIDEBAR_MIN = 150, SIDEBAR_MAX = 520, SIDE_MIN = 180, SIDE_MAX = 560;
// The stage keeps this much beside the two columns, as far as their minimums allow.
inline constexpr float STAGE_ROOM = 202;

inline constexpr std::string_view SIDEBAR_KEY = "playground_sidebar_w", SIDE_KEY = "playground_side_w";

struct Widths {
  // Sidebar and side width as stored; NaN where nothing usable is stored. Called once.
  std::function<std::pair<float, float>()> load;
  el::Fn<void(float, float)> save;

  // Loads from and saves to the app's preferences; only for a hosted playground, and only
  // when the record has neither callback yet.
  static void attach_prefs(Widths& widths, bool hosted, std::string_view app_id);
};

// (sidebar, side) as the window can hold them.
std::pair<float, float> clamp_pair(float sidebar, float side, float window_width);
// A stored width as the playground takes it: rounded into its bounds; none when it is not
// a positive finite number.
std::optional<float> loaded(float value, float low, float high);

}  // namespace veda::playground::widths
