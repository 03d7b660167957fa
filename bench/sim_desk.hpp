#pragma once
// The simulated desk the runtime benchmarks stand on: displays, applications with their
// windows, a data folder of their own, and the runtime over the counting backend.
#include "ax_tally.hpp"
#include "counting_backend.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>

#include <platform/sim/desktop.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace bench {

// Every application launched here started at this moment.
constexpr double LAUNCH = 1700000000.0;
constexpr std::uint64_t LAUNCH_MS = 1700000000000;

inline void plug_display(platform::sim::Desktop& desktop, std::uint32_t number, std::optional<std::string> uuid,
                         std::string name, platform::screens::AppKitRect frame,
                         platform::screens::AppKitRect visible) {
  platform::sim::DisplaySpec display;
  display.number = number;
  display.uuid = std::move(uuid);
  display.name = std::move(name);
  display.frame = frame;
  display.visible_frame = visible;
  desktop.plug_display(display);
}

// Applications "app<a>" (pid 100 + a), each with `per_app` windows front to back and the
// front one focused. `lag`: how long the window server takes to show a window's move
// (0: at once).
inline void launch_apps(platform::sim::Desktop& desktop, int apps, int per_app,
                        const std::function<std::uint32_t(int app, int window)>& number_of,
                        const std::function<platform::sim::Frame(int app, int window)>& frame_of,
                        base::Duration lag = base::Duration(0)) {
  for (int a = 0; a < apps; ++a) {
    platform::sim::AppSpec app;
    app.pid = 100 + a;
    app.launch_date = LAUNCH;
    app.name = "app" + std::to_string(a);
    app.bundle_id = "com.example.app" + std::to_string(a);
    for (int w = 0; w < per_app; ++w) {
      platform::sim::WindowSpec spec;
      spec.number = number_of(a, w);
      spec.frame = frame_of(a, w);
      if (lag > base::Duration(0)) spec.behaviour.settle_after = lag;
      app.windows.push_back(spec);
    }
    app.focused = app.windows.front().number;
    desktop.launch(app);
  }
}

// A fresh folder under the temporary directory that the runtime keeps its files in.
inline std::filesystem::path use_data_folder(const std::string& name) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(data);
  ::setenv("VELLORAN_APPLICATION_SUPPORT", data.c_str(), 1);
  return data;
}

// The runtime on the real backend, its Accessibility calls tallied by kind. `services`
// refers to `tally`, so this is built in place and never moved; `rt` goes first.
struct CountedRuntime {
  CountedRuntime(platform::sim::Desktop& desktop, base::Clock& clock)
      : tally(desktop), services{tally, desktop, desktop, desktop, desktop} {
    auto counting = std::make_unique<CountingBackend>(services, clock);
    backend = counting.get();
    rt = velloran::app::runtime::WorkspaceRuntime::with_backend_config_state(
        services, clock, std::move(counting), velloran::app::runtime::ManagedDisplays::Both, {},
        velloran::config::Config{}, std::nullopt);
  }
  CountedRuntime(const CountedRuntime&) = delete;
  CountedRuntime& operator=(const CountedRuntime&) = delete;

  AxTally tally;
  platform::Services services;
  CountingBackend* backend = nullptr;  // owned by rt
  std::unique_ptr<velloran::app::runtime::WorkspaceRuntime> rt;
};

// Tiles `window` on `workspace`, laid out for the display that workspace shows on.
inline void adopt_tile(velloran::app::runtime::WorkspaceRuntime& rt, const velloran::model::PhysicalWindowId& window,
                       velloran::workspace::WorkspaceId workspace,
                       const velloran::macos::displays::DisplayOutputs& outputs) {
  const auto frame = velloran::app::runtime::WorkspaceRuntime::output_for(rt.workspaces, workspace, outputs);
  rt.workspaces.adopt_tile(window, workspace, rt.columns(), rt.settings_for(frame, 2).canvas(), std::nullopt);
}

// Writes what the runtime still holds, ends it and forgets its windows and its folder, so
// the next run starts clean.
inline void shut_down(std::unique_ptr<velloran::app::runtime::WorkspaceRuntime>& rt,
                      const std::filesystem::path& data) {
  rt->flush_workspace_state();
  rt.reset();
  velloran::macos::apply::managed_windows().with([](velloran::macos::apply::ManagedWindows& m) { m.clear(); });
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}

}  // namespace bench
