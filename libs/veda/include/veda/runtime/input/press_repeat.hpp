#pragma once
// The press-repeat timer of an element held under a still pointer.
#include <cstdint>
#include <optional>
#include <string>

namespace veda::runtime::input::press_repeat {

struct PressRepeat {
  std::optional<std::string> path;  // the armed element; none when disarmed
  double due = 0;                   // runtime clock seconds
  std::uint32_t token = 0;          // of the current arming
  std::uint32_t counter = 0;        // tokens are drawn from it
  bool operator==(const PressRepeat&) const = default;
};

}  // namespace veda::runtime::input::press_repeat
