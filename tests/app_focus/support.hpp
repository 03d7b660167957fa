#pragma once
// A workspace runtime on the simulated desktop with the shared backend wrapper: one or two
// displays, a few applications, a temporary data folder, and a frontmost application that
// can be held on another application to make focus go unconfirmed.
#include "support/sim_runtime.hpp"

#include <velloran/app/focus/tracker.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::app::focus::testing {

using namespace test_support::names;
using test_support::app;

// The desktop's registry, except that the frontmost application can be held on another.
class HeldFront final : public test_support::DesktopRegistry {
 public:
  using DesktopRegistry::DesktopRegistry;

  std::optional<std::int32_t> held;  // reported frontmost whatever happens

  std::optional<platform::apps::RunningApplication> frontmost_application() override {
    if (held) return desktop_.running_application_with_pid(*held);
    return desktop_.frontmost_application();
  }
};

// Main display 1920 x 1080 with a 25-point menu bar; the side display to its right.
inline const Rect MAIN_FRAME{0, 0, 1920, 1080};
inline const Rect MAIN_VISIBLE{0, 25, 1920, 1055};
inline const Rect SIDE_FRAME{1920, 0, 1280, 800};
inline const Rect SIDE_VISIBLE{1920, 0, 1280, 800};

class RuntimeFixture : public ::testing::Test {
 protected:
  RuntimeFixture() : desktop(clock), front(desktop), services{desktop, desktop, front, desktop, desktop} {
    test_support::reset_process_state();
    // The epoch is fixed once per process; every virtual clock starts at the same instant,
    // so fixing it before this clock moves keeps every test's stamps on its own timeline.
    macos::spaces::epoch(clock);

    desktop.plug_display(test_support::wide_desk::main_display());
    desktop.launch(app(10, "alpha", {{11, {0, 25, 900, 700}}, {12, {100, 100, 900, 700}}}));
    desktop.launch(app(20, "beta", {{21, {300, 300, 700, 500}}, {22, {400, 400, 700, 500}}}));
    desktop.move_pointer({5, 5});
  }
  ~RuntimeFixture() override {
    rt.reset();
    test_support::reset_process_state();
  }

  void build(config::Config config = {}, std::optional<workspace::WorkspaceState> saved = std::nullopt) {
    auto hooked = std::make_unique<SimBackend>(services, clock);
    hooks = hooked.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(hooked),
                                                     runtime::ManagedDisplays::Both, {}, std::move(config),
                                                     std::move(saved));
    rt->displays.current = outputs;
  }

  static DisplayOutputs one_display() { return test_support::displays({{"MAIN", "Main", MAIN_VISIBLE, MAIN_FRAME}}); }
  static DisplayOutputs two_displays() {
    return test_support::displays({{"MAIN", "Main", MAIN_VISIBLE, MAIN_FRAME}, {"SIDE", "Side", SIDE_VISIBLE, SIDE_FRAME}});
  }

  void tile(WorkspaceId w, const PhysicalWindowId& window) {
    auto canvas = rt->settings_for(MAIN_VISIBLE, 2).canvas();
    rt->workspaces.adopt_tile(window, w, rt->columns(), canvas, std::nullopt);
  }
  void focus_in_desktop(std::int32_t pid, std::uint32_t number) {
    desktop.set_focused_window(pid, desktop.window_key(number));
    desktop.activate(pid);
  }

  test_support::ProcessDataFolder data_folder{"focus"};
  const fs::path& root = data_folder.root();
  base::VirtualClock clock;
  sim::Desktop desktop;
  HeldFront front;
  platform::Services services;
  DisplayOutputs outputs = one_display();
  std::unique_ptr<WorkspaceRuntime> rt;
  SimBackend* hooks = nullptr;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // The pointer warps the desktop was asked for since the last clear_warps().
  std::vector<std::pair<std::int32_t, std::int32_t>> warps() const {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    const auto all = desktop.warps();
    for (std::size_t i = warps_seen; i < all.size(); ++i) {
      out.emplace_back(static_cast<std::int32_t>(all[i].x), static_cast<std::int32_t>(all[i].y));
    }
    return out;
  }
  void clear_warps() { warps_seen = desktop.warps().size(); }
  std::size_t warps_seen = 0;
};

}  // namespace velloran::app::focus::testing
