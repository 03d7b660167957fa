#include <velloran/app/prepare.hpp>

#include <velloran/app/app_loop/probe.hpp>
#include <velloran/app/backend.hpp>
#include <velloran/app/thread_name.hpp>
#include <velloran/config/configure_workspaces.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/log_redirect.hpp>
#include <velloran/updater/receipt.hpp>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <base/debug_format.hpp>
#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>
#include <base/os_error.hpp>

namespace velloran::app {

namespace {

// The write end of the signal pipe; the handler only writes one byte to it.
std::atomic<int> SIGNAL_PIPE{-1};
std::atomic<bool> SIGNALS_INSTALLED{false};

extern "C" void forward_signal(int) {
  const int saved = errno;
  const int fd = SIGNAL_PIPE.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}


// The caller's standard error while stderr is redirected to the log: put back when the start
// fails, dropped once it succeeded.
class CallerStderr {
 public:
  CallerStderr() = default;
  CallerStderr(const CallerStderr&) = delete;
  CallerStderr& operator=(const CallerStderr&) = delete;
  ~CallerStderr() {
    if (fd_ < 0) return;
    (void)::dup2(fd_, STDERR_FILENO);
    ::close(fd_);
  }
  void keep() { fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::expected<void, std::string> install_signal_handler(ActionSender sender) {
  bool expected = false;
  if (!SIGNALS_INSTALLED.compare_exchange_strong(expected, true))
    return std::unexpected(std::string("a signal handler is already installed"));
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SIGNALS_INSTALLED.store(false);
    return std::unexpected(base::os_error_text(errno));
  }
  // A burst of signals must never block the handler; one byte is enough to wake the thread.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  try {
    std::thread([read_fd = fds[0], sender = std::move(sender)] {
      set_current_thread_name("velloran-signals");
      for (;;) {
        char byte = 0;
        const ssize_t got = ::read(read_fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        (void)sender.send(Action::Quit{});
      }
    }).detach();
  } catch (const std::system_error& e) {
    ::close(fds[0]);
    ::close(fds[1]);
    SIGNALS_INSTALLED.store(false);
    return std::unexpected(e.code().message());
  }
  SIGNAL_PIPE.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (::sigaction(signal, &action, nullptr) != 0) return std::unexpected(base::os_error_text(errno));
  }
  return {};
}

std::expected<std::uint8_t, std::string> managed_display_scope(const std::optional<std::string>& value) {
  if (!value || *value == "both") return 0;
  if (*value == "main") return 1;
  if (*value == "secondary") return 2;
  return std::unexpected(
      fmt::format("VELLORAN_MANAGED_DISPLAY must be main, secondary, or both; got {}", base::debug_quote(*value)));
}

std::vector<workspace::WorkspaceId> managed_workspaces_for(const config::Config& config,
                                                           const std::optional<workspace::WorkspaceState>& saved,
                                                           std::uint8_t scope) {
  using workspace::WorkspaceId;
  workspace::Workspaces set;
  config::configure_workspaces(config, set);

  std::unordered_set<WorkspaceId> wanted;
  for (std::size_t i = 0; i < 10; ++i) wanted.insert(WorkspaceId::from_index(i));
  for (const auto& w : config.named_workspaces())
    if (!w.is_numbered()) wanted.insert(w);
  if (saved)
    for (const auto& w : saved->named_workspaces_in_use())
      if (!w.is_numbered()) wanted.insert(w);

  std::vector<WorkspaceId> out;
  for (const auto& w : wanted) {
    const auto& lane = set.lanes[w.index()];
    if (scope == 0 || (scope == 1 && lane.is_main()) || (scope == 2 && lane.is_secondary())) out.push_back(w);
  }
  std::sort(out.begin(), out.end(), [](WorkspaceId a, WorkspaceId b) { return a.value() < b.value(); });
  return out;
}

std::expected<std::pair<PreparedAgent, bridge::UiBridge>, std::string> prepare(PrepareOptions options) {
  if (!options.spawn_worker) base::panic("prepare needs a worker to start");
  const config::Env& env = options.env;

  // 1: the log. Until this process holds the control socket the start may still fail, and a
  // second instance's error belongs to whoever started it, not to the running agent's log.
  CallerStderr caller;
  if (options.redirect_stderr && ::isatty(STDERR_FILENO) == 0) {
    if (auto log = config::application_support_path("agent.log", env)) {
      caller.keep();
      (void)macos::LogRedirect::open(*log, STDERR_FILENO);
    }
  }

  // 3: the managed-display scope.
  auto raw_scope = config::managed_display_env(env);
  if (!raw_scope) return std::unexpected(raw_scope.error());
  auto scope = managed_display_scope(*raw_scope);
  if (!scope) return std::unexpected(scope.error());

  // 4 and 5: parked frames, the configuration and the saved state.
  auto parked = backend::load_parked(env);
  if (!parked) return std::unexpected(parked.error());
  auto [config, saved] = backend::recover_startup_metadata(config::Config::load(env), backend::load_workspace_state(env));

  // 6 to 9: what the agent keeps of the configuration.
  shortcuts::Shortcuts shortcuts = config.shortcuts;
  const app_loop::probe::ConfigRead settings = app_loop::probe::ConfigRead::from(config);
  std::vector<workspace::WorkspaceId> managed = managed_workspaces_for(config, saved, *scope);

  // 10 and 11: the channels and the control socket.
  auto [commands_tx, commands_rx] = channel<WorkerCommand>();
  auto [results_tx, results_rx] = channel<WorkerResult>();
  auto [actions_tx, actions_rx] = channel<Action>();
  auto [requests_tx, requests_rx] = channel<control::Request>();
  std::expected<std::filesystem::path, std::string> socket =
      options.socket ? std::expected<std::filesystem::path, std::string>(*options.socket)
                     : control::socket_path_from(config::application_support_path("control.sock", env));
  if (!socket) return std::unexpected(socket.error());
  auto server = control::listen_at(*socket, std::move(requests_tx));
  if (!server) return std::unexpected(server.error());

  // 12: signals become quit actions. A failure drops the server, which removes the socket.
  auto install = options.install_signals ? options.install_signals : install_signal_handler;
  if (auto installed = install(actions_tx); !installed)
    return std::unexpected(fmt::format("failed to install app signal handler: {}", installed.error()));

  // 2: the start line, once this is the one running agent.
  caller.release();
  velloran::log::info("agent started (pid {}, version {})", ::getpid(), updater::stamp::build_version());

  // 13 and 14: the cancel flag and the worker.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  worker::WorkerStart start{
      .commands = std::move(commands_rx),
      .results = std::move(results_tx),
      .cancel = cancel,
      .scope = static_cast<runtime::ManagedDisplays>(*scope),
      .parked = std::move(*parked),
      .config = std::move(config),
      .saved = std::move(saved),
  };
  options.spawn_worker(std::move(start));

  // 15 and 16: the bridge, one handle for the agent and one for the interface.
  bridge::UiBridge bridge(actions_tx);
  bridge::UiBridge for_interface = bridge;
  return std::pair<PreparedAgent, bridge::UiBridge>{
      PreparedAgent{
          .hud = settings.hud,
          .four_finger_swipe = settings.four_finger_swipe,
          .focus_follows_mouse = settings.focus_follows_mouse,
          .pause_on_builtin_display = settings.pause_on_builtin_display,
          .managed_displays = *scope,
          .menu_bar_icon = static_cast<std::uint8_t>(settings.menu_bar_icon),
          .bridge = std::move(bridge),
          .control_server = std::move(*server),
          .control_requests = std::move(requests_rx),
          .shortcuts = std::move(shortcuts),
          .managed_workspaces = std::move(managed),
          .cancel = std::move(cancel),
          .results = std::move(results_rx),
          .commands = std::move(commands_tx),
          .action_sender = std::move(actions_tx),
          .actions = std::move(actions_rx),
      },
      std::move(for_interface)};
}

}  // namespace velloran::app
