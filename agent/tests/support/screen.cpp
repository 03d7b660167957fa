#include <support/x11_prelude.hpp>  // before X11's macros: see there
#include <support/screen.hpp>

#include <velloran_agent/host/app.hpp>

#include <veda/host/app/requests.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/host.hpp>

#include <gtest/gtest.h>

#include <gpu_test/x11.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

// The driver stays loaded to the end, so its leaks name it and the suppressions match.
[[maybe_unused]] void* const screen_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] void* const screen_layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);

namespace agent_test {

namespace {

// The settings app starting on `ui`, with no scene and the given arguments.
velloran_agent::host::SettingsApp settings_on(velloran_agent::Ui ui, std::vector<std::string> args = {}) {
  velloran_agent::host::SettingsApp settings = velloran_agent::host::base_app();
  auto state = std::make_shared<std::optional<velloran_agent::Ui>>(std::move(ui));
  settings.app.scene_hook = nullptr;
  settings.app.spec.state = [state] { return std::move(**state); };
  settings.app.arg_list = std::move(args);
  return settings;
}

}  // namespace

std::optional<Screenshot> SettingsScreen::shoot(velloran_agent::Ui ui, std::vector<std::string> args) {
  namespace host = velloran_agent::host;
  host::SettingsApp settings = settings_on(std::move(ui), std::move(args));
  auto core = settings.app.shared->core;
  std::optional<Screenshot> shot;
  settings.app.on_ready = [&shot, core](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    if (window) {
      const auto surface = window->surface_handle();
      // A present reaches the server on the driver's own time: the image counts once two
      // grabs a little apart agree.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      std::optional<Screenshot> last;
      while (std::chrono::steady_clock::now() < until) {
        auto now = grab_window(surface.x_display, surface.x_window);
        if (now && last && now->pixels == last->pixels) {
          shot = std::move(now);
          break;
        }
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!shot) shot = std::move(last);
    }
    core->quit();
  };
  auto ran = host::run(std::move(settings));
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
  return shot;
}

std::optional<Screenshot> SettingsScreen::settled_shot(::Display* d, const Drive& w) {
  struct Mark {
    std::uint64_t frames = 0;
    bool moving = true;
  };
  const auto mark = [&] {
    Mark m;
    w.host([&](veda::window::host::Host& h) {
      const auto& core = h.app().rt();
      m.frames = h.drawn_frames();
      m.moving = core.animating || core.changed || core.frame_requested;
    });
    return m;
  };
  std::optional<Screenshot> last;
  std::uint64_t last_frames = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    const Mark before = mark();
    auto now = grab_window(d, w.x_window);
    const Mark after = mark();
    const bool settled = !before.moving && !after.moving && before.frames == after.frames;
    if (settled && now && last && last_frames == after.frames && now->pixels == last->pixels) return now;
    last = std::move(now);
    last_frames = after.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

void SettingsScreen::drive(velloran_agent::Ui ui, std::vector<std::string> keys, std::function<void(const Drive&)> driver,
                           std::vector<std::string> args) {
  namespace host = velloran_agent::host;
  host::SettingsApp settings = settings_on(std::move(ui), std::move(args));
  auto core = settings.app.shared->core;
  const auto app = settings.app.handle();
  std::thread thread;
  settings.app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    auto window = handle.window();
    auto* h = dynamic_cast<veda::window::host::Host*>(veda::window::event_loop::running()->hosts().at(0).get());
    if (!window || !h) {
      ADD_FAILURE() << "the settings window did not open";
      core->quit();
      return;
    }
    Drive d;
    d.read = [app](std::function<void(velloran_agent::Ui&)> look) {
      auto done = std::make_shared<std::promise<void>>();
      auto answered = done->get_future();
      app.update_if([look = std::move(look), done](velloran_agent::Ui& u, veda::el::Tx&) {
        look(u);
        done->set_value();
        return false;
      });
      return answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    d.host = [app](std::function<void(veda::window::host::Host&)> look) {
      auto done = std::make_shared<std::promise<void>>();
      auto answered = done->get_future();
      app.update_if([look = std::move(look), done](velloran_agent::Ui&, veda::el::Tx&) {
        if (auto* running = veda::window::event_loop::running())
          if (auto* h = dynamic_cast<veda::window::host::Host*>(running->hosts().at(0).get())) look(*h);
        done->set_value();
        return false;
      });
      return answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    const auto surface = window->surface_handle();
    d.x_window = surface.x_window;
    if (::Display* x = static_cast<::Display*>(surface.x_display)) {
      ::Window child = 0;
      XTranslateCoordinates(x, surface.x_window, DefaultRootWindow(x), 0, 0, &d.origin[0], &d.origin[1], &child);
    }
    for (const auto& n : h->app().rt().tree.nodes)
      if (n.key && std::find(keys.begin(), keys.end(), *n.key) != keys.end()) {
        d.centres[*n.key] = {static_cast<int>((n.rect[0] + n.rect[2]) / 2), static_cast<int>((n.rect[1] + n.rect[3]) / 2)};
        d.rects[*n.key] = {static_cast<int>(n.rect[0]), static_cast<int>(n.rect[1]), static_cast<int>(n.rect[2]),
                           static_cast<int>(n.rect[3])};
      }
    for (const auto& k : keys)
      if (!d.centres.contains(k)) ADD_FAILURE() << "no element keyed " << k;
    thread = std::thread([d = std::move(d), driver, core] {
      driver(d);
      core->quit();
    });
  };
  auto ran = host::run(std::move(settings));
  if (thread.joinable()) thread.join();
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
}

}  // namespace agent_test
