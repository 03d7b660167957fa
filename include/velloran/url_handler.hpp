#pragma once
// Receives velloran:// links that macOS delivers to the running application and hands them
// to the agent as open actions.
#include <velloran/app/messages.hpp>
#include <velloran/deep_link.hpp>

#include <platform/app_delegate.hpp>

#include <expected>
#include <string>

namespace velloran::url_handler {

// Adds application:openURLs: to the delegate's class and keeps the sender. Main thread.
std::expected<void, std::string> install(app::ActionSender sender,
                                         platform::appkit::Application& application =
                                             platform::appkit::Application::shared());
// Sends the open action; nothing before install, and a closed channel is ignored.
void dispatch_url(deep_link::OpenTarget target);

inline constexpr std::string_view TYPE_ENCODING = "v@:@@";

}  // namespace velloran::url_handler
