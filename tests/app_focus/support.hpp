#pragma once
// A workspace runtime on the simulated desktop with the real backend: one or two displays,
// a few applications, a temporary data folder, and a frontmost application that can be
// held on another application to make focus go unconfirmed.
#include <velloran/app/backend.hpp>
#include <velloran/app/focus/tracker.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran::app::focus::testing {

namespace sim = platform::sim;
namespace fs = std::filesystem;
using geometry::Rect;
using macos::displays::DisplayOutput;
using macos::displays::DisplayOutputs;
using model::AppInstanceId;
using model::PhysicalWindowId;
using runtime::WorkspaceRuntime;
using workspace::WorkspaceId;

constexpr double LAUNCH = 1'700'000'000.0;
constexpr std::uint64_t LAUNCH_MS = 1'700'000'000'000;

inline PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }
inline WorkspaceId ws(int n) { return WorkspaceId::from_index(static_cast<std::size_t>(n - 1)); }

inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
  sim::AppSpec a;
  a.pid = pid;
  a.launch_date = LAUNCH;
  a.name = name;
  a.bundle_id = "com.example." + name;
  for (auto& [number, frame] : windows) {
    sim::WindowSpec w;
    w.number = number;
    w.frame = frame;
    a.windows.push_back(w);
  }
  return a;
}

// The desktop's registry, except that the frontmost application can be held on another.
class HeldFront final : public platform::apps::Registry {
 public:
  explicit HeldFront(sim::Desktop& desktop) : desktop_(desktop) {}

  std::optional<std::int32_t> held;  // reported frontmost whatever happens
  int activations = 0;

  std::vector<platform::apps::RunningApplication> running_applications() override {
    return desktop_.running_applications();
  }
  std::optional<platform::apps::RunningApplication> running_application_with_pid(std::int32_t pid) override {
    return desktop_.running_application_with_pid(pid);
  }
  std::optional<platform::apps::RunningApplication> frontmost_application() override {
    if (held) return desktop_.running_application_with_pid(*held);
    return desktop_.frontmost_application();
  }
  bool activate(std::int32_t pid) override {
    ++activations;
    return desktop_.activate(pid);
  }
  bool terminate(std::int32_t pid) override { return desktop_.terminate(pid); }
  std::int32_t own_pid() override { return desktop_.own_pid(); }
  platform::apps::ObserverToken add_observer(platform::apps::NotificationCallback callback) override {
    return desktop_.add_observer(std::move(callback));
  }
  void remove_observer(platform::apps::ObserverToken token) override { desktop_.remove_observer(token); }

 private:
  sim::Desktop& desktop_;
};

// The real backend, with hooks after applies and parked-file writes so that tests can
// cancel a command at a chosen point.
class HookedBackend final : public backend::WorkspaceBackend {
 public:
  HookedBackend(platform::Services& services, base::Clock& clock) : real_(services, clock) {}

  std::function<void()> after_apply;
  std::function<void()> after_persist_parked;
  int focus_calls = 0;

  void flush_state() override { real_.flush_state(); }
  bool focus_window(const PhysicalWindowId& window) override {
    ++focus_calls;
    return real_.focus_window(window);
  }
  std::optional<macos::RecentInput> recent_input() override { return real_.recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    auto written = real_.persist_parked(parked);
    if (after_persist_parked) after_persist_parked();
    return written;
  }
  std::optional<macos::MousePosition> pointer_location() override { return real_.pointer_location(); }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return real_.confirms_set_aside(window); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId& window) override {
    return real_.window_server_frame(window);
  }
  bool any_mouse_button_down() override { return real_.any_mouse_button_down(); }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return real_.onscreen_window_order(); }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) override {
    return real_.persist_window_memory(memory);
  }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) override {
    return real_.persist_workspace_state(state);
  }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId workspace,
                                                             const workspace::DisplaySelector& monitor) override {
    return real_.persist_workspace_monitor(workspace, monitor);
  }
  void journal(const backend::JournalEvent& event) override { real_.journal(event); }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>& target,
                                                                      const DisplayOutputs& outputs) override {
    return real_.snapshot(target, outputs);
  }
  std::vector<macos::apply::ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                                       const backend::ApplyContext& context,
                                                       const CancelFlag& cancel) override {
    auto results = real_.apply_managed(placements, context, cancel);
    if (after_apply) after_apply();
    return results;
  }
  std::vector<macos::apply::ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                                   const PhysicalWindowId& dragged,
                                                                   const backend::ApplyContext& context,
                                                                   const CancelFlag& cancel) override {
    return real_.apply_managed_during_drag(placements, dragged, context, cancel);
  }

 private:
  backend::MacWorkspaceBackend real_;
};

