#pragma once
// The real workspace backend, counting the parked-window file writes (each is written
// whole and synced at once, so on a real disk they cost more than the moves they record),
// the queued state writes and the applies the runtime asks for.
#include <velloran/app/backend.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/settings.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <cstdint>

namespace bench {

class CountingBackend final : public velloran::app::backend::WorkspaceBackend {
 public:
  CountingBackend(platform::Services& services, base::Clock& clock) : real_(services, clock) {}

  std::uint64_t parked_writes = 0;
  std::uint64_t state_writes = 0;  // workspace state and window memory, queued
  std::uint64_t applies = 0;
  std::uint64_t placements = 0;

  using PhysicalWindowId = velloran::model::PhysicalWindowId;
  using DisplayOutputs = velloran::macos::displays::DisplayOutputs;
  using ApplyResults = std::vector<velloran::macos::apply::ApplyResult>;

  void flush_state() override { real_.flush_state(); }
  bool focus_window(const PhysicalWindowId& window) override { return real_.focus_window(window); }
  std::optional<velloran::macos::RecentInput> recent_input() override { return real_.recent_input(); }
  std::expected<void, std::string> persist_parked(
      const velloran::app::backend::ParkedFrames& parked) override {
    ++parked_writes;
    return real_.persist_parked(parked);
  }
  std::optional<velloran::macos::MousePosition> pointer_location() override { return real_.pointer_location(); }
  bool confirms_set_aside(const PhysicalWindowId& window) override { return real_.confirms_set_aside(window); }
  std::optional<velloran::geometry::Rect> window_server_frame(const PhysicalWindowId& window) override {
    return real_.window_server_frame(window);
  }
  bool any_mouse_button_down() override { return real_.any_mouse_button_down(); }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return real_.onscreen_window_order(); }
  std::expected<void, std::string> persist_window_memory(const velloran::window_memory::WindowMemory& memory) override {
    ++state_writes;
    return real_.persist_window_memory(memory);
  }
  std::expected<void, std::string> persist_workspace_state(const velloran::workspace::WorkspaceState& state) override {
    ++state_writes;
    return real_.persist_workspace_state(state);
  }
  std::expected<void, std::string> persist_workspace_monitor(
      velloran::workspace::WorkspaceId workspace, const velloran::workspace::DisplaySelector& monitor) override {
    return real_.persist_workspace_monitor(workspace, monitor);
  }
  void journal(const velloran::app::backend::JournalEvent& event) override { real_.journal(event); }
  std::expected<velloran::observation::NativeObservation, std::string> snapshot(
      const std::optional<PhysicalWindowId>& target, const DisplayOutputs& outputs,
      const std::unordered_set<PhysicalWindowId>& held) override {
    return real_.snapshot(target, outputs, held);
  }
  ApplyResults apply_managed(std::span<const velloran::reconcile::Placement> placements,
                             const velloran::app::backend::ApplyContext& context,
                             const velloran::app::CancelFlag& cancel) override {
    ++applies;
    this->placements += placements.size();
    return real_.apply_managed(placements, context, cancel);
  }
  ApplyResults apply_managed_during_drag(std::span<const velloran::reconcile::Placement> placements,
                                         const PhysicalWindowId& dragged,
                                         const velloran::app::backend::ApplyContext& context,
                                         const velloran::app::CancelFlag& cancel) override {
    return real_.apply_managed_during_drag(placements, dragged, context, cancel);
  }

 private:
  velloran::app::backend::MacWorkspaceBackend real_;
};

}  // namespace bench
