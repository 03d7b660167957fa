#pragma once
// A workspace runtime on the simulated desktop with a backend that keeps the parked-window
// file in memory (and can refuse to write it), so tests can compare table and file.
#include "support/sim_runtime.hpp"

#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velloran::app::parking::testing {

using namespace test_support::names;

inline sim::Frame sf(const Rect& r) { return test_support::sim_frame(r); }

// Keeps the parked-window file in memory; `failing_writes` refuses the next writes.
class ParkingBackend final : public backend::WorkspaceBackend {
 public:
  std::vector<backend::ParkedFrames> writes;
  std::optional<backend::ParkedFrames> file;
  int failing_writes = 0;
  std::size_t attempts = 0;                     // persist_parked calls so far
  std::unordered_set<std::size_t> fail_attempts;  // these calls (counted from 1) fail
  std::unordered_set<PhysicalWindowId> set_aside;
  // Answers an apply; by default every placement lands.
  std::function<std::vector<ApplyResult>(std::span<const reconcile::Placement>, const backend::ApplyContext&)> apply;
  std::vector<std::int32_t> apply_tolerances;

  void flush_state() override {}
  bool focus_window(const PhysicalWindowId&) override { return true; }
  std::optional<macos::RecentInput> recent_input() override { return std::nullopt; }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    ++attempts;
    if (failing_writes > 0 || fail_attempts.contains(attempts)) {
      if (failing_writes > 0) --failing_writes;
      return std::unexpected("failed to write parked-windows state: disk full");
    }
    writes.push_back(parked);
    file = parked;
    return {};
  }
  std::optional<macos::MousePosition> pointer_location() override { return std::nullopt; }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return set_aside.contains(window); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId&) override { return std::nullopt; }
  bool any_mouse_button_down() override { return false; }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return std::nullopt; }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory&) override { return {}; }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState&) override { return {}; }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId, const workspace::DisplaySelector&) override {
    return {};
  }
  void journal(const backend::JournalEvent&) override {}
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>&,
                                                                      const DisplayOutputs&,
                                                                      const std::unordered_set<PhysicalWindowId>&) override {
    return std::unexpected("no snapshot here");
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag&) override {
    apply_tolerances.push_back(context.tolerance);
    if (apply) return apply(placements, context);
    std::vector<ApplyResult> results;
    for (const auto& p : placements) {
      if (p.window) results.push_back(ApplyResult{*p.window, p.frame, p.frame, ApplyOutcome::Applied});
    }
    return results;
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId&, const backend::ApplyContext& context,
                                                     const CancelFlag& cancel) override {
    return apply_managed(placements, context, cancel);
  }
};

// Main display 1440 x 900 with a 25-point menu bar.
inline const Rect MAIN_FRAME{0, 0, 1440, 900};
inline const Rect MAIN_VISIBLE{0, 25, 1440, 875};
inline const ResolvedWorkspace SHOWN_MAIN{"MAIN", workspace::DisplaySelector::main(), MAIN_VISIBLE, MAIN_FRAME, ws(1)};
// A second display right of the main one.
inline const Rect SIDE_FRAME{1440, 0, 1280, 800};
inline const Rect SIDE_VISIBLE{1440, 0, 1280, 800};

inline DisplayOutputs one_display() { return test_support::displays({{"MAIN", "Main", MAIN_VISIBLE, MAIN_FRAME}}); }
inline DisplayOutputs two_displays() {
  return test_support::displays({{"MAIN", "Main", MAIN_VISIBLE, MAIN_FRAME}, {"SIDE", "Side", SIDE_VISIBLE, SIDE_FRAME}});
}

// The shared application, its windows placed at rectangles.
inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, Rect>> windows) {
  std::vector<std::pair<std::uint32_t, sim::Frame>> frames;
  for (auto& [number, frame] : windows) frames.emplace_back(number, sf(frame));
  return test_support::app(pid, name, std::move(frames));
}

// Collects what the engine logs in between.
inline void capture_log() { ::testing::internal::CaptureStderr(); }
inline std::string captured_log() { return ::testing::internal::GetCapturedStderr(); }

class ParkingFixture : public ::testing::Test {
 protected:
  ParkingFixture() : desktop(clock), services(desktop.services()) {
    test_support::reset_process_state();
    desktop.plug_display(test_support::display_spec(1, "MAIN", "Main", {0, 0, 1440, 900}, {0, 0, 1440, 875}));
  }
  ~ParkingFixture() override {
    rt.reset();
    test_support::reset_process_state();
  }

  void build(config::Config config = {}, const backend::ParkedFrames& parked = {},
             DisplayOutputs outputs = one_display()) {
    auto owned = std::make_unique<ParkingBackend>();
    backend = owned.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(owned),
                                                     runtime::ManagedDisplays::Both, parked, std::move(config),
                                                     std::nullopt);
    rt->displays.current = std::move(outputs);
  }

  // Where the window server shows the window now.
  Rect server(std::uint32_t number) const {
    auto key = desktop.window_key(number);
    EXPECT_TRUE(key);
    return rect(desktop.window(*key)->server_frame);
  }
  void move_window(std::uint32_t number, const Rect& frame) { desktop.set_window_frame(*desktop.window_key(number), sf(frame)); }

  // The table's recovery frames equal the last file written.
  void expect_table_matches_file() const {
    EXPECT_EQ(rt->parked.recovery_frames(), backend->file.value_or(backend::ParkedFrames{}));
  }

  void tile(WorkspaceId workspace, const PhysicalWindowId& window) {
    rt->workspaces.adopt_tile(window, workspace, false, Rect{0, 25, 1440, 875}, std::nullopt);
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
  ParkingBackend* backend = nullptr;
  std::unique_ptr<WorkspaceRuntime> rt;
};

}  // namespace velloran::app::parking::testing
