#pragma once
// A workspace runtime on the simulated desktop with the shared backend wrapper, a
// temporary data folder, and one or two displays plugged into the desktop.
#include "support/sim_runtime.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/window_cache.hpp>
#include <velloran/macos/window_server.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::app::reconcile_cycle::testing {

using namespace test_support::names;

inline sim::WindowSpec window_spec(std::uint32_t number, sim::Frame frame) {
  sim::WindowSpec w;
  w.number = number;
  w.frame = frame;
  return w;
}

// As the shared one, with the first window focused.
inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
  auto a = test_support::app(pid, name, std::move(windows));
  if (!a.windows.empty()) a.focused = a.windows.front().number;
  return a;
}

// Main display 1920 x 1080 with a 25-point menu bar; the side display 1280 x 800 to its right.
inline const Rect MAIN_VISIBLE{0, 25, 1920, 1055};
inline const Rect SIDE_VISIBLE{1920, 0, 1280, 800};

class CycleFixture : public ::testing::Test {
 protected:
  CycleFixture() : desktop(clock), services(desktop.services()) {
    test_support::reset_process_state();
    desktop.plug_display(main_display());
    desktop.move_pointer({5, 5});
    clock.advance(std::chrono::seconds(100));
  }
  ~CycleFixture() override {
    // Queued state writes finish before the data folder goes.
    if (rt) rt->backend->flush_state();
    rt.reset();
    test_support::reset_process_state();
  }

  static sim::DisplaySpec main_display() { return test_support::wide_desk::main_display(); }
  void plug_side() { desktop.plug_display(test_support::wide_desk::side_display()); }

  void build(config::Config config = {}, runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both,
             std::unordered_map<PhysicalWindowId, Rect> parked = {}) {
    rt.reset();
    auto forwarding = std::make_unique<SimBackend>(services, clock);
    backend = forwarding.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(forwarding), scope, parked,
                                                     std::move(config), std::nullopt);
  }

  DisplayOutputs outputs() {
    auto read = macos::displays::outputs(desktop);
    if (!read) ADD_FAILURE() << "no display list";
    return *read;
  }

  std::expected<CycleStatus, std::string> run() { return rt->cycle(outputs(), cancel); }

  Rect frame_of(std::uint32_t number) {
    auto key = desktop.window_key(number);
    if (!key) return {};
    return test_support::rect(desktop.window(*key)->ax_frame);
  }
  void focus_in_desktop(std::int32_t pid, std::uint32_t number) {
    desktop.set_focused_window(pid, desktop.window_key(number));
    desktop.activate(pid);
  }
  void tile(WorkspaceId w, const PhysicalWindowId& window, const Rect& visible = MAIN_VISIBLE) {
    rt->workspaces.adopt_tile(window, w, rt->columns(), rt->settings_for(visible, 2).canvas(), std::nullopt);
  }

  test_support::ProcessDataFolder data_folder{"cycle"};
  const fs::path& root = data_folder.root();
  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
  std::unique_ptr<WorkspaceRuntime> rt;
  SimBackend* backend = nullptr;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velloran::app::reconcile_cycle::testing
