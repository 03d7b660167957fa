#pragma once
// The termination gate: AppKit asks the agent before the application terminates, so every
// managed window can first be put back on screen.
#include <velloran/app/messages.hpp>

#include <platform/app_delegate.hpp>

#include <expected>
#include <optional>
#include <string>

namespace velloran::termination {

enum class GateState : std::uint8_t { Idle, Pending, Allowed };

// Adds applicationShouldTerminate: to the delegate's class and opens the gate. Main thread.
std::expected<void, std::string> install(app::ActionSender sender,
                                         platform::appkit::Application& application =
                                             platform::appkit::Application::shared());
// Pending back to Idle; true when there was a pending request (the caller then replies no).
bool cancel_pending();
// Lets the next terminate request through at once.
void allow_next();
// The gate's state on this thread; none before install and after an allowed termination.
std::optional<GateState> state();

inline constexpr std::string_view TYPE_ENCODING = "Q@:@";

}  // namespace velloran::termination
