#pragma once
// The engine's first step in a normal start, on the main thread before AppKit runs: the
// log, the managed-display scope, the loaded configuration and saved state, the channels,
// the control socket, the signal handler, the worker thread and the bridge.
#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/bridge.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/app/worker.hpp>
#include <velloran/config/config.hpp>
#include <velloran/control.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/workspace/id.hpp>

#include <platform/services.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::app {

// What `prepare` works with; tests replace any of it.
struct PrepareOptions {
  // Environment variables (VELLORAN_MANAGED_DISPLAY, the data folder, the configuration path).
  config::Env env = config::Env::process();
  // Point standard error at agent.log when it is not a terminal.
  bool redirect_stderr = true;
  // None: "control.sock" in the data folder.
  std::optional<std::filesystem::path> socket;
  // Installs the process's SIGINT, SIGTERM and SIGHUP handling; empty: install_signal_handler.
  std::function<std::expected<void, std::string>(ActionSender)> install_signals;
  // Starts the worker thread (required; `real_worker` gives the real one).
  std::function<void(worker::WorkerStart)> spawn_worker;
};

// The real worker over a window system and clock that outlive the worker thread. Inline,
// so only the programs that start a real worker link the whole workspace runtime.
inline std::function<void(worker::WorkerStart)> real_worker(platform::Services& services, base::Clock& clock,
                                                            config::Env env = config::Env::process()) {
  return [&services, &clock, env = std::move(env)](worker::WorkerStart start) {
    worker::spawn_worker(std::move(start), services, clock, env);
  };
}

// The prepared engine. Members are destroyed last to first, so they are declared in the
// reverse of their release order: dropped without being started, the channels close
// first (ending the worker) and the control socket is removed after them.
struct PreparedAgent {
  // Settings captured at preparation.
  bool hud = true;
  bool four_finger_swipe = false;
  bool focus_follows_mouse = false;
  bool pause_on_builtin_display = false;
  std::uint8_t managed_displays = 0;  // 0 both, 1 main, 2 secondary
  std::uint8_t menu_bar_icon = 0;     // in force: 0 full, 1 compact, 2 off

  bridge::UiBridge bridge;
  control::Server control_server;
  Receiver<control::Request> control_requests;
  shortcuts::Shortcuts shortcuts;
  std::vector<workspace::WorkspaceId> managed_workspaces;  // ascending
  CancelFlag cancel;
  Receiver<WorkerResult> results;
  Sender<WorkerCommand> commands;
  ActionSender action_sender;
  ActionReceiver actions;

  // Turns the prepared engine into the running agent, inside the running event loop.
  std::expected<app_loop::MainThreadAgent, std::string> start_main_thread(app_loop::AgentContext context,
                                                                          HostCallbacks callbacks,
                                                                          bool setup_in_progress) &&;
};

// The prepared engine and the interface's handle on the same bridge, or a one-line error.
std::expected<std::pair<PreparedAgent, bridge::UiBridge>, std::string> prepare(PrepareOptions options);

// The scope named by VELLORAN_MANAGED_DISPLAY's value (none: unset): 0 both, 1 main, 2 secondary.
std::expected<std::uint8_t, std::string> managed_display_scope(const std::optional<std::string>& value);

// The workspaces the agent manages: 1 to 10, the lettered ones the configuration names and
// those the saved state uses, kept only on the scope's displays; ascending.
std::vector<workspace::WorkspaceId> managed_workspaces_for(const config::Config& config,
                                                           const std::optional<workspace::WorkspaceState>& saved,
                                                           std::uint8_t scope);

// Turns each SIGINT, SIGTERM and SIGHUP into one quit action on a thread of its own.
// Process-wide and once only: a second call fails. The error is the handler's own text.
std::expected<void, std::string> install_signal_handler(ActionSender sender);

}  // namespace velloran::app
