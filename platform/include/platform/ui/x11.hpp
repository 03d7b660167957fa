#pragma once
// The UI loop on SDL2 over X11, and display links as timer threads at each monitor's rate.
#include <platform/ui/loop.hpp>
#include <platform/ui/vsync.hpp>

#include <expected>
#include <memory>
#include <string>

namespace platform::ui::x11 {

// The error text when no X display can be reached.
inline constexpr const char* NO_SESSION = "no window server session";

// Builds the loop; one at a time per process.
std::expected<std::unique_ptr<EventLoop>, std::string> open();
// Display links paced by a timer thread each; host time in steady-clock nanoseconds.
std::unique_ptr<Vsync> timer_vsync();

}  // namespace platform::ui::x11
