// The main-thread start: the AppKit-facing services in their order, the decision whether
// tiling starts, the first worker command, the probe and updater threads. Also the
// relaunch after "restart" and the two termination answers the host gives.
#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/app_loop/start.hpp>
#include <velloran/app/prepare.hpp>

#include <velloran/app/input.hpp>
#include <velloran/config/config.hpp>
#include <velloran/log.hpp>
#include <velloran/login_item.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/event_monitor.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/status_item/status_item.hpp>
#include <velloran/termination.hpp>
#include <velloran/updater/bundle.hpp>
#include <velloran/url_handler.hpp>

#include <platform/screens.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <base/os_error.hpp>
#include "shared.hpp"

extern char** environ;

namespace velloran::app {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using app_loop::Topology;

constexpr base::Duration PROBE_PERIOD = 1s;

// The front workspaces of a managed-display scope: both 1 and 6, main 1, secondary 6.
std::vector<std::uint8_t> front_numbers(std::uint8_t scope) {
  switch (scope) {
    case 1: return {1};
    case 2: return {6};
    default: return {1, 6};
  }
}

using app_loop::builtin_only;


}  // namespace

std::expected<app_loop::MainThreadAgent, std::string> PreparedAgent::start_main_thread(
    app_loop::AgentContext context, HostCallbacks callbacks, bool setup_in_progress) && {
  using namespace app_loop;
  // Consumed in both outcomes: on failure the channels close and the socket goes with it.
  PreparedAgent self = std::move(*this);
  if (context.services == nullptr || context.clock == nullptr) base::panic("the main-thread start needs its services and clock");
  platform::Services& services = *context.services;

  // 1. Termination gate.
  if (auto gate = termination::install(self.action_sender, *context.application); !gate) {
    std::string text = fmt::format("failed to install application termination gate: {}", gate.error());
    velloran::log::info("{}", text);
    return std::unexpected(std::move(text));
  }
  // 2. URL handler: links simply do not arrive without it.
  if (auto urls = url_handler::install(self.action_sender, *context.application); !urls)
    velloran::log::info("could not install application:openURLs: handler: {}", urls.error());
  // 3. Status item.
  if (auto item = status_item::install(self.action_sender, *context.start.status_bar, *context.start.running_apps);
      !item) {
    std::string text = fmt::format("failed to install Velloran status item: {}", item.error());
    velloran::log::info("{}", text);
    termination::allow_next();
    return std::unexpected(std::move(text));
  }
  // 4.
  status_item::set_hud(self.hud);
  status_item::set_visible(self.menu_bar_icon != 2);
  // 5. Login item.
  auto login = velloran::login_item::status(*context.login_service);
  if (login) {
    status_item::set_launch_at_login(*login);
  } else {
    status_item::set_status(fmt::format("Launch at Login unavailable: {}", login.error()));
  }
  // 6. Front workspace numbers on the button.
  if (auto* controller = status_item::controller()) {
    controller->button_state.set_numbers(front_numbers(self.managed_displays));
    status_item::apply_button_visual(*controller);
  }
  // 7. Accessibility.
  const bool trusted = services.ax.is_process_trusted();
  status_item::set_accessibility(trusted);
  // 8. Accessibility event monitor.
  auto events =
      std::make_unique<macos::events::WindowEventMonitor>(services, *context.clock, context.changes_arrive_as_events);
  // 9. Display topology, only when it can pause tiling.
  std::optional<Topology> topology;
  if (self.pause_on_builtin_display) topology = macos::displays::display_topology(services.screens);

  // The agent is put together now so its dispatch and hotkey helpers serve the steps
  // below; the probe and the updater take their places in steps 13 and 14.
  auto [probe_tx, probe_rx] = channel<probe::Probe>();
  auto [poke_tx, poke_rx] = channel<probe::Poke>();
  AgentParts parts{
      .actions = std::move(self.actions),
      .action_sender = self.action_sender,
      .results = std::move(self.results),
      .commands = std::move(self.commands),
      .cancel = self.cancel,
      .control_requests = std::move(self.control_requests),
      .control_server = std::move(self.control_server),
      .bridge = self.bridge,
      .prober = probe::Prober{std::move(probe_rx), std::move(poke_tx)},
      .updater = updater::Updater::start(updater::Settings{}),
      .events = std::move(events),
      .managed_workspaces = self.managed_workspaces,
      .shortcuts = self.shortcuts,
  };
  MainThreadAgent agent(std::move(context), std::move(parts));
  AgentContext& ctx = agent.context;
  // Where changes arrive as events a display change is one too: the retile reads the outputs.
  if (ctx.changes_arrive_as_events) {
    (void)services.screens.watch_changes([moved = agent.displays_moved] { moved->store(true); });
  }

  // 10. Hotkeys. An agent without hotkey services runs without global hotkeys.
  const bool hotkey_layer = ctx.hotkey_events != nullptr && ctx.input_sources != nullptr;
  std::optional<std::string> message;
  bool paused_for_builtin = false;
  bool hotkeys_ready = false;
  if (!trusted) {
    message = "Accessibility permission is required";
  } else if (self.pause_on_builtin_display && !setup_in_progress && builtin_only(topology)) {
    paused_for_builtin = true;
  } else if (!hotkey_layer) {
    hotkeys_ready = true;
  } else if (auto installed = agent.install_current_hotkeys(); installed) {
    agent.hotkeys = std::move(*installed);
    hotkeys_ready = true;
  } else {
    message = fmt::format("Hotkeys unavailable: {}", installed.error());
  }
  // 11.
  const bool automatic = !setup_in_progress && !paused_for_builtin && hotkeys_ready;

  // 12. The status item and the worker's first command.
  if (!automatic) {
    if (agent.on_main_thread()) status_item::set_workspace_menu({});
    status_item::set_automatic(false);
    if (message) {
      agent.set_status(*message);
    } else if (setup_in_progress) {
      agent.set_status("Setup in progress · tiling starts when you finish");
    } else if (paused_for_builtin) {
      agent.set_status("Paused · built-in display");
    } else {
      agent.set_status("Paused");
    }
    agent.dispatch.send_restore_of(false, services.screens);
  } else {
    status_item::set_automatic(true);
    agent.set_status("Automatic tiling enabled");
    agent.send_retile();
  }

  // 13. Configuration time, probe, mouse button and frontmost application.
  agent.config_stamp = config::modified(ctx.env);
  if (ctx.start.spawn_probe) {
    agent.prober = ctx.start.spawn_probe(PROBE_PERIOD);
  } else {
    probe::SpawnOptions options;
    options.readers = probe::readers_for(ctx.env, *ctx.login_service);
    // Where the desktop reports its changes, the configuration's folder does too.
    if (ctx.changes_arrive_as_events) options.watch = config::config_path(ctx.env);
    agent.prober = probe::spawn(PROBE_PERIOD, std::move(options));
  }
  agent.wake_on_messages();
  agent.button_was_down = input::left_button_down(services.input);
  agent.frontmost = macos::frontmost_application(services);

  // 14. Updater.
  agent.updater = updater::Updater::start(ctx.start.updater);

  // 15. The rest of the initial values.
  std::vector<WorkspaceId> fronts;
  for (std::uint8_t n : front_numbers(self.managed_displays)) fronts.push_back(*WorkspaceId::make(n));
  agent.active_workspaces = std::move(fronts);
  agent.last_error = message;
  agent.launch_at_login = bridge::UiLaunchAtLogin::from(login);
  agent.paused_for_builtin_display = paused_for_builtin;
  agent.accessibility = trusted;
  agent.automatic = automatic;
  agent.hud = self.hud;
  agent.four_finger_swipe = self.four_finger_swipe;
  agent.hover_focus = self.focus_follows_mouse;
  agent.pause_on_builtin_display = self.pause_on_builtin_display;
  agent.managed_displays = self.managed_displays;
  agent.resume_pending = !trusted;
  agent.setup_in_progress = setup_in_progress;
  agent.dirty = true;
  agent.updater_generation = 0;
  {
    const auto status = agent.updater.status();
    status_item::set_update(status.kind == updater::UiUpdateStatus::Kind::Ready ? std::optional(status.version)
                                                                                : std::nullopt);
  }

  // 16. Input monitors, or the auto-pause notice.
  if (automatic) {
    agent.listen_for_input();
  } else if (paused_for_builtin) {
    velloran::log::info("auto-paused tiling at startup: built-in display only");
    agent.bridge.publish_toast(bridge::UiHudToast::make_paused("Tiling paused — built-in display"));
  }
  // 17. The first settings snapshot.
  agent.bridge.publish(agent.snapshot(), false);
  // 18. Without the permission the settings window shows how to grant it.
  if (!trusted) {
    agent.set_status("Paused · Accessibility required");
    if (auto opened = callbacks.open_settings(); !opened)
      agent.set_status(fmt::format("Could not open Settings: {}", opened.error()));
  }
  // 19.
  agent.callbacks = std::move(callbacks);
  return agent;
}

