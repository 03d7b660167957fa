#pragma once
// What moving one window to another workspace came to.
#include <velloran/app/carried.hpp>

namespace velloran::app::commands {

struct WindowMove {
  CycleStatus status;
  // The window turned out closed while it was parked, and was retired.
  bool retired = false;
  bool operator==(const WindowMove&) const = default;
};

}  // namespace velloran::app::commands
