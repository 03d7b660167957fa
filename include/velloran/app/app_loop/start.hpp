#pragma once
// What the main-thread start reaches beyond the agent's own services, and the relaunch
// that follows the control command "restart".
#include <velloran/app/app_loop/probe.hpp>
#include <velloran/updater/updater.hpp>

#include <platform/status_item.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::app::app_loop {

struct StartServices {
  platform::menu_bar::StatusBar* status_bar = &platform::menu_bar::StatusBar::system();
  platform::menu_bar::RunningApps* running_apps = &platform::menu_bar::RunningApps::shared();
  // How the updater reaches the release service; its defaults leave updates unavailable.
  updater::Settings updater;
  // Starts the probe thread with the given period; empty: the real one over the context's
  // configuration and login item.
  std::function<probe::Prober(base::Duration period)> spawn_probe;
  // Schedules a new copy of the program to start once this process has exited; empty:
  // `relaunch_target` of the running executable through `schedule_relaunch`.
  std::function<std::expected<void, std::string>()> relaunch;
};

// What a relaunch starts: `path` handed to `opener` as its one argument.
struct RelaunchTarget {
  std::filesystem::path path;
  std::string opener;
};

// The application bundle around an executable (three folders up, extension "app", with
// "Contents/Info.plist"), opened with "/usr/bin/open"; outside a bundle the executable
// itself, started through "/usr/bin/env".
std::optional<RelaunchTarget> relaunch_target(const std::filesystem::path& executable);

// Starts the updater's relaunch script detached: it waits until this process has exited,
// then runs the opener on the path (passed as VELLORAN_PID and VELLORAN_BUNDLE).
std::expected<void, std::string> schedule_relaunch(const RelaunchTarget& target);

}  // namespace velloran::app::app_loop

namespace velloran::app {

// Answers AppKit's pending terminate request with yes; only on the main thread.
void finish_appkit_termination(platform::appkit::Application& application = platform::appkit::Application::shared());
// Lets AppKit's next terminate request through at once, without an action.
void allow_immediate_termination();

}  // namespace velloran::app