void finish_appkit_termination(platform::appkit::Application& application) {
  if (platform::screens::is_process_main_thread()) application.reply_to_application_should_terminate(true);
}

void allow_immediate_termination() { termination::allow_next(); }

}  // namespace velloran::app

namespace velloran::app::app_loop {

namespace fs = std::filesystem;

std::optional<RelaunchTarget> relaunch_target(const fs::path& executable) {
  std::error_code ec;
  const fs::path exe = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  const fs::path bundle = exe.parent_path().parent_path().parent_path();
  if (bundle.extension() == ".app" && fs::is_regular_file(bundle / "Contents/Info.plist", ec))
    return RelaunchTarget{bundle, std::string(updater::bundle::DEFAULT_OPENER)};
  return RelaunchTarget{exe, "/usr/bin/env"};
}

std::expected<void, std::string> schedule_relaunch(const RelaunchTarget& target) {
  // The opener goes into the script's text, so it must be a plain absolute path; the
  // target's path travels only through the environment.
  const std::string& opener = target.opener;
  const bool plain = opener.starts_with('/') && std::all_of(opener.begin(), opener.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
                              c == '-';
                     });
  if (!plain) return std::unexpected(fmt::format("the relaunch opener {} is not a plain absolute path", opener));

  std::string script = updater::bundle::relaunch_script(opener);
  std::vector<std::string> env_strings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("VELLORAN_PID=") || entry.starts_with("VELLORAN_BUNDLE=")) continue;
    env_strings.emplace_back(entry);
  }
  env_strings.push_back(fmt::format("VELLORAN_PID={}", ::getpid()));
  env_strings.push_back(fmt::format("VELLORAN_BUNDLE={}", target.path.string()));
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c";
  char* argv[] = {sh.data(), dash_c.data(), script.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Its own process group, so a signal to ours does not end the waiting script.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(base::os_error_text(rc));
  return {};
}

void MainThreadAgent::relaunch_after_restart() {
  std::expected<void, std::string> scheduled;
  if (context.start.relaunch) {
    scheduled = context.start.relaunch();
  } else {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    auto target = ec ? std::nullopt : relaunch_target(exe);
    scheduled = target ? schedule_relaunch(*target)
                       : std::expected<void, std::string>(std::unexpected(std::string("the program's path is unknown")));
  }
  if (scheduled) {
    velloran::log::info("restart: relaunching once this process has exited");
  } else {
    velloran::log::info("restart: couldn't schedule the relaunch: {}", scheduled.error());
  }
}

}  // namespace velloran::app::app_loop
