#include <velloran_agent/host/window.hpp>

#include <veda/host/app/requests.hpp>
#include <veda/host/window/handle.hpp>

#include <platform/screens.hpp>
#include <platform/ui/loop.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace velloran_agent::host {
namespace {

inline constexpr std::int32_t FLOATING_LEVEL = 3;
inline constexpr std::int32_t NORMAL_LEVEL = 0;

struct Shown {
  veda::window::handle::WindowHandle handle;
  std::int32_t level = NORMAL_LEVEL;  // the server's level number as we last set it
};

std::vector<Shown>& windows() {
  static thread_local std::vector<Shown> list;
  return list;
}

}  // namespace

void bring_window_forward(const std::shared_ptr<veda::app::requests::SharedCore>& app) {
  if (!app) return;
  app->set_dock_icon(1);
  app->open();
}

void float_setup_window(bool on) {
  if (!platform::screens::is_process_main_thread()) return;
  for (Shown& shown : windows()) {
    auto window = shown.handle.window();
    if (!window || window->title() != "Velloran") continue;
    if (on && shown.level != FLOATING_LEVEL) {
      window->set_window_level(FLOATING_LEVEL);
      shown.level = FLOATING_LEVEL;
    } else if (!on && shown.level == FLOATING_LEVEL) {
      window->set_window_level(NORMAL_LEVEL);
      shown.level = NORMAL_LEVEL;
    }
  }
}

void settings_window_created(const veda::window::handle::WindowHandle& handle) {
  for (const Shown& shown : windows()) {
    if (shown.handle.native == handle.native) return;
  }
  windows().push_back(Shown{handle, NORMAL_LEVEL});
}

}  // namespace velloran_agent::host
