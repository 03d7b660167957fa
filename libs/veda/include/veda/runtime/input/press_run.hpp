#pragma once
// The click run of primary presses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::runtime::input::press_run {

struct PressRun {
  std::optional<std::string> path;  // of the last primary press; none at start
  double time = 0;
  float x = 0;
  float y = 0;
  std::uint32_t clicks = 0;
  // Counts a press: the run goes on for the same path within `interval` seconds and 4.0
  // points on both axes of the previous press. Answers the press's click count.
  std::uint32_t press(std::string_view at, double t, float px, float py, double interval);
  bool operator==(const PressRun&) const = default;
};

}  // namespace veda::runtime::input::press_run
