#pragma once
// What the live app's tour and shortcut recorder reach on this desktop session: on X11 the
// global key tap and the keyboard layouts; this system's defaults suites, version and sounds.
#include <velloran_agent/host/start.hpp>

#include <memory>

namespace platform::cg {
class EventTaps;
}
namespace platform::tis {
class InputSources;
}

namespace velloran_agent::onboarding {
struct System;
}

namespace velloran_agent::host {

struct LiveSystem {
  std::unique_ptr<platform::cg::EventTaps> taps;          // none without a display
  std::unique_ptr<platform::tis::InputSources> layouts;   // none without a display
};

// The session's keyboard services when a display can be opened, else none.
LiveSystem open_live_system(bool have_display);

// Hands them to the tour and to the recorder's and keycaps' layout look-ups.
void use_live_system(LiveSystem& live, onboarding::System& tour);

// The pump's timers, which also run the main queue before each firing: a wake from another
// thread fires the pump, so what the key tap queues reaches the main thread on that turn.
TimerFactory draining_main_queue(TimerFactory make);

}  // namespace velloran_agent::host
