#pragma once
// How the workspace runtime reaches state files, the arrangement journal and the live
// window system, and the loaders that read the state files back at start-up. Callers
// include the headers of the records they pass (config, workspace state, window memory,
// observation, apply) themselves.
#include <velloran/app/messages.hpp>
#include <velloran/app/state_writer.hpp>
#include <velloran/geometry.hpp>
#include <velloran/journal/record.hpp>
#include <velloran/model.hpp>
#include <velloran/pair_map.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {
struct Services;
}  // namespace platform

namespace velloran::config {
struct Config;
struct Env;
}  // namespace velloran::config

namespace velloran::workspace {
struct WorkspaceState;
class DisplaySelector;
class StateTextCache;
}  // namespace velloran::workspace

namespace velloran::window_memory {
struct WindowMemory;
}  // namespace velloran::window_memory

namespace velloran::observation {
struct NativeObservation;
}  // namespace velloran::observation

namespace velloran::reconcile {
struct Placement;
struct Settings;
}  // namespace velloran::reconcile

namespace velloran::macos {
struct RecentInput;
struct MousePosition;
}  // namespace velloran::macos

namespace velloran::macos::apply {
struct ApplyResult;
}  // namespace velloran::macos::apply

namespace velloran::app::backend {

using JournalEvent = journal::JournalEvent;
using ParkedFrames = pair_map::WindowFrames;
// The adapter's apply context: bounding area and tolerance.
using ApplyContext = reconcile::Settings;

inline constexpr base::Duration FLUSH_LIMIT = std::chrono::seconds(5);
inline constexpr int FOCUS_WAITS = 20;
inline constexpr base::Duration FOCUS_WAIT_STEP = std::chrono::milliseconds(10);
// The focus is sent again after these many waits, and their multiples below FOCUS_WAITS.
inline constexpr int FOCUS_RESEND_EVERY = 5;
// Focuses the window and waits, at most FOCUS_WAITS steps, for its application to come
// forward, focusing again every FOCUS_RESEND_EVERY unanswered steps; false only when the
// focus could not be sent. A desktop that tells of the change ends each step as it comes.
bool focus_and_wait(platform::Services& services, base::Clock& clock, const model::PhysicalWindowId& window);

class WorkspaceBackend {
 public:
  virtual ~WorkspaceBackend() = default;

  // Writes what is queued, waiting at most FLUSH_LIMIT; a timeout is only logged.
  virtual void flush_state() = 0;
  // True once the window's application is frontmost, confirmed within the waits.
  virtual bool focus_window(const model::PhysicalWindowId& window) = 0;
  virtual std::optional<macos::RecentInput> recent_input() = 0;
  // Written at once, not queued.
  virtual std::expected<void, std::string> persist_parked(const ParkedFrames& parked) = 0;
  virtual std::optional<macos::MousePosition> pointer_location() = 0;
  // The window is out of view anyway: its application is hidden or it is minimized.
  virtual bool confirms_set_aside(const model::PhysicalWindowId& window) = 0;
  virtual std::optional<geometry::Rect> window_server_frame(const model::PhysicalWindowId& window) = 0;
  virtual bool any_mouse_button_down() = 0;
  // On-screen window numbers, front to back.
  virtual std::optional<std::vector<std::uint32_t>> onscreen_window_order() = 0;
  // Queued: success means handed to the state writer.
  virtual std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) = 0;
  virtual std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) = 0;
  // Edits config.toml (or VELLORAN_CONFIG) at once.
  virtual std::expected<void, std::string> persist_workspace_monitor(workspace::WorkspaceId workspace,
                                                                     const workspace::DisplaySelector& monitor) = 0;
  // Failures are logged once per run of failures.
  virtual void journal(const JournalEvent& event) = 0;
  // A live observation of everything on the displays. The whole area is always observed;
  // `target` is accepted for callers that name one and does not narrow it. `held`: windows
  // the engine manages, observed whatever their size.
  virtual std::expected<observation::NativeObservation, std::string> snapshot(
      const std::optional<model::PhysicalWindowId>& target, const DisplayOutputs& outputs,
      const std::unordered_set<model::PhysicalWindowId>& held) = 0;
  // Placements collected until the cancel flag reads true; all Deferred while the left
  // button is down.
  virtual std::vector<macos::apply::ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                                               const ApplyContext& context,
                                                               const CancelFlag& cancel) = 0;
  // The same while `dragged` is held: the others move, the dragged one is only read back.
  virtual std::vector<macos::apply::ApplyResult> apply_managed_during_drag(
      std::span<const reconcile::Placement> placements, const model::PhysicalWindowId& dragged,
      const ApplyContext& context, const CancelFlag& cancel) = 0;
};

