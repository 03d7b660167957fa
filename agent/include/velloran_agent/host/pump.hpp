#pragma once
// The 25 ms pump that drives the engine's main-thread half, and what it carries there
// besides the tick: the newest shortcut set the settings window saved, and whether the
// global hotkeys are held while a chord is recorded or practised.
#include <velloran_agent/host/slot.hpp>

#include <velloran/shortcuts.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veda::app::requests {
class SharedCore;
}

namespace velloran_agent::host {

inline constexpr base::Duration PUMP_PERIOD = std::chrono::milliseconds(25);

// Main-thread flags: the Shortcuts pane's recorder, the tour's practice step.
extern thread_local bool RECORDING_SHORTCUT;
extern thread_local bool PRACTICING_SHORTCUTS;
// The title of the application's key window; none while no window of ours is key. The
// settings app's focus hook keeps it.
extern thread_local std::optional<std::string> KEY_WINDOW_TITLE;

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
  // How long until a tick has work no message announces; none: every period.
  virtual std::optional<base::Duration> due_in() { return std::nullopt; }
};

// The pump's repeating timer.
class Timer {
 public:
  virtual ~Timer() = default;
  // Stops further firings; idempotent.
  virtual void invalidate() = 0;
};

// The running engine with its timer, from the main-thread start until it asks to stop.
struct PumpState {
  std::unique_ptr<PumpAgent> agent;
  std::shared_ptr<veda::app::requests::SharedCore> app;  // quit goes through it
  std::unique_ptr<Timer> timer;
  // Answers the pending termination request with yes (the engine's, unless a test sets one).
  std::function<void()> answer_termination;
};

extern thread_local Slot<PumpState> PUMP;
// Why the main-thread start failed; printed once the event loop has ended.
extern thread_local Slot<std::string> STARTUP_ERROR;

// One firing: a saved set, the holds, the tick; gives the tick's result. Practising holds
// only while the settings window ("Velloran") is the key window.
std::uint8_t tick_pump(PumpAgent& agent, std::optional<std::string_view> key_window_title);
// One firing of the timer against `PUMP`: on a quit or termination answer the pump stops,
// its timer invalidated. Does nothing (but drop a waiting set) once the pump is gone.
void tick_pump();

}  // namespace velloran_agent::host
