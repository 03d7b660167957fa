#pragma once
// A runtime on the simulated desktop behind the real backend, with a wrapper that counts
// applies and can make chosen operations fail.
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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velloran::app::runtime::test {

namespace fs = std::filesystem;
using geometry::Rect;

class SimBackend final : public backend::WorkspaceBackend {
 public:
  SimBackend(platform::Services& services, base::Clock& clock, const config::Env& env)
      : real(services, clock, env) {}

  backend::MacWorkspaceBackend real;
  int applies = 0;
  std::vector<std::vector<reconcile::Placement>> applied;
  std::map<PhysicalWindowId, ApplyOutcome> force;  // outcome reported for the window
  std::optional<std::string> monitor_error;
  std::vector<std::pair<WorkspaceId, DisplaySelector>> monitors;
  std::optional<std::string> state_error;
  int state_writes = 0;
  std::optional<std::expected<observation::NativeObservation, std::string>> observation;
  // Runs before each apply: lets a test change the desktop or the flag mid-command.
  std::function<void()> before_apply;
  std::function<void()> on_parked_write;

  void flush_state() override { real.flush_state(); }
  bool focus_window(const PhysicalWindowId& window) override { return real.focus_window(window); }
  std::optional<macos::RecentInput> recent_input() override { return real.recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    if (on_parked_write) on_parked_write();
    return real.persist_parked(parked);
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
  void journal(const backend::JournalEvent& event) override { real.journal(event); }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>& target,
                                                                      const DisplayOutputs& outputs) override {
    if (observation) return *observation;
    return real.snapshot(target, outputs);
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag& cancel) override {
    note(placements);
    return forced(real.apply_managed(placements, context, cancel));
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId& dragged,
                                                     const backend::ApplyContext& context,
                                                     const CancelFlag& cancel) override {
    note(placements);
    return forced(real.apply_managed_during_drag(placements, dragged, context, cancel));
  }

 private:
  void note(std::span<const reconcile::Placement> placements) {
    if (before_apply) before_apply();
    ++applies;
    applied.emplace_back(placements.begin(), placements.end());
  }
  std::vector<ApplyResult> forced(std::vector<ApplyResult> results) {
    for (auto& r : results) {
      if (auto it = force.find(r.window); it != force.end()) r.outcome = it->second;
    }
    return results;
  }
};

inline constexpr std::uint64_t LAUNCHED_AT = 1000;
inline PhysicalWindowId window(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCHED_AT}, number}; }
inline WorkspaceId ws(std::uint8_t n) { return WorkspaceId::from_index(n - 1u); }

inline const Rect MAIN_VISIBLE{0, 25, 1000, 775};
inline const Rect SIDE_VISIBLE{1000, 0, 800, 600};

inline DisplayOutputs one_display() {
  return *DisplayOutputs::with_bounds({{"main-uuid", "Main", MAIN_VISIBLE, true}}, {{0, 0, 1000, 800}});
}
inline DisplayOutputs two_displays() {
  return *DisplayOutputs::with_bounds(
      {{"main-uuid", "Main", MAIN_VISIBLE, true}, {"side-uuid", "Side", SIDE_VISIBLE, false}},
      {{0, 0, 1000, 800}, {1000, 0, 800, 600}});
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

class ActionsTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  platform::sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  fs::path root;
  SimBackend* backend = nullptr;
  std::unique_ptr<WorkspaceRuntime> rt;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  DisplayOutputs outputs = one_display();

  ActionsTest() {
    std::string pattern = (fs::temp_directory_path() / "velloran-actions-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
  }
  ~ActionsTest() override {
    rt.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
  }

  config::Env env() const {
    const std::string data = root.string();
    return config::Env{[data](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return data;
      if (std::string_view(name) == "VELLORAN_CONFIG") return data + "/config.toml";
      return std::nullopt;
    }};
  }

  void build(config::Config config = {}, DisplayOutputs shown = one_display(),
             ManagedDisplays scope = ManagedDisplays::Both) {
    outputs = std::move(shown);
    auto fake = std::make_unique<SimBackend>(services, clock, env());
    backend = fake.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(fake), scope, {}, std::move(config),
                                                     std::nullopt);
    rt->displays.current = outputs;
  }

  // A running application; its windows stand in a row unless frames are given.
  void launch(std::int32_t pid, std::string bundle, std::vector<std::uint32_t> numbers,
              std::vector<platform::sim::Frame> frames = {}) {
    platform::sim::AppSpec spec;
    spec.pid = pid;
    spec.launch_date = 1.0;
    spec.bundle_id = std::move(bundle);
    spec.name = "App " + std::to_string(pid);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      platform::sim::WindowSpec w;
      w.number = numbers[i];
      w.title = "Window " + std::to_string(numbers[i]);
      w.frame = i < frames.size() ? frames[i] : platform::sim::Frame{100.0 + 10.0 * i, 100, 400, 300};
      spec.windows.push_back(w);
    }
    desktop.launch(spec);
  }

  // Makes the window the focused window of the frontmost application.
  void focus_on(const PhysicalWindowId& w) {
    desktop.set_focused_window(w.app.pid, desktop.window_key(w.window_id));
    services.apps.activate(w.app.pid);
  }

  void tile(WorkspaceId w, const PhysicalWindowId& win) {
    rt->workspaces.adopt_tile(win, w, rt->columns(), rt->settings_for(MAIN_VISIBLE, 2).canvas(),
                              rt->workspaces.engine(w).insertion_focus);
    rt->app_bundles[w.index()].try_emplace(win.app, "");
  }

  Rect server_frame(const PhysicalWindowId& w) {
    auto state = desktop.window(*desktop.window_key(w.window_id));
    const auto& f = state->server_frame;
    return Rect{static_cast<std::int32_t>(f.x), static_cast<std::int32_t>(f.y), static_cast<std::int32_t>(f.width),
                static_cast<std::int32_t>(f.height)};
  }
};

}  // namespace velloran::app::runtime::test
