#pragma once
// A workspace runtime on the simulated desktop with a backend that keeps the parked-window
// file in memory (and can refuse to write it), so tests can compare table and file.
#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloran::geometry {
inline void PrintTo(const Rect& r, std::ostream* os) { *os << fmt::format("{}", r); }
}  // namespace velloran::geometry

namespace velloran::app::parking::testing {

namespace sim = platform::sim;
using geometry::Rect;
using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using macos::displays::DisplayOutput;
using macos::displays::DisplayOutputs;
using model::AppInstanceId;
using model::PhysicalWindowId;
using runtime::ResolvedWorkspace;
using runtime::WorkspaceRuntime;
using workspace::WorkspaceId;

constexpr double LAUNCH = 1'700'000'000.0;
constexpr std::uint64_t LAUNCH_MS = 1'700'000'000'000;

inline PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }
inline WorkspaceId ws(int n) { return WorkspaceId::from_index(static_cast<std::size_t>(n - 1)); }
inline sim::Frame sf(const Rect& r) { return sim::Frame{double(r.x), double(r.y), double(r.width), double(r.height)}; }
inline Rect rect(const sim::Frame& f) {
  return Rect{std::int32_t(f.x), std::int32_t(f.y), std::int32_t(f.width), std::int32_t(f.height)};
}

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
                                                                      const DisplayOutputs&) override {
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
// A second display right of the main one.
inline const Rect SIDE_FRAME{1440, 0, 1280, 800};
inline const Rect SIDE_VISIBLE{1440, 0, 1280, 800};

inline DisplayOutputs one_display() {
  return *DisplayOutputs::with_bounds({DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}}, {MAIN_FRAME});
}
inline DisplayOutputs two_displays() {
  return *DisplayOutputs::with_bounds(
      {DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}, DisplayOutput{"SIDE", "Side", SIDE_VISIBLE, false}},
      {MAIN_FRAME, SIDE_FRAME});
}

inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, Rect>> windows) {
  sim::AppSpec a;
  a.pid = pid;
  a.launch_date = LAUNCH;
  a.name = name;
  a.bundle_id = "com.example." + name;
  for (auto& [number, frame] : windows) {
    sim::WindowSpec w;
    w.number = number;
    w.frame = sf(frame);
    a.windows.push_back(w);
  }
  return a;
}

// Collects what the engine logs in between.
inline void capture_log() { ::testing::internal::CaptureStderr(); }
inline std::string captured_log() { return ::testing::internal::GetCapturedStderr(); }

class ParkingFixture : public ::testing::Test {
 protected:
  ParkingFixture() : desktop(clock), services(desktop.services()) {
    macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
    sim::DisplaySpec main;
    main.number = 1;
    main.uuid = "MAIN";
    main.name = "Main";
    main.frame = {0, 0, 1440, 900};
    main.visible_frame = {0, 0, 1440, 875};
    desktop.plug_display(main);
  }
  ~ParkingFixture() override {
    rt.reset();
    macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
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
