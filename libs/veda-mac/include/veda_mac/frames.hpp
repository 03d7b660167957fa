#pragma once
// Frame autosave for the app's windows: every window the app has gets one name under which
// the system keeps its frame.
#include <platform/ui/loop.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veda_mac {

// Notes a window of the application (the window host does, at creation).
void adopt_window(const std::shared_ptr<::platform::ui::Window>& window);
// Gives every live window of the application the autosave name; false when it has none, and
// for a name holding a NUL byte, which no window gets.
bool remember_frame(std::string_view name);
// The autosave name a window was given.
std::optional<std::string> frame_autosave_name(::platform::ui::WindowId window);

}  // namespace veda_mac
