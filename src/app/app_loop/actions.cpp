#include <velloran/app/app_loop/agent.hpp>

#include <velloran/log.hpp>
#include <velloran/login_item.hpp>
#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/status_item/status_item.hpp>
#include <velloran/termination.hpp>

#include <base/overloaded.hpp>
#include <base/trace.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace velloran::app::app_loop {

namespace {

using namespace std::chrono_literals;

// A staged update the updater may still install.
bool update_staged(const updater::Updater& updater) {
  auto& shared = *updater.shared();
  std::lock_guard lock(shared.mutex);
  const auto& phase = shared.core.phase;
  return shared.core.staged && !std::holds_alternative<updater::phase::Off>(phase) &&
         !std::holds_alternative<updater::phase::Installing>(phase);
}

}  // namespace

void MainThreadAgent::drain_actions() {
  while (auto action = actions.try_recv()) apply_action(std::move(*action));
}

void MainThreadAgent::apply_action(Action action) {
  using A = Action;
  if (exit) {
    // An exit is under way: only a second terminate request is answered, with no.
    if (action.get_if<A::TerminateRequest>() && termination::cancel_pending() && on_main_thread())
      context.application->reply_to_application_should_terminate(false);
    return;
  }

  auto paused_status = [this] { set_status(dispatch.occupied() ? "Paused" : "Paused · worker unavailable"); };
  auto close_guide = [this] {
    if (on_main_thread()) velloran_close_accessibility_guide();
  };
  auto begin_exit = [&](ExitIntent intent, const char* restoring_text) {
    close_guide();
    resume_after_exit = false;
    exit = intent;
    stop_automatic_and_restore(false);
    if (dispatch.occupied()) {
      set_status(restoring_text);
    } else {
      cancel_unavailable_exit();
    }
  };
  // Setup ended: tiling starts now, or once the pending restore is done.
  auto start_after_setup = [this] {
    if (!dispatch.restore_pending()) {
      start_automatic(false);
    } else {
      resume_pending = true;
    }
  };

  Action::Value value = action.value();
  std::visit(
      base::Overloaded{
          [&](A::Worker& worker) {
            if (automatic && input::admits_action(services().input, worker.action, four_finger_swipe, gesture,
                                                  button_was_down))
              queue_worker_input(input::QueuedInput(std::move(worker.action)));
          },
          [&](A::HotkeyPressed& pressed) {
            auto binding = hotkey_binding(pressed.index);
            if (!binding) return;
            velloran::log::info("hotkey: {}", binding->second);
            base::trace::mark("hotkey: action on the main thread");
            if (!pending_key_press || pending_key_press->index != pressed.index) {
              if (delivered_hotkey && delivered_hotkey->at && now().saturating_since(*delivered_hotkey->at) <= 250ms)
                displaced_hotkeys.push_back(*delivered_hotkey);
              delivered_hotkey = KeyMark{pressed.index, now()};
            } else {
              pending_key_press.reset();
            }
            if (automatic) queue_worker_input(input::QueuedInput(std::move(binding->first)));
          },
          [&](A::KeyObserved& key) {
            if (!hotkeys) return;
            const auto& registered = hotkeys->registered();
            for (std::uint32_t i = 0; i < registered.size(); ++i) {
              if (registered[i].key_code != key.key_code || registered[i].modifiers != key.modifiers) continue;
              std::erase_if(displaced_hotkeys,
                            [&](const KeyMark& m) { return !m.at || now().saturating_since(*m.at) > 250ms; });
              auto displaced = std::ranges::find(displaced_hotkeys, i, &KeyMark::index);
              if (delivered_hotkey && delivered_hotkey->index == i && delivered_hotkey->at &&
                  now().saturating_since(*delivered_hotkey->at) <= 250ms) {
                delivered_hotkey.reset();
              } else if (displaced != displaced_hotkeys.end()) {
                displaced_hotkeys.erase(displaced);
              } else {
                pending_key_press = KeyMark{i, now()};
              }
              return;
            }
          },
          [&](A::ToggleAutomatic&) {
            if (automatic) {
              resume_pending = false;
              paused_for_builtin_display = false;
              builtin_only_checks = 0;
              manual_resume_topology.reset();
              stop_automatic_and_restore(false);
              paused_status();
            } else if (!dispatch.restore_pending()) {
              setup_in_progress = false;
              start_automatic(true);
            } else {
              set_status("Restoring windows...");
            }
          },
          [&](A::SetupFinished&) {
            setup_in_progress = false;
            if (!automatic) start_after_setup();
            dirty = true;
          },
          [&](A::SetupClosed&) {
            setup.arrangement.reset();
            setup_in_progress = false;
            if (!automatic) {
              resume_pending = false;
              set_status(paused_text());
            }
            dirty = true;
          },
          [&](A::RequestInventory&) { setup.inventory_requested = true; },
          [&](A::Arrange& arrange) {
            setup.arrangement = std::move(arrange.apps);
            setup_in_progress = false;
            if (!automatic) {
              start_after_setup();
            } else if (setup.arrangement) {
              auto apps = std::move(*setup.arrangement);
              setup.arrangement.reset();
              queue_worker_input(input::QueuedInput(WorkerAction(WorkerAction::Arrange{std::move(apps)})));
            }
            dirty = true;
          },
          [&](A::UndoArrangement&) {
            setup.arrangement.reset();
            resume_pending = false;
            stop_automatic_and_restore(true);
            paused_status();
          },
          [&](A::OpenSettings&) {
            if (auto r = callbacks.open_settings(); !r) set_status(fmt::format("Could not open Settings: {}", r.error()));
          },
          [&](A::Open& open) {
            if (open.target.note) velloran::log::info("deep link: {}", escape_for_log(*open.target.note));
            if (auto r = callbacks.open_target(open.target); !r)
              set_status(fmt::format("Could not open Settings: {}", r.error()));
          },
          [&](A::OpenSetup&) {
            if (auto r = callbacks.open_setup(); !r) set_status(fmt::format("Could not open Setup: {}", r.error()));
          },
          [&](A::RequestAccessibility&) {
            if (!velloran_prompt_accessibility_trust()) {
              accessibility_prompted = true;
              guide_shown_at = now();
              if (on_main_thread()) velloran_show_accessibility_guide();
            } else {
              close_guide();
              accessibility_prompted = false;
            }
            dirty = true;
          },
          [&](A::ToggleHud&) {
            const bool on = !hud;
            if (auto r = callbacks.set_hud(on); !r) {
              set_status(fmt::format("Could not change Workspace HUD: {}", r.error()));
              return;
            }
            hud = on;
            status_item::set_hud(on);
            bridge.publish(snapshot(), true);
          },
          [&](A::HudChanged& changed) {
            hud = changed.on;
            status_item::set_hud(changed.on);
            dirty = true;
          },
          [&](A::PauseOnBuiltInDisplayChanged& changed) {
            if (changed.on != pause_on_builtin_display) {
              pause_on_builtin_display = changed.on;
              manual_resume_topology.reset();
              builtin_only_checks = 0;
              if (!changed.on) paused_for_builtin_display = false;
              recheck_displays = true;
              if (!automatic) set_status(paused_text());
            }
            dirty = true;
          },
          [&](A::CheckForUpdates&) {
            clear_update_failed_error();
            updater.check_now();
            dirty = true;
          },
          [&](A::InstallUpdate&) {
            if (!update_staged(updater)) {
              set_status("No update is ready to install");
              return;
            }
            close_guide();
            resume_after_exit = automatic;
            exit = ExitIntent::Updating;
            stop_automatic_and_restore(false);
            if (dispatch.occupied()) {
              set_status("Update ready · restoring windows...");
            } else {
              cancel_unavailable_exit();
            }
          },
          [&](A::SwitchUpdate&) {
            clear_update_failed_error();
            updater.accept_switch();
            dirty = true;
          },
          [&](A::OpenDownload&) {
            std::optional<std::string> problem;
            if (auto address = updater.download_url()) {
              if (auto started = context.open_address(*address); !started)
                problem = fmt::format("couldn't open the download: {}", started.error());
            } else {
              problem = "no download is on offer";
            }
            if (problem) {
              set_status(fmt::format("Could not open the update: {}", *problem));
            } else {
              clear_update_failed_error();
            }
          },
          [&](A::TerminateRequest&) { begin_exit(ExitIntent::Terminating, "Terminating · restoring windows..."); },
          [&](A::ToggleLaunchAtLogin&) {
            auto toggled = login_item::toggle(*context.login_service);
            launch_at_login = bridge::UiLaunchAtLogin::from(toggled);
            if (toggled) {
              status_item::set_launch_at_login(*toggled);
              if (*toggled == login_item::LoginItemStatus::RequiresApproval)
                set_status("Launch at Login requires approval in System Settings");
            } else {
              set_status(fmt::format("Could not change Launch at Login: {}", toggled.error()));
            }
            dirty = true;
          },
          [&](A::Restart&) { begin_exit(ExitIntent::Restarting, "Restarting · restoring windows..."); },
          [&](A::Quit&) { begin_exit(ExitIntent::Quitting, "Restoring windows..."); },
      },
      value);
}

}  // namespace velloran::app::app_loop
