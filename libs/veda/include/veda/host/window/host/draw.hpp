#pragma once
// What the window frame steps tell others: the display's refresh rate.
#include <optional>

namespace veda::window::surface {
class Win;
}

namespace veda::window::host::draw {

// The refresh rate in Hz: the display link's (with the Low Power cap), else the monitor's;
// none when unknown.
std::optional<double> display_hz(const surface::Win& win);

}  // namespace veda::window::host::draw
