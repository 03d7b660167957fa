#pragma once
// The UI loop on SDL2 over X11, and display links as timer threads at each monitor's rate.
#include <platform/ui/loop.hpp>
#include <platform/ui/popup.hpp>
#include <platform/ui/vsync.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui::x11 {

// The error text when no X display can be reached.
inline constexpr const char* NO_SESSION = "no window server session";

// Which of the loop's two descriptors a kernel wait found readable; neither when it timed out.
struct Ready {
  bool x_connection = false;
  bool wake = false;
};

// The loop's wait in the kernel: the X connection and the loop's wake descriptor (any thread's
// news writes it), for at most `timeout` (none: until one is readable).
using Poller = std::function<Ready(int x_connection, int wake, std::optional<base::Duration> timeout)>;

struct Options {
  const base::Clock* clock = nullptr;  // none: the real clock
  Poller poller;                       // none: poll(2)
};

// Called once, on the thread that noticed, when an Xlib connection of the process (SDL's among
// them) is lost: it starts the quit, which restores the windows over connections of its own.
// The process ends LOST_GRACE later whatever the quit does; without a callback, at once.
void on_connection_lost(std::function<void()> callback);
inline constexpr std::chrono::seconds LOST_GRACE{10};

// Builds the loop; one at a time per process.
std::expected<std::unique_ptr<EventLoop>, std::string> open(Options options = {});

// How many kernel waits of the running loop have returned since the process started; a loop
// at rest adds none.
std::uint64_t wakes();
// A menu item's key equivalent as the framework's pop-up menu shows it, with the modifiers
// its mask holds, in the process's key-name style: "Alt+1".
std::string key_equivalent_text(const popup::Item& item);
// The framework's own pop-up menu, placed relative to the X window `owner` (any client's).
std::unique_ptr<popup::Tracker> popup_menu(std::uint64_t owner);
// Display links paced by a timer of the main thread's loop each; host time in steady-clock
// nanoseconds. Main thread only.
std::unique_ptr<Vsync> timer_vsync();

}  // namespace platform::ui::x11
