#pragma once
// A backend that applies every placement as asked and records what it was asked.
#include <velloran/app/backend.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>

#include <unordered_map>
#include <vector>

namespace velloran::app::runtime::testing_support {

using geometry::Rect;
using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using model::PhysicalWindowId;
using workspace::DisplaySelector;
using workspace::WorkspaceId;

// Applies every placement as asked and records what it was asked.
class RecordingBackend final : public backend::WorkspaceBackend {
 public:
  struct Apply {
    std::vector<reconcile::Placement> placements;
    std::int32_t tolerance = 0;
    std::optional<PhysicalWindowId> dragged;
  };
  std::vector<Apply> applies;
  std::vector<workspace::WorkspaceState> persisted;
  std::optional<std::string> persist_error;
  int flushes = 0;
  std::unordered_map<PhysicalWindowId, ApplyOutcome> outcomes;

  void flush_state() override { ++flushes; }
  bool focus_window(const PhysicalWindowId&) override { return true; }
  std::optional<macos::RecentInput> recent_input() override { return std::nullopt; }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames&) override { return {}; }
  std::optional<macos::MousePosition> pointer_location() override { return std::nullopt; }
  bool confirms_set_aside(const PhysicalWindowId&) override { return false; }
  std::optional<Rect> window_server_frame(const PhysicalWindowId&) override { return std::nullopt; }
  bool any_mouse_button_down() override { return false; }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return std::nullopt; }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory&) override { return {}; }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& state) override {
    if (persist_error) return std::unexpected(*persist_error);
    persisted.push_back(state);
    return {};
  }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId, const DisplaySelector&) override {
    return {};
  }
  std::vector<backend::JournalEvent> journaled;
  void journal(const backend::JournalEvent& event) override { journaled.push_back(event); }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>&,
                                                                      const DisplayOutputs&,
                                                                      const std::unordered_set<PhysicalWindowId>&) override {
    return std::unexpected("no snapshot here");
  }
  std::vector<ApplyResult> apply_managed(std::span<const reconcile::Placement> placements,
                                         const backend::ApplyContext& context, const CancelFlag&) override {
    return record(placements, context, std::nullopt);
  }
  std::vector<ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> placements,
                                                     const PhysicalWindowId& dragged,
                                                     const backend::ApplyContext& context,
                                                     const CancelFlag&) override {
    return record(placements, context, dragged);
  }

 private:
  std::vector<ApplyResult> record(std::span<const reconcile::Placement> placements,
                                  const backend::ApplyContext& context, std::optional<PhysicalWindowId> dragged) {
    applies.push_back(Apply{{placements.begin(), placements.end()}, context.tolerance, dragged});
    std::vector<ApplyResult> results;
    for (const auto& p : placements) {
      if (!p.window) continue;
      auto outcome = ApplyOutcome::Applied;
      if (auto it = outcomes.find(*p.window); it != outcomes.end()) outcome = it->second;
      results.push_back(ApplyResult{*p.window, p.frame, p.frame, outcome});
    }
    return results;
  }
};

inline workspace::WorkspaceId ws(std::uint8_t n) { return *workspace::WorkspaceId::make(n); }

}  // namespace velloran::app::runtime::testing_support
