#include <veda/host/platform/macos/geometry.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/screen.hpp>

#include <platform/ui/loop.hpp>

#include <cmath>

namespace veda::window {

float backing_scale(const ::platform::ui::Window& window, const std::vector<::platform::screens::Screen>& screens) {
  const double scale = screens.empty() ? window.scale_factor()
                                       : platform::macos::geometry::backing_scale(window, screens);
  return static_cast<float>(scale);
}

bool sync_screen_origin_core(runtime::RuntimeCore& core, const ::platform::ui::Window& window,
                             const std::vector<::platform::screens::Screen>& screens) {
  const auto origin = platform::macos::geometry::content_origin(window, screens);
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
  core.host.inner_position = origin ? std::optional<std::array<float, 2>>(std::array<float, 2>{
                                          static_cast<float>((*origin)[0] * scale), static_cast<float>((*origin)[1] * scale)})
                                    : std::nullopt;
  if (!origin || core.rect_reports.origin == *origin) return false;
  (void)core.set_window_origin((*origin)[0], (*origin)[1]);
  return true;
}

}  // namespace veda::window

namespace veda::window::handle {

std::optional<std::uint32_t> native_window_number(const ::platform::ui::Window& window) {
  const std::uint64_t n = window.window_number();
  if (n == 0 || n > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace veda::window::handle
