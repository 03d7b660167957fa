// Live hotkeys: the input monitors, the bounded input queue, reinstalling hotkeys, holding
// them while a shortcut is recorded or practised, and applying a changed table live.
#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/app_loop/live_shortcuts.hpp>

#include <velloran/log.hpp>

#include <fmt/format.h>

#include <chrono>
#include <utility>
#include "shared.hpp"

namespace velloran::app::app_loop {

namespace live_shortcuts {

namespace {

std::expected<hotkeys::Hotkeys, std::string> plan_and_install(const shortcuts::Shortcuts& table,
                                                              std::span<const workspace::WorkspaceId> workspaces,
                                                              const ActionSender& sender,
                                                              const HotkeyServices& services) {
  auto plan = hotkeys::HotkeyPlan::current(services.input_sources, workspaces, table);
  if (!plan) return std::unexpected(plan.error());
  return hotkeys::Hotkeys::install(services.events, sender, std::move(*plan));
}

}  // namespace

RollbackOutcome apply_with_rollback(shortcuts::Shortcuts& current, std::optional<hotkeys::Hotkeys>& installed,
                                    const shortcuts::Shortcuts& next,
                                    std::span<const workspace::WorkspaceId> workspaces, const ActionSender& sender,
                                    const HotkeyServices& services, const std::function<void()>& clear_delivery_check) {
  // Back to the current table; `error` is the new table's.
  auto roll_back = [&](std::string error) -> RollbackOutcome {
    auto back = plan_and_install(current, workspaces, sender, services);
    if (!back) return Failed{back.error(), std::move(error)};
    installed = std::move(*back);
    return RolledBack{std::move(error)};
  };

  auto plan = hotkeys::HotkeyPlan::current(services.input_sources, workspaces, next);
  if (!plan) {
    if (installed) return RolledBack{plan.error()};
    return roll_back(plan.error());
  }
  installed.reset();
  clear_delivery_check();
  auto fresh = hotkeys::Hotkeys::install(services.events, sender, std::move(*plan));
  if (!fresh) return roll_back(fresh.error());
  velloran::log::info("hotkeys: reloaded {} shortcuts", fresh->registered().size());
  for (const auto& warning : fresh->skipped()) velloran::log::info("hotkeys: {}", warning);
  installed = std::move(*fresh);
  current = next;
  return Applied{};
}

}  // namespace live_shortcuts

namespace {

using namespace std::chrono_literals;

constexpr base::Duration RECORDING_HOLD_LIMIT = 60s;


}  // namespace

void MainThreadAgent::listen_for_input() {
  if (context.event_taps == nullptr) return;
  if (!swipe_monitor && context.user_defaults != nullptr) {
    auto sender = action_sender;
    auto installed = macos::swipes::SwipeMonitor::install(
        macos::swipes::TapServices{*context.event_taps, services().input, *context.user_defaults, clock()},
        [sender](velloran::swipe::Swipe direction, velloran::swipe::Fingers fingers,
                 macos::swipes::PointerPosition at) {
          (void)sender.send(Action::Worker{WorkerAction::Swipe{at.x, at.y, direction == velloran::swipe::Swipe::Backward,
                                                               fingers == velloran::swipe::Fingers::Four}});
        });
    if (installed) {
      swipe_monitor.emplace(std::move(*installed));
    } else {
      velloran::log::info("trackpad swipes unavailable: {}", installed.error());
    }
  }
  if (!key_monitor) {
    auto sender = action_sender;
    auto installed =
        macos::keys::KeyMonitor::install(*context.event_taps, [sender](std::uint32_t key, std::uint32_t modifiers) {
          (void)sender.send(Action::KeyObserved{key, modifiers});
        });
    if (installed) {
      key_monitor.emplace(std::move(*installed));
    } else {
      velloran::log::info("hotkey delivery check unavailable: {}", installed.error());
    }
  }
}

bool MainThreadAgent::queue_worker_input(input::QueuedInput input) {
  last_activity_at = now();
  bool queued = input_queue.push(std::move(input));
  if (!queued) {
    velloran::log::info("{}", input::INPUT_QUEUE_FULL);
    last_error = std::string(input::INPUT_QUEUE_FULL);
    set_status(*last_error);
  }
  dirty = true;
  return queued;
}

std::optional<std::pair<WorkerAction, std::string>> MainThreadAgent::hotkey_binding(std::uint32_t index) const {
  if (!hotkeys || index >= hotkeys->registered().size()) return std::nullopt;
  const auto& binding = hotkeys->registered()[index];
  return std::pair{binding.action, binding.description};
}

void MainThreadAgent::reinstall_hotkeys(hotkeys::HotkeyPlan plan) {
  hotkeys.reset();
  if (pending_key_press) pending_key_press->at.reset();
  if (delivered_hotkey) delivered_hotkey->at.reset();
  if (context.hotkey_events == nullptr) return;
  auto installed = hotkeys::Hotkeys::install(*context.hotkey_events, action_sender, std::move(plan));
  if (installed) {
    velloran::log::info("hotkeys: registered {} shortcuts", installed->registered().size());
    for (const auto& warning : installed->skipped()) velloran::log::info("hotkeys: {}", warning);
    hotkeys = std::move(*installed);
    if (!keeps_error(last_error)) last_error.reset();
    dirty = true;
    return;
  }
  std::string text = fmt::format("Hotkeys unavailable: {}", installed.error());
  velloran::log::info("{}", text);
  last_error = text;
  stop_automatic_and_restore(false);
  set_status(text);
}

void MainThreadAgent::hold_hotkeys(bool recording, bool practising) {
  const base::Instant t = now();
  bool recording_counts = false;
  if (recording) {
    if (!hold_started_at) hold_started_at = t;
    recording_counts = t.saturating_since(*hold_started_at) < RECORDING_HOLD_LIMIT;
  } else {
    hold_started_at.reset();
  }

  if (practising || recording_counts) {
    if (!hotkeys) return;  // a hold never starts while tiling is paused
    hotkeys.reset();
    velloran::log::info("hotkeys: paused while {}",
                        recording_counts ? "Settings records a shortcut" : "the setup tour tries its shortcuts");
    if (pending_key_press) pending_key_press->at.reset();
    if (delivered_hotkey) delivered_hotkey->at.reset();
    hotkey_hold = live_shortcuts::Held{};
    return;
  }

  auto hold = std::exchange(hotkey_hold, live_shortcuts::NotHeld{});
  if (std::holds_alternative<live_shortcuts::NotHeld>(hold)) return;
  if (hotkeys) return;  // installed again meanwhile; a waiting table is dropped with the hold
  velloran::log::info("hotkeys: resumed");
  if (auto* change = std::get_if<live_shortcuts::HeldWithChange>(&hold)) {
    reinstall_changed_shortcuts(std::move(change->shortcuts));
    return;
  }
  if (context.input_sources == nullptr) return;
  auto plan = hotkeys::HotkeyPlan::current(*context.input_sources, managed_workspaces, shortcuts);
  if (!plan) {
    std::string text = fmt::format("Hotkeys unavailable: {}", plan.error());
    velloran::log::info("{}", text);
    last_error = text;
    stop_automatic_and_restore(false);
    set_status(text);
    return;
  }
  reinstall_hotkeys(std::move(*plan));
}

void MainThreadAgent::apply_shortcuts(shortcuts::Shortcuts table) {
  const bool differs = table.differs_from(shortcuts);
  auto clear_not_applied = [this] {
    if (last_error && last_error->starts_with(SHORTCUTS_NOT_APPLIED)) {
      last_error.reset();
      dirty = true;
    }
  };
  if (!std::holds_alternative<live_shortcuts::NotHeld>(hotkey_hold)) {
    if (differs) {
      hotkey_hold = live_shortcuts::HeldWithChange{std::move(table)};
    } else {
      hotkey_hold = live_shortcuts::Held{};
      clear_not_applied();
    }
    return;
  }
  if (!differs) {
    clear_not_applied();
  } else if (hotkeys) {
    reinstall_changed_shortcuts(std::move(table));
  } else {
    velloran::log::info("hotkeys: shortcuts changed; they register when tiling starts");
    shortcuts = std::move(table);
    clear_not_applied();
  }
}

void MainThreadAgent::reinstall_changed_shortcuts(shortcuts::Shortcuts table) {
  if (context.input_sources == nullptr || context.hotkey_events == nullptr) {
    // Without a hotkey layer the table is only remembered.
    shortcuts = std::move(table);
    return;
  }
  auto outcome = live_shortcuts::apply_with_rollback(
      shortcuts, hotkeys, table, managed_workspaces, action_sender,
      live_shortcuts::HotkeyServices{*context.input_sources, *context.hotkey_events}, [this] {
        if (pending_key_press) pending_key_press->at.reset();
        if (delivered_hotkey) delivered_hotkey->at.reset();
      });
  if (std::holds_alternative<live_shortcuts::Applied>(outcome)) {
    if (last_error && last_error->starts_with(SHORTCUTS_NOT_APPLIED)) last_error.reset();
    dirty = true;
  } else if (auto* rolled = std::get_if<live_shortcuts::RolledBack>(&outcome)) {
    shortcuts_not_applied(rolled->error);
  } else {
    auto& failed = std::get<live_shortcuts::Failed>(outcome);
    velloran::log::info("hotkeys: could not restore the previous shortcuts: {}", failed.rollback_error);
    shortcuts_not_applied(failed.error.value_or(failed.rollback_error));
    stop_automatic_and_restore(false);
    set_status(fmt::format("Hotkeys unavailable: {}", failed.rollback_error));
  }
}

void MainThreadAgent::shortcuts_not_applied(const std::string& detail) {
  std::string text = fmt::format("{}: {}", SHORTCUTS_NOT_APPLIED, detail);
  velloran::log::info("hotkeys: {}", text);
  last_error = std::move(text);
  dirty = true;
}

void MainThreadAgent::release_hotkey_hold_on_stop() {
  auto hold = std::exchange(hotkey_hold, live_shortcuts::NotHeld{});
  if (auto* change = std::get_if<live_shortcuts::HeldWithChange>(&hold)) {
    shortcuts = std::move(change->shortcuts);
    if (last_error && last_error->starts_with(SHORTCUTS_NOT_APPLIED)) {
      last_error.reset();
      dirty = true;
    }
  }
}

}  // namespace velloran::app::app_loop
