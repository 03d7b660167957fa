#pragma once
// The pump's timer on the framework's event loop: a window-less host whose wake deadline is
// the next firing. A firing is due a period after the last one, but not before the engine's
// own next deadline, or at once when another thread woke the main loop with news for it.
#include <velloran_agent/host/pump.hpp>

#include <base/clock.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace veda::window::spec {
class AnyWindowSpec;
}

namespace velloran_agent::host {

// How long until the engine has work of its own; none: every period.
using DueIn = std::function<std::optional<base::Duration>()>;

// The loop's spec of the timer host; started with the app's windows.
std::shared_ptr<veda::window::spec::AnyWindowSpec> loop_timer_spec();
// A repeating timer on that host (main thread). Fires only while the loop runs.
std::unique_ptr<Timer> loop_timer(base::Duration period, DueIn due_in, std::function<void()> fire);

}  // namespace velloran_agent::host
