// Switching automatic tiling on and off, the settings snapshot, and the engine's part of
// quitting: refusing an exit that cannot restore windows and installing a staged update.
#include <velloran/app/app_loop/agent.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/status_item/status_item.hpp>
#include <velloran/termination.hpp>

#include <fmt/format.h>

#include <chrono>
#include <utility>
#include "shared.hpp"

namespace velloran::app::app_loop {

namespace {

using namespace std::chrono_literals;


std::string_view enabled_text(std::uint8_t scope) {
  switch (scope) {
    case 1: return "Automatic tiling enabled · Workspace 1";
    case 2: return "Automatic tiling enabled · Workspace 6";
    default: return "Automatic tiling enabled · Workspaces 1 / 6";
  }
}

}  // namespace

void MainThreadAgent::start_automatic(bool manual) {
  if (dispatch.stopped()) {
    resume_pending = false;
    dirty = true;
    set_status("Paused · worker unavailable");
    return;
  }
  accessibility = services().ax.is_process_trusted();
  if (!accessibility) {
    resume_pending = true;
    last_error = "Accessibility permission is required";
    dirty = true;
    set_status("Paused · Accessibility required");
    return;
  }
  resume_pending = false;
  std::optional<Topology> topology;
  if (pause_on_builtin_display) topology = macos::displays::display_topology(services().screens);

  builtin_only_checks = 0;
  if (manual) {
    // The user asked for tiling here: the tick leaves this topology alone until it changes.
    paused_for_builtin_display = false;
    manual_resume_topology = builtin_only(topology) ? topology : std::nullopt;
  } else if (pause_on_builtin_display && builtin_only(topology)) {
    paused_for_builtin_display = true;
    hotkeys.reset();
    release_hotkey_hold_on_stop();
    if (pending_key_press) pending_key_press->at.reset();
    if (delivered_hotkey) delivered_hotkey->at.reset();
    setup.arrangement.reset();
    if (!keeps_error(last_error)) last_error.reset();
    dirty = true;
    if (on_main_thread()) status_item::set_workspace_menu({});
    status_item::set_automatic(false);
    set_status(paused_text());
    velloran::log::info("auto-paused tiling: built-in display only");
    bridge.publish_toast(bridge::UiHudToast::make_paused("Tiling paused — built-in display"));
    return;
  } else {
    paused_for_builtin_display = false;
  }

  // A headless agent (no hotkey services) tiles without global hotkeys.
  if (!hotkeys && context.hotkey_events != nullptr && context.input_sources != nullptr) {
    auto installed = install_current_hotkeys();
    if (!installed) {
      last_error = fmt::format("Hotkeys unavailable: {}", installed.error());
      dirty = true;
      if (!dispatch.stopped()) dispatch.request_restore(false, services().screens);
      set_status(*last_error);
      return;
    }
    hotkeys = std::move(*installed);
    if (pending_key_press) pending_key_press->at.reset();
    if (delivered_hotkey) delivered_hotkey->at.reset();
  }
  listen_for_input();

  automatic = true;
  cancel->store(false, std::memory_order_release);
  event_flags().dirty.store(true);
  dirty = true;
  status_item::set_automatic(true);
  if (keeps_error(last_error)) {
    set_status(*last_error);
  } else {
    last_error.reset();
    set_status(std::string(enabled_text(managed_displays)));
  }

  if (setup.arrangement) {
    auto apps = std::move(*setup.arrangement);
    setup.arrangement.reset();
    queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Arrange{std::move(apps)})));
  }
}

std::expected<hotkeys::Hotkeys, std::string> MainThreadAgent::install_current_hotkeys() {
  if (context.hotkey_events == nullptr || context.input_sources == nullptr)
    return std::unexpected(std::string("the hotkey services are unavailable"));
  auto plan = hotkeys::HotkeyPlan::current(*context.input_sources, managed_workspaces, shortcuts);
  if (!plan) return std::unexpected(plan.error());
  auto installed = hotkeys::Hotkeys::install(*context.hotkey_events, action_sender, std::move(*plan));
  if (!installed) return installed;
  velloran::log::info("hotkeys: registered {} shortcuts", installed->registered().size());
  for (const auto& warning : installed->skipped()) velloran::log::info("hotkeys: {}", warning);
  return installed;
}

