#pragma once
// A workspace runtime on the simulated desktop with the real backend behind a thin
// forwarding layer that can fail a parked-window write or raise the cancel flag on the
// way, a temporary data folder, and one or two displays.
#include <velloran/app/backend.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/window_cache.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velloran::app::reconcile_cycle::testing {

namespace sim = platform::sim;
namespace fs = std::filesystem;
using geometry::Rect;
using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using macos::displays::DisplayOutputs;
using model::AppInstanceId;
using model::PhysicalWindowId;
using runtime::WorkspaceRuntime;
using workspace::WorkspaceId;

constexpr double LAUNCH = 1'700'000'000.0;
constexpr std::uint64_t LAUNCH_MS = 1'700'000'000'000;

inline PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }
inline WorkspaceId ws(int n) { return WorkspaceId::from_index(static_cast<std::size_t>(n - 1)); }

inline sim::WindowSpec window_spec(std::uint32_t number, sim::Frame frame) {
  sim::WindowSpec w;
  w.number = number;
  w.frame = frame;
  return w;
}

inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
  sim::AppSpec a;
  a.pid = pid;
  a.launch_date = LAUNCH;
  a.name = name;
  a.bundle_id = "com.example." + name;
  for (auto& [number, frame] : windows) a.windows.push_back(window_spec(number, frame));
  if (!a.windows.empty()) a.focused = a.windows.front().number;
  return a;
}

// The real backend, with a few switches for the failures a test needs.
class ForwardingBackend final : public backend::WorkspaceBackend {
 public:
  ForwardingBackend(platform::Services& services, base::Clock& clock) : real_(services, clock) {}

  std::optional<std::string> parked_error;  // every parked-window write fails with it
  std::function<void()> on_persist_parked;  // runs before each parked-window write
  int snapshots = 0;
  int parked_writes = 0;
  std::vector<std::vector<reconcile::Placement>> applies;

  void flush_state() override { real_.flush_state(); }
  bool focus_window(const PhysicalWindowId& window) override { return real_.focus_window(window); }
  std::optional<macos::RecentInput> recent_input() override { return real_.recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& parked) override {
    ++parked_writes;
    if (on_persist_parked) on_persist_parked();
    if (parked_error) return std::unexpected(*parked_error);
    return real_.persist_parked(parked);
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
    ++snapshots;
    return real_.snapshot(target, outputs);
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag& cancel) override {
    applies.emplace_back(placements.begin(), placements.end());
    return real_.apply_managed(placements, context, cancel);
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId& dragged,
                                                     const backend::ApplyContext& context,
                                                     const CancelFlag& cancel) override {
    return real_.apply_managed_during_drag(placements, dragged, context, cancel);
  }

 private:
  backend::MacWorkspaceBackend real_;
};

// Captures what the engine writes to standard error while it lives.
class LogCapture {
 public:
  LogCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~LogCapture() { stop(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() {
    std::fflush(stderr);
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  bool has(const std::string& line) { return text().find(line) != std::string::npos; }
  std::size_t count(const std::string& line) {
    const auto all = text();
    std::size_t found = 0;
    for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++found;
    return found;
  }

 private:
  void stop() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// Main display 1920 x 1080 with a 25-point menu bar; the side display 1280 x 800 to its right.
inline const Rect MAIN_VISIBLE{0, 25, 1920, 1055};
inline const Rect SIDE_VISIBLE{1920, 0, 1280, 800};

class CycleFixture : public ::testing::Test {
 protected:
  CycleFixture() : desktop(clock), services(desktop.services()) {
    std::string pattern = (fs::temp_directory_path() / "velloran-cycle-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
    ::setenv("VELLORAN_APPLICATION_SUPPORT", (root / "data").c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
    macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
    desktop.plug_display(main_display());
    desktop.move_pointer({5, 5});
    clock.advance(std::chrono::seconds(100));
  }
  ~CycleFixture() override {
    macos::spaces::CHANGED_AT.store(0);
    macos::spaces::GESTURE_AT.store(0);
    // Queued state writes finish before the data folder goes.
    if (rt) rt->backend->flush_state();
    rt.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (saved_support) {
      ::setenv("VELLORAN_APPLICATION_SUPPORT", saved_support->c_str(), 1);
    } else {
      ::unsetenv("VELLORAN_APPLICATION_SUPPORT");
    }
  }

  static sim::DisplaySpec main_display() {
    sim::DisplaySpec main;
    main.number = 1;
    main.uuid = "MAIN";
    main.name = "Main";
    main.frame = {0, 0, 1920, 1080};
    main.visible_frame = {0, 0, 1920, 1055};
    return main;
  }
  void plug_side() {
    sim::DisplaySpec side;
    side.number = 2;
    side.uuid = "SIDE";
    side.name = "Side";
    side.frame = {1920, 280, 1280, 800};
    side.visible_frame = {1920, 280, 1280, 800};
    desktop.plug_display(side);
  }

  void build(config::Config config = {}, runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both,
             std::unordered_map<PhysicalWindowId, Rect> parked = {}) {
    rt.reset();
    auto forwarding = std::make_unique<ForwardingBackend>(services, clock);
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
    auto state = desktop.window(*key);
    const auto& f = state->ax_frame;
    return Rect{static_cast<std::int32_t>(f.x), static_cast<std::int32_t>(f.y), static_cast<std::int32_t>(f.width),
                static_cast<std::int32_t>(f.height)};
  }
  void focus_in_desktop(std::int32_t pid, std::uint32_t number) {
    desktop.set_focused_window(pid, desktop.window_key(number));
    desktop.activate(pid);
  }
  void tile(WorkspaceId w, const PhysicalWindowId& window, const Rect& visible = MAIN_VISIBLE) {
    rt->workspaces.adopt_tile(window, w, rt->columns(), rt->settings_for(visible, 2).canvas(), std::nullopt);
  }

  std::optional<std::string> saved_support = [] {
    const char* v = std::getenv("VELLORAN_APPLICATION_SUPPORT");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  fs::path root;
  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
  std::unique_ptr<WorkspaceRuntime> rt;
  ForwardingBackend* backend = nullptr;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velloran::app::reconcile_cycle::testing
