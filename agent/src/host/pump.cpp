#include <velloran_agent/host/pump.hpp>

#include <velloran/app/app_loop/agent.hpp>

#include <veda/host/app/requests.hpp>

#include <utility>

namespace velloran_agent::host {
namespace {

thread_local Slot<velloran::shortcuts::Shortcuts> SAVED_SHORTCUTS;

}  // namespace

thread_local bool RECORDING_SHORTCUT = false;
thread_local bool PRACTICING_SHORTCUTS = false;
thread_local std::optional<std::string> KEY_WINDOW_TITLE;
thread_local Slot<PumpState> PUMP;
thread_local Slot<std::string> STARTUP_ERROR;

void shortcuts_saved(velloran::shortcuts::Shortcuts shortcuts) { SAVED_SHORTCUTS.put(std::move(shortcuts)); }

std::optional<velloran::shortcuts::Shortcuts> take_saved_shortcuts() { return SAVED_SHORTCUTS.take(); }

std::uint8_t tick_pump(PumpAgent& agent, std::optional<std::string_view> key_window_title) {
  const bool recording = RECORDING_SHORTCUT;
  const bool practising = PRACTICING_SHORTCUTS && key_window_title == "Velloran";
  if (auto saved = take_saved_shortcuts()) agent.apply_shortcuts(std::move(*saved));
  agent.hold_hotkeys(recording, practising);
  return agent.tick();
}

void tick_pump() {
  const std::optional<std::string> key = KEY_WINDOW_TITLE;
  auto saved = take_saved_shortcuts();
  const std::uint8_t code = PUMP.with([&](std::optional<PumpState>& pump) -> std::uint8_t {
    if (!pump || !pump->agent) return velloran::app::app_loop::TICK_CONTINUE;
    if (saved) pump->agent->apply_shortcuts(std::move(*std::exchange(saved, std::nullopt)));
    const bool practising = PRACTICING_SHORTCUTS && key == "Velloran";
    pump->agent->hold_hotkeys(RECORDING_SHORTCUT, practising);
    return pump->agent->tick();
  });
  if (code != velloran::app::app_loop::TICK_QUIT && code != velloran::app::app_loop::TICK_TERMINATE) return;
  // Out of the cell before anything that may call back into the pump.
  std::optional<PumpState> stopped = PUMP.take();
  if (!stopped) return;
  if (stopped->timer) stopped->timer->invalidate();
  if (code == velloran::app::app_loop::TICK_QUIT) {
    auto app = std::move(stopped->app);
    stopped.reset();  // drops the engine's main-thread half
    if (app) app->quit();
    return;
  }
  auto answer = std::move(stopped->answer_termination);
  stopped.reset();
  if (answer) answer();
}

}  // namespace velloran_agent::host