void MainThreadAgent::stop_automatic_and_restore(bool undo) {
  automatic = false;
  resume_requested = false;
  paused_for_builtin_display = false;
  builtin_only_checks = 0;
  cancel->store(true, std::memory_order_release);

  hotkeys.reset();
  release_hotkey_hold_on_stop();
  if (pending_key_press) pending_key_press->at.reset();
  if (delivered_hotkey) delivered_hotkey->at.reset();
  input_queue.clear();
  gesture.reset();
  dirty = true;

  if (!dispatch.stopped()) dispatch.request_restore(undo, services().screens);

  if (on_main_thread()) status_item::set_workspace_menu({});
  status_item::set_automatic(false);
}

void MainThreadAgent::cancel_unavailable_exit() {
  const auto intent = std::exchange(exit, std::nullopt);
  if (intent == ExitIntent::Terminating && termination::cancel_pending() && on_main_thread())
    context.application->reply_to_application_should_terminate(false);
  last_error = "Exit blocked because window restoration is unavailable";
  dirty = true;
  set_status("Exit blocked · restoration unavailable");
}

void MainThreadAgent::clear_update_failed_error() {
  if (!last_error || !last_error->starts_with("Update failed: ")) return;
  last_error.reset();
  dirty = true;
  if (!automatic) {
    set_status(paused_text());
  } else {
    hide_status();
  }
}

void MainThreadAgent::poll_return_from_settings() {
  if (!accessibility_granted_at) return;
  // Off the main thread System Settings counts as not frontmost.
  const std::int32_t state = on_main_thread() ? velloran_permission_settings_state() : 0;
  if (state & 4) {
    accessibility_granted_at.reset();
    return;
  }
  if (now().saturating_since(*accessibility_granted_at) > 3s) {
    accessibility_granted_at.reset();
    return;
  }
  if (state & 2) {
    accessibility_granted_at.reset();
    velloran::log::info("accessibility granted in System Settings; bringing Velloran forward");
    if (auto opened = callbacks.open_settings(); !opened)
      set_status(fmt::format("Could not open Settings: {}", opened.error()));
  }
}

bridge::UiAgentSnapshot MainThreadAgent::snapshot() const {
  bridge::UiAgentSnapshot s;
  s.active_workspaces = active_workspaces;
  s.last_error = last_error;
  const bool held = !std::holds_alternative<live_shortcuts::NotHeld>(hotkey_hold);
  if (automatic && last_error && last_error->starts_with("Shortcuts not applied") && (hotkeys || held))
    s.shortcuts = shortcuts;
  std::vector<WorkspaceId> named;
  for (const auto& w : managed_workspaces)
    if (!w.is_numbered()) named.push_back(w);
  s.named_workspaces = std::move(named);
  s.launch_at_login = launch_at_login;
  s.update = updater.status();
  s.accessibility = accessibility;
  s.automatic = automatic;
  s.hud = hud;
  return s;
}

control::Reply MainThreadAgent::queue_action(Action action, std::string reply) {
  if (!action_sender.send(std::move(action))) return std::unexpected(std::string("Velloran agent is stopping"));
  return reply;
}

void MainThreadAgent::install_update_on_quit() {
  std::optional<std::string> version;
  {
    std::lock_guard lock(updater.shared()->mutex);
    if (const auto& staged = updater.shared()->core.staged) version = staged->version;
  }
  // Nothing staged: nothing to do. The updater discards an update staged for another
  // channel on its own, silently, and answers "no update is ready".
  if (!version) return;
  auto installed = updater.install_staged(false);
  if (installed) {
    velloran::log::info("update {} installed; it starts next launch", *version);
  } else if (installed.error() != "no update is ready") {
    velloran::log::info("update install at quit failed: {}", installed.error());
  }
}

}  // namespace velloran::app::app_loop
