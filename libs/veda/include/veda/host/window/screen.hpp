#pragma once
// Where a window sits for its runtime: its backing scale and its content origin on screen.
#include <platform/screens.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::ui {
class Window;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window {

// The window's scale as the geometry reports it, else the window's own.
float backing_scale(const ::platform::ui::Window& window, const std::vector<::platform::screens::Screen>& screens);

// Stores the window's inner position in the runtime; when its content origin is known and
// moved, the runtime takes it and reports its watched rectangles again. True then.
bool sync_screen_origin_core(runtime::RuntimeCore& core, const ::platform::ui::Window& window,
                             const std::vector<::platform::screens::Screen>& screens);

}  // namespace veda::window

namespace veda::window::handle {

// The window server's number of the window when it has one that fits 32 bits.
std::optional<std::uint32_t> native_window_number(const ::platform::ui::Window& window);

}  // namespace veda::window::handle
