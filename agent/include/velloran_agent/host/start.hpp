#pragma once
// The engine's main-thread half, started from inside the running event loop: the prepared
// engine waits in `LAUNCH` for the loop's first turn, then the pump drives it.
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/host/slot.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/app/app_loop/agent.hpp>
#include <velloran/app/prepare.hpp>

#include <veda/host/app/handle.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velloran_agent::host {

struct Launch {
  velloran::app::PreparedAgent agent;
  // The services the engine reaches on this platform.
  velloran::app::app_loop::AgentContext context;
  veda::app::AppHandle<Ui> app;
  bool setup_pending = false;  // the tour runs at this launch
  bool tray_icon = false;      // the status item shows in the X display's system tray
};

extern thread_local Slot<Launch> LAUNCH;

// Makes the pump's repeating timer; the framework loop's unless a test replaces it.
using TimerFactory = std::function<std::unique_ptr<Timer>(base::Duration period,
                                                          std::function<std::optional<base::Duration>()> due_in,
                                                          std::function<void()> fire)>;
extern thread_local TimerFactory PUMP_TIMER;

// What the engine calls on the main thread: show the settings window, open a target in it,
// start the tour, write the HUD flag.
velloran::app::HostCallbacks host_callbacks(const veda::app::AppHandle<Ui>& app);
// Writes `settings.hud` through the locked edit path: read afresh under the lock, so a change
// another writer made meanwhile is kept.
std::expected<void, std::string> write_hud_flag(bool on);

// Takes the launch, starts the engine's main-thread half and schedules the pump; on failure
// the error waits in `STARTUP_ERROR` and the app quits.
void start_main_thread(Ui& ui, veda::el::Tx& tx);

}  // namespace velloran_agent::host