class MacWorkspaceBackend final : public WorkspaceBackend {
 public:
  // Starts the state writer (on the process clock: its thread may outlive `clock`); files
  // resolve through the process environment. `clock` times the focus waits and stamps.
  MacWorkspaceBackend(platform::Services& services, base::Clock& clock);
  // Files resolve through `env` (the data folder and VELLORAN_CONFIG).
  MacWorkspaceBackend(platform::Services& services, base::Clock& clock, const config::Env& env);
  // Dropping the writer lets its thread stop once the queued writes are done.
  ~MacWorkspaceBackend() override;
  MacWorkspaceBackend(const MacWorkspaceBackend&) = delete;
  MacWorkspaceBackend& operator=(const MacWorkspaceBackend&) = delete;

  void flush_state() override;
  bool focus_window(const model::PhysicalWindowId& window) override;
  std::optional<macos::RecentInput> recent_input() override;
  std::expected<void, std::string> persist_parked(const ParkedFrames& parked) override;
  std::optional<macos::MousePosition> pointer_location() override;
  bool confirms_set_aside(const model::PhysicalWindowId& window) override;
  std::optional<geometry::Rect> window_server_frame(const model::PhysicalWindowId& window) override;
  bool any_mouse_button_down() override;
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override;
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& memory) override;
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) override;
  std::expected<void, std::string> persist_workspace_monitor(workspace::WorkspaceId workspace,
                                                             const workspace::DisplaySelector& monitor) override;
  void journal(const JournalEvent& event) override;
  std::expected<observation::NativeObservation, std::string> snapshot(
      const std::optional<model::PhysicalWindowId>& target, const DisplayOutputs& outputs,
      const std::unordered_set<model::PhysicalWindowId>& held) override;
  std::vector<macos::apply::ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                                       const ApplyContext& context,
                                                       const CancelFlag& cancel) override;
  std::vector<macos::apply::ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                                   const model::PhysicalWindowId& dragged,
                                                                   const ApplyContext& context,
                                                                   const CancelFlag& cancel) override;

 private:
  platform::Services& services_;
  base::Clock& clock_;
  std::unique_ptr<const config::Env> env_;
  state_writer::StateWriter state_writer_;
  // The last workspace state's text, reused for the workspaces a change left alone.
  std::unique_ptr<workspace::StateTextCache> state_text_;
};

// Start-up loaders. Without an Env they read the process environment.

// Saved frames of parked windows; empty when the file is missing.
std::expected<ParkedFrames, std::string> load_parked();
std::expected<ParkedFrames, std::string> load_parked(const config::Env& env);
// None when the file is missing.
std::expected<std::optional<workspace::WorkspaceState>, std::string> load_workspace_state();
std::expected<std::optional<workspace::WorkspaceState>, std::string> load_workspace_state(const config::Env& env);
// A bad configuration falls back to the default and drops the saved state with it; a bad
// saved state alone is dropped. Never fails.
std::pair<config::Config, std::optional<workspace::WorkspaceState>> recover_startup_metadata(
    std::expected<config::Config, std::string> config,
    std::expected<std::optional<workspace::WorkspaceState>, std::string> state);
// Empty on any problem (logged, except a missing data folder or file).
window_memory::WindowMemory load_window_memory();
window_memory::WindowMemory load_window_memory(const config::Env& env);

}  // namespace velloran::app::backend
