#include <velloran_agent/host/pump.hpp>

#include <utility>

namespace velloran_agent::host {
namespace {

thread_local std::optional<velloran::shortcuts::Shortcuts> SAVED_SHORTCUTS;

}  // namespace

thread_local bool RECORDING_SHORTCUT = false;
thread_local bool PRACTICING_SHORTCUTS = false;

void shortcuts_saved(velloran::shortcuts::Shortcuts shortcuts) { SAVED_SHORTCUTS = std::move(shortcuts); }

std::optional<velloran::shortcuts::Shortcuts> take_saved_shortcuts() {
  return std::exchange(SAVED_SHORTCUTS, std::nullopt);
}

std::uint8_t tick_pump(PumpAgent& agent, std::optional<std::string_view> key_window_title) {
  const bool recording = RECORDING_SHORTCUT;
  const bool practising = PRACTICING_SHORTCUTS && key_window_title == "Velloran";
  if (auto saved = take_saved_shortcuts()) agent.apply_shortcuts(std::move(*saved));
  agent.hold_hotkeys(recording, practising);
  return agent.tick();
}

}  // namespace velloran_agent::host
