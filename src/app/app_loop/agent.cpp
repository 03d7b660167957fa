#include <velloran/app/app_loop/agent.hpp>

#include <velloran/status_item/status_item.hpp>

#include <base/panic.hpp>
#include <platform/main_loop.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velloran::app::app_loop {

namespace {

// Starts the desktop's opener with the address and standard input on /dev/null; the child is
// not waited for, so a zombie is left only until the process ends. A Linux desktop names it
// xdg-open; "open" is at most an alternative that points there.
std::expected<void, std::string> spawn_open(const std::string& address) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::unexpected(std::string(std::strerror(errno)));
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string program = "/usr/bin/xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

}  // namespace

MainThreadAgent::MainThreadAgent(AgentContext ctx, AgentParts parts)
    : context(std::move(ctx)),
      actions(std::move(parts.actions)),
      action_sender(std::move(parts.action_sender)),
      results(std::move(parts.results)),
      dispatch(std::move(parts.commands)),
      cancel(std::move(parts.cancel)),
      control_requests(std::move(parts.control_requests)),
      control_server(std::move(parts.control_server)),
      prober(std::move(parts.prober)),
      bridge(std::move(parts.bridge)),
      events(std::move(parts.events)),
      updater(std::move(parts.updater)),
      shortcuts(std::move(parts.shortcuts)),
      managed_workspaces(std::move(parts.managed_workspaces)) {
  if (context.services == nullptr || context.clock == nullptr) base::panic("the main-thread agent needs its services and clock");
  if (!context.open_address) context.open_address = spawn_open;
  const base::Instant t = now();
  const base::Duration second = std::chrono::seconds(1);
  wake_on_messages();
  displays_checked_at = t;
  last_activity_at = t;
  frontmost_checked_at = t;
  probes_checked_at = t;
  guide_shown_at = t - second;
  retile_sent_at = t - second;
  layout_checked_at = t - second;
}

MainThreadAgent::~MainThreadAgent() = default;

void MainThreadAgent::wake_on_messages() {
  actions.notify_with(&platform::main_loop::wake);
  results.notify_with(&platform::main_loop::wake);
  control_requests.notify_with(&platform::main_loop::wake);
  prober.probes.notify_with(&platform::main_loop::wake);
}

void MainThreadAgent::set_status(const std::string& text) const { status_item::set_status(text); }

void MainThreadAgent::hide_status() const { status_item::clear_status(); }

std::string MainThreadAgent::paused_text() const {
  if (last_error) return *last_error;
  if (setup_in_progress) return "Setup in progress · tiling starts when you finish";
  if (paused_for_builtin_display) return "Paused · built-in display";
  return "Paused";
}

bool MainThreadAgent::on_main_thread() const { return services().screens.on_main_thread(); }

macos::events::EventFlags& MainThreadAgent::event_flags() { return events ? events->flags() : *own_event_flags; }

bool MainThreadAgent::take_window_changes() {
  if (events) return events->take_dirty();
  return macos::events::take_dirty(*own_event_flags, own_dirty_taken_at, now());
}

bool MainThreadAgent::send_retile() {
  const bool sent = dispatch.send_with_outputs(
      services().screens, [this](const std::string& text) { set_status(text); }, [this](DisplayOutputs outputs) {
        outputs_sent = outputs;
        return WorkerCommand(WorkerCommand::Run{std::move(outputs), WorkerAction::Retile{}});
      });
  if (sent) complete_in_itself = true;
  return sent;
}

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace velloran::app::app_loop
