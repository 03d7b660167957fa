// Floating and tiling a window in place, and the drag preview around a held window.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/hud_event.hpp>
#include <velloran/defaults.hpp>
#include <velloran/geometry.hpp>
#include <velloran/log.hpp>

#include <platform/input.hpp>
#include <platform/services.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

// Fullscreen layout shows every tile at the single-window frame.
void to_single_window(std::vector<reconcile::Placement>& placements, const reconcile::Settings& settings) {
  const Rect single = settings.spacing.single_in(settings.spacing.usable(settings.frame));
  for (auto& p : placements) p.frame = single;
}

std::uint64_t not_applied(const std::vector<ApplyResult>& results) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(results, [](const ApplyResult& r) { return r.outcome != ApplyOutcome::Applied; }));
}

}  // namespace

void WorkspaceRuntime::remember_state_by_hand(const PhysicalWindowId& window) {
  if (auto bundle = memory.app_bundles.find(window.app);
      bundle != memory.app_bundles.end() && memory::is_known_bundle(bundle->second)) {
    memory.record_now.insert(bundle->second);
  }
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::float_window(const PhysicalWindowId& window,
                                                                       WorkspaceId workspace,
                                                                       const DisplayOutputs& outputs,
                                                                       const CancelFlag& cancel) {
  const Rect frame = output_for(workspaces, workspace, outputs);
  // Where the window floats: its tile's room goes to the neighbours, so it may not stay at its
  // tile frame over them.
  std::optional<Rect> tile;
  if (auto read = macos::apply::frame(services, window)) tile = *read;
  forget_window_on(workspace, window, settings_for(frame, 2).canvas());
  workspaces.float_window(window, workspace, workspace::FloatOrigin::Manual);
  remember_state_by_hand(window);
  const auto [failed, incomplete] = layout_workspace(workspace, frame, cancel);
  (void)incomplete;
  if (tile) {
    const auto last = float_frames.find(window);
    const Rect floating = geometry::floating_frame_for(
        *tile, frame, last != float_frames.end() ? std::optional<Rect>(last->second) : std::nullopt);
    const auto moved = macos::apply::set_restore_frame(services, window, floating);
    log::info("float {} (workspace {}) at {} ({})", window, workspace, floating, macos::apply::debug_name(moved));
    macos::apply::raise_window_with_focus(services, window, false);
  }
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  return status(failed, outputs);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::tile_in_place(const PhysicalWindowId& window,
                                                                        WorkspaceId workspace,
                                                                        const DisplayOutputs& outputs,
                                                                        const CancelFlag& cancel) {
  const Rect frame = output_for(workspaces, workspace, outputs);
  auto& engine = workspaces.engine(workspace);
  // Floated again later, it comes back to where it floated now.
  if (auto read = macos::apply::frame(services, window)) float_frames.insert_or_assign(window, *read);
  remember_state_by_hand(window);
  workspaces.adopt_tile(window, workspace, columns(), settings_for(frame, 2).canvas(), engine.insertion_focus);
  const bool monocle = workspaces.deck[workspace.index()].is_monocle();
  if (monocle) workspaces.remember_focus(workspace, window);
  const auto [failed, incomplete] = layout_workspace(workspace, frame, cancel);
  (void)incomplete;
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  auto result = status(failed, outputs);
  if (monocle && engine.bound_windows().size() > 1 && is_visible(workspace, outputs)) {
    result.hud = hud_for(workspace, hud_event::FULLSCREEN_LAYOUT, true, std::nullopt, outputs);
  }
  if (parked.contains_key(window)) {
    const auto& applied = applied_frames[workspace.index()];
    std::optional<Rect> recovery;
    if (auto it = applied.find(window); it != applied.end()) recovery = it->second.frame;
    if (!recovery) {
      if (auto read = macos::apply::frame(services, window)) recovery = *read;
    }
    if (recovery) record_recovery(window, *recovery);
  }
  return result;
}

std::optional<std::string> WorkspaceRuntime::keeps_floating(const PhysicalWindowId& window,
                                                            const DisplayOutputs& outputs) {
  auto observed = backend->snapshot(window, outputs, held_windows());
  if (!observed) return std::string("Focused window is unavailable");
  const observation::Observed* owner = nullptr;
  const observation::ObservedWindow* seen = nullptr;
  for (const auto& app : observed->apps) {
    const auto* entry = std::get_if<observation::Observed>(&app);
    if (entry == nullptr) continue;
    for (const auto& w : entry->windows) {
      if (w.window == window) {
        owner = entry;
        seen = &w;
      }
    }
  }
  if (seen == nullptr) return std::string("Focused window is unavailable");

  bool may_tile = false;
  const auto* rule = config.matching_rule(owner->bundle_id, *seen);
  using config::RuleAction;
  if (rule != nullptr && std::holds_alternative<RuleAction::Tile>(rule->action.value)) {
    may_tile = true;
  } else if (rule != nullptr && !rule->action.route()) {
    may_tile = false;  // float, pin or ignore
  } else {
    may_tile = !defaults::floats_by_default(owner->bundle_id) && seen->resizable;
  }
  if (may_tile) return std::nullopt;
  return std::string("Focused window stays floating: a window rule or its application keeps it out of the tiling");
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::finish_local_drop(
    WorkspaceId workspace, const PhysicalWindowId& window, const std::optional<layout_tree::LayoutTree>& tree,
    bool preview, const Rect& frame, const reconcile::Settings& settings, const DisplayOutputs& outputs,
    const CancelFlag& cancel) {
  auto& engine = workspaces.engine(workspace);
  if (preview) {
    auto placements = tree ? engine.placements_for_tree(*tree, settings, min_sizes) : engine.placements(settings);
    return status(apply_gesture_preview(workspace, std::move(placements), settings, window, cancel), outputs);
  }
  if (tree) engine.commit_layout_tree(*tree);
  const auto [failed, incomplete] = layout_workspace(workspace, frame, cancel);
  (void)incomplete;
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  return status(failed, outputs);
}

std::uint64_t WorkspaceRuntime::preview_saved_layout(WorkspaceId workspace, const reconcile::Settings& settings,
                                                     const PhysicalWindowId& window, const CancelFlag& cancel) {
  return apply_gesture_preview(workspace, workspaces.engine(workspace).placements(settings), settings, window, cancel);
}

std::uint64_t WorkspaceRuntime::apply_gesture_preview(WorkspaceId workspace,
                                                      std::vector<reconcile::Placement> placements,
                                                      const reconcile::Settings& settings,
                                                      const PhysicalWindowId& window, const CancelFlag& cancel) {
  if (workspaces.deck[workspace.index()].is_monocle()) to_single_window(placements, settings);
  return not_applied(backend->apply_managed_during_drag(placements, window, settings, cancel));
}

void WorkspaceRuntime::abandon_gesture(const DisplayOutputs* outputs, const CancelFlag& cancel) {
  if (!gesture) return;
  const auto overlay = std::move(*gesture);
  gesture.reset();
  if (outputs == nullptr) return;
  const auto w = overlay.workspace();
  if (!is_visible(w, *outputs)) return;
  const Rect frame = output_for(workspaces, w, *outputs);
  const bool left_down =
      services.input.button_state(platform::cg::EventSourceState::HidSystem, platform::cg::MouseButton::Left);
  if (!left_down) {
    log::info("gesture: abandoned {} on workspace {}; restoring its layout", overlay.window(), w);
    applied_frames[w.index()].erase(overlay.window());
    refused_frames[w.index()].erase(overlay.window());
    layout_workspace(w, frame, cancel);
    return;
  }
  preview_saved_layout(w, settings_for(frame, 2), overlay.window(), cancel);
}

}  // namespace velloran::app::runtime
