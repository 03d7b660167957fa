#pragma once
// What the runtime suites share: the real backend on the simulated desktop behind a
// wrapper that counts what the runtime asks of it and can fail chosen operations, display
// lists, and a runtime fixture on a small desk.
#include "support/sim_desktop.hpp"

#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::app::test_support {

using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using macos::displays::DisplayOutput;
using macos::displays::DisplayOutputs;
using workspace::DisplaySelector;

// A display list entry with its full frame.
struct Screen {
  std::string id;
  std::string name;
  Rect visible;
  Rect frame;
};

// The first screen is the main display.
inline DisplayOutputs displays(const std::vector<Screen>& screens) {
  std::vector<DisplayOutput> outputs;
  std::vector<Rect> frames;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    outputs.push_back(DisplayOutput{screens[i].id, screens[i].name, screens[i].visible, i == 0});
    frames.push_back(screens[i].frame);
  }
  auto made = DisplayOutputs::with_bounds(std::move(outputs), std::move(frames));
  if (!made) ADD_FAILURE() << "no main display";
  return *made;
}

// The real backend; every switch below is off until a test sets it.
class SimBackend final : public backend::WorkspaceBackend {
 public:
  SimBackend(platform::Services& services, base::Clock& clock) : real(services, clock) {}
  SimBackend(platform::Services& services, base::Clock& clock, const config::Env& env) : real(services, clock, env) {}

  backend::MacWorkspaceBackend real;

  // Applies, both kinds.
  int applies = 0;
  std::vector<std::vector<reconcile::Placement>> applied;
  std::map<PhysicalWindowId, ApplyOutcome> force;  // outcome reported for the window
  std::function<void()> before_apply;              // lets a test change the desktop or the flag mid-command
  std::function<void()> after_apply;

  // Parked-window writes.
  int parked_writes = 0;
  std::optional<std::string> parked_error;  // every write fails with it
  std::function<void()> before_parked_write;
  std::function<void()> after_parked_write;

  // Workspace state, config and journal.
  int state_writes = 0;  // successful ones
  std::optional<std::string> state_error;
  int flushes = 0;
  std::optional<std::string> monitor_error;
  std::vector<std::pair<WorkspaceId, DisplaySelector>> monitors;
  std::vector<backend::JournalEvent> journaled;

  // Observation and focus.
  int snapshots = 0;
  std::optional<std::expected<observation::NativeObservation, std::string>> observation;  // answered instead
  int focus_calls = 0;

  void flush_state() override {
    ++flushes;
    real.flush_state();
  }
  bool focus_window(const PhysicalWindowId& window) override {
    ++focus_calls;
    return real.focus_window(window);
  }
  std::optional<macos::RecentInput> recent_input() override { return real.recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    ++parked_writes;
    if (before_parked_write) before_parked_write();
    if (parked_error) return std::unexpected(*parked_error);
    auto written = real.persist_parked(parked);
    if (after_parked_write) after_parked_write();
    return written;
  }
  std::optional<macos::MousePosition> pointer_location() override { return real.pointer_location(); }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return real.confirms_set_aside(window); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId& window) override {
    return real.window_server_frame(window);
  }
  bool any_mouse_button_down() override { return real.any_mouse_button_down(); }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return real.onscreen_window_order(); }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) override {
    return real.persist_window_memory(memory);
  }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) override {
    if (state_error) return std::unexpected(*state_error);
    ++state_writes;
    return real.persist_workspace_state(state);
  }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId workspace,
                                                             const DisplaySelector& monitor) override {
    if (monitor_error) return std::unexpected(*monitor_error);
    monitors.emplace_back(workspace, monitor);
    return real.persist_workspace_monitor(workspace, monitor);
  }
  void journal(const backend::JournalEvent& event) override {
    journaled.push_back(event);
    real.journal(event);
  }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>& target,
                                                                      const DisplayOutputs& outputs,
                                                                      const std::unordered_set<PhysicalWindowId>& held) override {
    ++snapshots;
    if (observation) return *observation;
    return real.snapshot(target, outputs, held);
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag& cancel) override {
    note(placements);
    return finish(real.apply_managed(placements, context, cancel));
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId& dragged,
                                                     const backend::ApplyContext& context,
                                                     const CancelFlag& cancel) override {
    note(placements);
    return finish(real.apply_managed_during_drag(placements, dragged, context, cancel));
  }

 private:
  void note(std::span<const reconcile::Placement> placements) {
    if (before_apply) before_apply();
    ++applies;
    applied.emplace_back(placements.begin(), placements.end());
  }
  std::vector<ApplyResult> finish(std::vector<ApplyResult> results) {
    for (auto& r : results) {
      if (auto it = force.find(r.window); it != force.end()) r.outcome = it->second;
    }
    if (after_apply) after_apply();
    return results;
  }
};

