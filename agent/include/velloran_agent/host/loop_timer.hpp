#pragma once
// The pump's timer on the main thread's run loop, which also fires it while a menu tracks. A
// firing is due a period after the last one, but not before the engine's own next deadline,
// or at once when another thread woke the main loop with news for it.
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

// The spec of a window-less host that keeps the framework's loop running while a timer is
// scheduled; started with the app's windows.
std::shared_ptr<veda::window::spec::AnyWindowSpec> loop_timer_spec();
// A repeating timer on the run loop (main thread). Fires only while a loop runs.
std::unique_ptr<Timer> loop_timer(base::Duration period, DueIn due_in, std::function<void()> fire);

}  // namespace velloran_agent::host
