#include <velloran_agent/host/live_system.hpp>

#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>

#include <platform/defaults_suite.hpp>
#include <platform/event_taps.hpp>
#include <platform/input_sources.hpp>
#include <platform/main_queue.hpp>
#include <platform/sounds.hpp>
#include <platform/ui/x11_keyboard.hpp>

#include <utility>

namespace velloran_agent::host {

LiveSystem open_live_system(bool have_display) {
  LiveSystem live;
  if (!have_display) return live;
  live.taps = platform::ui::x11::open_event_taps();
  live.layouts = platform::ui::x11::open_input_sources();
  return live;
}

void use_live_system(LiveSystem& live, onboarding::System& tour) {
  tour.taps = live.taps.get();
  tour.input_sources = live.layouts.get();
  // Linux has neither macOS's window-manager settings nor a macOS version: the suite is
  // refused and the version is 0, so the tour claims no Stage Manager or edge tiling.
  tour.suites = &platform::defaults::system_suites();
  tour.version = &platform::system::running_version();
  tour.sounds = &platform::sounds::system_sounds();
  panes::shortcuts::recorder::use_input_sources(live.layouts.get());
}

TimerFactory draining_main_queue(TimerFactory make) {
  return [make = std::move(make)](base::Duration period, std::function<std::optional<base::Duration>()> due_in,
                                  std::function<void()> fire) {
    return make(period, std::move(due_in), [fire = std::move(fire)] {
      platform::main_queue::drain();
      fire();
    });
  };
}

}  // namespace velloran_agent::host
