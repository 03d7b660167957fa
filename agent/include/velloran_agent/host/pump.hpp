#pragma once
// What the 25 ms pump carries to the engine besides the tick: the newest shortcut set the
// settings window saved, and whether the global hotkeys are held while a chord is recorded
// or practised.
#include <velloran/shortcuts.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran_agent::host {

// Main-thread flags: the Shortcuts pane's recorder, the tour's practice step.
extern thread_local bool RECORDING_SHORTCUT;
extern thread_local bool PRACTICING_SHORTCUTS;

// Keeps the set for the next firing; a set still waiting is dropped.
void shortcuts_saved(velloran::shortcuts::Shortcuts shortcuts);
std::optional<velloran::shortcuts::Shortcuts> take_saved_shortcuts();

// The engine's main-thread half as the pump drives it.
class PumpAgent {
 public:
  virtual ~PumpAgent() = default;
  virtual void apply_shortcuts(velloran::shortcuts::Shortcuts shortcuts) = 0;
  virtual void hold_hotkeys(bool recording, bool practising) = 0;
  virtual std::uint8_t tick() = 0;
};

// One firing: a saved set, the holds, the tick; gives the tick's result. Practising holds
// only while the settings window ("Velloran") is the key window.
std::uint8_t tick_pump(PumpAgent& agent, std::optional<std::string_view> key_window_title);

}  // namespace velloran_agent::host