// Main display 1920 x 1080 with a 25-point menu bar; the side display to its right.
inline const Rect MAIN_FRAME{0, 0, 1920, 1080};
inline const Rect MAIN_VISIBLE{0, 25, 1920, 1055};
inline const Rect SIDE_FRAME{1920, 0, 1280, 800};
inline const Rect SIDE_VISIBLE{1920, 0, 1280, 800};

class RuntimeFixture : public ::testing::Test {
 protected:
  RuntimeFixture() : desktop(clock), front(desktop), services{desktop, desktop, front, desktop, desktop} {
    std::string pattern = (fs::temp_directory_path() / "velloran-focus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
    ::setenv("VELLORAN_APPLICATION_SUPPORT", (root / "data").c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
    macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
    // The epoch is fixed once per process; every virtual clock starts at the same instant,
    // so fixing it before this clock moves keeps every test's stamps on its own timeline.
    macos::spaces::epoch(clock);
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
    set_pointer_warp([this](std::int32_t x, std::int32_t y) {
      warps.emplace_back(x, y);
      desktop.move_pointer({double(x), double(y)});
      return true;
    });

    sim::DisplaySpec main;
    main.number = 1;
    main.uuid = "MAIN";
    main.name = "Main";
    main.frame = {0, 0, 1920, 1080};
    main.visible_frame = {0, 0, 1920, 1055};
    desktop.plug_display(main);
    desktop.launch(app(10, "alpha", {{11, {0, 25, 900, 700}}, {12, {100, 100, 900, 700}}}));
    desktop.launch(app(20, "beta", {{21, {300, 300, 700, 500}}, {22, {400, 400, 700, 500}}}));
    desktop.move_pointer({5, 5});
  }
  ~RuntimeFixture() override {
    set_pointer_warp(nullptr);
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
    rt.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (saved_support) {
      ::setenv("VELLORAN_APPLICATION_SUPPORT", saved_support->c_str(), 1);
    } else {
      ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    }
  }

  void build(config::Config config = {}, std::optional<workspace::WorkspaceState> saved = std::nullopt) {
    auto hooked = std::make_unique<HookedBackend>(services, clock);
    hooks = hooked.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(hooked),
                                                     runtime::ManagedDisplays::Both, {}, std::move(config),
                                                     std::move(saved));
    rt->displays.current = outputs;
  }

  static DisplayOutputs one_display() {
    return *DisplayOutputs::with_bounds({DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}}, {MAIN_FRAME});
  }
  static DisplayOutputs two_displays() {
    return *DisplayOutputs::with_bounds(
        {DisplayOutput{"MAIN", "Main", MAIN_VISIBLE, true}, DisplayOutput{"SIDE", "Side", SIDE_VISIBLE, false}},
        {MAIN_FRAME, SIDE_FRAME});
  }

  void tile(WorkspaceId w, const PhysicalWindowId& window) {
    auto canvas = rt->settings_for(MAIN_VISIBLE, 2).canvas();
    rt->workspaces.adopt_tile(window, w, rt->columns(), canvas, std::nullopt);
  }
  void focus_in_desktop(std::int32_t pid, std::uint32_t number) {
    desktop.set_focused_window(pid, desktop.window_key(number));
    desktop.activate(pid);
  }

  std::optional<std::string> saved_support = [] {
    const char* v = std::getenv("VELLORAN_APPLICATION_SUPPORT");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  fs::path root;
  base::VirtualClock clock;
  sim::Desktop desktop;
  HeldFront front;
  platform::Services services;
  DisplayOutputs outputs = one_display();
  std::unique_ptr<WorkspaceRuntime> rt;
  HookedBackend* hooks = nullptr;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::pair<std::int32_t, std::int32_t>> warps;
};

}  // namespace velloran::app::focus::testing
