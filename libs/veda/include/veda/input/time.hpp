#pragma once
// The arrival time of the host event being handled on this thread.
#include <base/clock.hpp>

#include <optional>

namespace platform::ui {
struct WindowEvent;
}

namespace veda::input::time {

// Set while a host event is handled, and while an action queued during one runs; absent
// otherwise. Every queued input action is stamped with it. One per thread.
std::optional<base::Instant>& current();

// When a window event arrived, when the window server stamped it.
std::optional<base::Instant> arrived(const ::platform::ui::WindowEvent& event);
// The arrival of the last window event handled on this thread that carried one.
std::optional<base::Instant>& last_arrival();

}  // namespace veda::input::time