// The names every runtime suite uses unqualified; a suite takes the namespace in whole.
namespace names {
namespace fs = std::filesystem;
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
using test_support::LAUNCH;
using test_support::LAUNCH_MS;
using test_support::LogCapture;
using test_support::rect;
using test_support::SimBackend;
using test_support::wid;
using test_support::ws;
using workspace::WorkspaceId;
}  // namespace names

// A 1000 x 800 main display with a menu bar, and an 800 x 600 one to its right, and the
// names the suites on it use unqualified (they take the namespace in whole).
namespace small_desk {
using namespace names;
inline PhysicalWindowId window(std::int32_t pid, std::uint32_t number) { return wid(pid, number); }
inline const Rect MAIN_VISIBLE{0, 25, 1000, 775};
inline const Rect SIDE_VISIBLE{1000, 0, 800, 600};
inline DisplayOutputs one_display() { return displays({{"main-uuid", "Main", MAIN_VISIBLE, {0, 0, 1000, 800}}}); }
inline DisplayOutputs two_displays() {
  return displays({{"main-uuid", "Main", MAIN_VISIBLE, {0, 0, 1000, 800}}, {"side-uuid", "Side", SIDE_VISIBLE, SIDE_VISIBLE}});
}
}  // namespace small_desk

// A runtime on the simulated desktop behind SimBackend, its files in a temporary folder;
// the display list is the small desk's unless a test builds with another.
class DesktopRuntimeTest : public ::testing::Test {
 protected:
  explicit DesktopRuntimeTest(std::string_view tag) : folder(tag) { reset_process_state(); }
  ~DesktopRuntimeTest() override {
    rt.reset();
    reset_process_state();
  }

  config::Env env() const { return folder.env(); }

  void build(config::Config config = {}, DisplayOutputs shown = small_desk::one_display(),
             runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both) {
    outputs = std::move(shown);
    auto fake = std::make_unique<SimBackend>(services, clock, env());
    backend = fake.get();
    rt = runtime::WorkspaceRuntime::with_backend_config_state(services, clock, std::move(fake), scope, {},
                                                              std::move(config), std::nullopt);
    rt->displays.current = outputs;
  }

  // A running application; its windows stand in a row unless frames are given.
  void launch(std::int32_t pid, std::string bundle, std::vector<std::uint32_t> numbers,
              std::vector<sim::Frame> frames = {}) {
    sim::AppSpec spec;
    spec.pid = pid;
    spec.launch_date = LAUNCH;
    spec.bundle_id = std::move(bundle);
    spec.name = "App " + std::to_string(pid);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      sim::WindowSpec w;
      w.number = numbers[i];
      w.title = "Window " + std::to_string(numbers[i]);
      w.frame = i < frames.size() ? frames[i] : sim::Frame{100.0 + 10.0 * i, 100, 400, 300};
      spec.windows.push_back(w);
    }
    desktop.launch(spec);
  }

  // Makes the window the focused window of the frontmost application.
  void focus_on(const PhysicalWindowId& w) {
    desktop.set_focused_window(w.app.pid, desktop.window_key(w.window_id));
    services.apps.activate(w.app.pid);
  }

  // A tile of the workspace, on the canvas of the main display.
  void tile(WorkspaceId w, const PhysicalWindowId& win) {
    const Rect visible = outputs.outputs[outputs.main].visible_frame;
    rt->workspaces.adopt_tile(win, w, rt->columns(), rt->settings_for(visible, 2).canvas(),
                              rt->workspaces.engine(w).insertion_focus);
    rt->app_bundles[w.index()].try_emplace(win.app, "");
  }

  Rect server_frame(const PhysicalWindowId& w) { return rect(desktop.window(*desktop.window_key(w.window_id))->server_frame); }

  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  TempFolder folder;
  const fs::path& root = folder.root;
  SimBackend* backend = nullptr;
  std::unique_ptr<runtime::WorkspaceRuntime> rt;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  DisplayOutputs outputs = small_desk::one_display();
};

}  // namespace velloran::app::test_support
