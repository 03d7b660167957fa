#pragma once
// A runtime on the simulated desktop with a backend that records what it is handed.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/config/config.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/observation.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velloran::app::runtime::test {

using geometry::Rect;

class RecordingBackend final : public backend::WorkspaceBackend {
 public:
  std::vector<backend::JournalEvent> journal_events;
  std::vector<window_memory::WindowMemory> memory_writes;
  std::optional<std::string> memory_error;
  std::set<PhysicalWindowId> set_aside;

  void flush_state() override {}
  bool focus_window(const PhysicalWindowId&) override { return true; }
  std::optional<macos::RecentInput> recent_input() override { return std::nullopt; }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames&) override { return {}; }
  std::optional<macos::MousePosition> pointer_location() override { return std::nullopt; }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return set_aside.contains(window); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId&) override { return std::nullopt; }
  bool any_mouse_button_down() override { return false; }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return std::nullopt; }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) override {
    if (memory_error) return std::unexpected(*memory_error);
    memory_writes.push_back(memory);
    return {};
  }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState&) override { return {}; }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId, const DisplaySelector&) override {
    return {};
  }
  void journal(const backend::JournalEvent& event) override { journal_events.push_back(event); }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>&,
                                                                      const DisplayOutputs&,
                                                                      const std::unordered_set<PhysicalWindowId>&) override {
    return std::unexpected("no snapshot here");
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement>, const backend::ApplyContext&,
                                         const CancelFlag&) override {
    return {};
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement>, const PhysicalWindowId&,
                                                     const backend::ApplyContext&, const CancelFlag&) override {
    return {};
  }
};

// Applications launch at 1 s after 1970, so their incarnations have launched_at 1000.
inline constexpr std::uint64_t LAUNCHED_AT = 1000;

inline PhysicalWindowId window(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCHED_AT}, number}; }
inline AppInstanceId app(std::int32_t pid) { return {pid, LAUNCHED_AT}; }
inline WorkspaceId ws(std::uint8_t n) { return *WorkspaceId::make(n); }

inline observation::ObservedWindow observed(const PhysicalWindowId& id, Rect frame = {100, 100, 400, 300},
                                            std::optional<std::string> title = std::nullopt, bool resizable = true) {
  observation::ObservedWindow w;
  w.window = id;
  w.frame = frame;
  if (title) w.title = observation::share_text(*title);
  w.resizable = resizable;
  return w;
}

inline observation::Observed observed_app(std::int32_t pid, std::string bundle,
                                          std::vector<observation::ObservedWindow> windows,
                                          std::optional<PhysicalWindowId> focused = std::nullopt) {
  return observation::Observed{focused, std::move(bundle), app(pid), std::move(windows)};
}

inline DisplayOutputs one_display() {
  return *DisplayOutputs::with_bounds({{"main-uuid", "Main", {0, 25, 1000, 775}, true}}, {{0, 0, 1000, 800}});
}

// The display list's shown workspace 1.
inline ResolvedWorkspace shown(WorkspaceId workspace = WorkspaceId{}) {
  return ResolvedWorkspace{"main-uuid", DisplaySelector::main(), {0, 25, 1000, 775}, {0, 0, 1000, 800}, workspace};
}

// Captures the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() { ::testing::internal::CaptureStderr(); }
  ~LogCapture() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

class CycleTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  platform::sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  RecordingBackend* backend = nullptr;
  std::unique_ptr<WorkspaceRuntime> rt;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  ~CycleTest() override {
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
  }

  void build(config::Config config = {}, ManagedDisplays scope = ManagedDisplays::Both) {
    auto fake = std::make_unique<RecordingBackend>();
    backend = fake.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(fake), scope, {}, std::move(config),
                                                     std::nullopt);
    rt->displays.current = one_display();
  }

  // A running application with windows that exist for the window server and Accessibility.
  void launch(std::int32_t pid, std::string bundle, std::vector<std::uint32_t> numbers = {}) {
    platform::sim::AppSpec spec;
    spec.pid = pid;
    spec.launch_date = 1.0;
    spec.bundle_id = std::move(bundle);
    spec.name = "App " + std::to_string(pid);
    for (auto n : numbers) {
      platform::sim::WindowSpec w;
      w.number = n;
      w.title = "Window " + std::to_string(n);
      w.frame = {100, 100, 400, 300};
      spec.windows.push_back(w);
    }
    desktop.launch(spec);
  }

  void tile(WorkspaceId w, const PhysicalWindowId& win) {
    rt->workspaces.adopt_tile(win, w, rt->columns(), Rect{0, 25, 1000, 775}, std::nullopt);
  }

  void advance(std::chrono::milliseconds d) { clock.advance(d); }
  void advance_to(base::Instant at) {
    if (clock.now() < at) clock.advance(at.saturating_since(clock.now()));
  }
};

}  // namespace velloran::app::runtime::test
