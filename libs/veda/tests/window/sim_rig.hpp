#pragma once
// Runs apps on the simulated loop: the next run_configured builds a SimLoop (kept here for
// the test to script and inspect), windows get devices of a recording GPU instance, and
// runtimes paint through the fixture's painter.
#include <veda/host/platform/display_link.hpp>
#include <veda/testkit/painter.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/host.hpp>

#include <gpu/recording.hpp>
#include <platform/ui/preferences.hpp>
#include <platform/ui/sim.hpp>

#include <memory>

namespace sim_rig {

// The fixture's painter, also leaving the hit list painting leaves, so presses find their target.
inline bool paint_with_hits(veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
  return veda::testkit::paint_core(core, true);
}

class SimRig {
 public:
  explicit SimRig(gpu::recording::Script script = {}) : recording(gpu::recording::create(std::move(script))) {
    saved_source = veda::window::event_loop::platform_source();
    saved_services = veda::window::host::services();
    veda::platform::display_link::reset_failures();
    veda::window::event_loop::platform_source() = [this]() -> std::expected<veda::window::event_loop::Platform, std::string> {
      if (built) return std::unexpected(std::string("the simulated loop was built already"));
      built = true;
      veda::window::event_loop::Platform p;
      p.loop = loop.get();
      p.vsync_ref = &loop->vsync();
      return p;
    };
    auto& s = veda::window::host::services();
    s.instance = [instance = recording.instance] { return instance; };
    s.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
      return veda::testkit::paint_core(core, false);
    };
    platform::ui::preferences::install(&preferences);
  }
  ~SimRig() {
    platform::ui::preferences::install(nullptr);
    veda::window::event_loop::platform_source() = saved_source;
    veda::window::host::services() = saved_services;
    veda::platform::display_link::reset_failures();
  }

  gpu::recording::Recording recording;
  // The simulated desktop's input settings, read by each host as it is built.
  platform::ui::preferences::SimPreferences preferences;
  std::unique_ptr<platform::ui::sim::SimLoop> loop = std::make_unique<platform::ui::sim::SimLoop>();
  bool built = false;

 private:
  veda::window::event_loop::PlatformSource saved_source;
  veda::window::host::Services saved_services;
};

}  // namespace sim_rig
