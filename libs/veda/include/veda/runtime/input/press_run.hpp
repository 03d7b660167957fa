#pragma once
// The click run of primary presses.
#include <cstdint>
#include <optional>
#include <string>

namespace veda::runtime::input::press_run {

struct PressRun {
  std::optional<std::string> path;  // of the last primary press; none at start
  double time = 0;
  float x = 0;
  float y = 0;
  std::uint32_t clicks = 0;
  bool operator==(const PressRun&) const = default;
};

}  // namespace veda::runtime::input::press_run
