// One retile, phase by phase: the passes that settle parked and stranded windows from the
// window server alone, then one observation that every later phase shares.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>

#include <platform/services.hpp>

#include <base/trace.hpp>

#include <algorithm>
#include <atomic>

namespace velloran::app::runtime {

namespace {

constexpr const char* CANCELLED = "workspace operation cancelled";


std::optional<live::FrameMap> present(const live::FrameMap& frames) {
  if (frames.empty()) return std::nullopt;
  return frames;
}

}  // namespace

void WorkspaceRuntime::note_unreadable_apps(const observation::NativeObservation& observation) {
  std::unordered_set<AppInstanceId> seen;
  for (const auto& app : observation.apps) {
    const auto* unreadable = std::get_if<observation::Unavailable>(&app);
    if (unreadable == nullptr) continue;
    seen.insert(unreadable->app);
    auto [it, fresh] = unreadable_apps.try_emplace(unreadable->app, unreadable->reason);
    if (!fresh && it->second == unreadable->reason) continue;
    it->second = unreadable->reason;
    log::info("observation: {} unreadable ({}); its windows are neither bound nor released until it reads",
              unreadable->app, unreadable->reason);
  }
  std::erase_if(unreadable_apps, [&](const auto& entry) {
    if (seen.contains(entry.first)) return false;
    log::info("observation: {} readable again", entry.first);
    return true;
  });
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::cycle(const DisplayOutputs& outputs,
                                                                const CancelFlag& cancel) {
  if (cancelled(cancel)) return std::unexpected(CANCELLED);
  base::trace::mark("cycle: start");
  macos::apply::Pass pass;

  // Pointer housekeeping: a preview outlives no released button, a warp no pointer move.
  if (!left_button_down(services)) gesture.reset();
  if (pointer_warp) {
    auto at = macos::mouse_position(services.input);
    if (!at || at->x != pointer_warp->x || at->y != pointer_warp->y) pointer_warp.reset();
  }

  if (auto settles = space_transition_settled_at(); settles && clock.now() < *settles) {
    return defer_for_space_transition(*settles, outputs);
  }

  note_outputs(outputs);
  follow_displays(outputs);

  std::uint64_t retries = 0;
  std::optional<base::Instant> next_wake;

  // Parked windows that no workspace owns go back. One that cannot is retried on its own
  // back-off; it must never hold the whole arrangement hostage.
  std::vector<PhysicalWindowId> unowned;
  const auto stashed = workspaces.scratchpad();
  const auto owners = workspaces.owners();
  for (const auto& [window, frame] : parked.iter()) {
    if (owners.contains(window)) continue;
    if (std::ranges::any_of(stashed.entries, [&](const auto& e) { return e.window == window; })) continue;
    unowned.push_back(window);
  }
  std::ranges::sort(unowned);
  if (!unowned.empty()) {
    if (const auto pending = restore_unowned_windows(unowned); pending > 0) {
      log::info("Recovery pending for {} unowned parked window(s)", pending);
      retries += pending;
      for (const auto& window : unowned) {
        const auto* backoff = parked.contains_key(window) ? parked.restore_backoff(window) : nullptr;
        if (backoff && (!next_wake || backoff->retry_at < *next_wake)) next_wake = backoff->retry_at;
      }
    }
  }

  const auto visible = visible_workspaces(outputs);
  CycleFocus focus_now;
  focus_now.frontmost = macos::frontmost_application(services);
  focus_now.focused = macos::focused_window(services);
  focus_now.on_frontmost = focus_now.focused && (!focus_now.frontmost || focus_now.focused->app == *focus_now.frontmost);
  const live::FrameMap all_frames = macos::ax::window_server_frame_map(services.window_server, false).value_or(live::FrameMap{});

  std::optional<WorkspaceId> focused_workspace;
  if (auto ended = follow_focus(visible, focus_now, all_frames, outputs, cancel, focused_workspace)) {
    return std::move(*ended);
  }

  for (const auto& entry : visible) {
    if (!workspaces.displays.fronts.contains(entry.name)) workspaces.displays.bring_forward(entry.name, entry.selector);
  }

  recover_stale_parked_windows(all_frames);
  pin_parked_windows_by_rule();
  restore_visible(visible, cancel, retries);
  std::optional<WorkspaceId> hud_workspace =
      park_inactive(visible, outputs, focus_now.frontmost, all_frames, cancel, retries);
  if (!cancelled(cancel) && !left_button_down(services)) {
    recover_stranded_visible(visible, outputs, all_frames, cancel, retries);
  }
  if (cancelled(cancel)) return std::unexpected(CANCELLED);

  base::trace::mark("cycle: passes done");
  auto observed = backend->snapshot(std::nullopt, outputs, held_windows());
  base::trace::mark("cycle: observed");
  if (!observed) return std::unexpected(fmt::format("Observation error: {}", observed.error()));
  observation::NativeObservation observation = std::move(*observed);
  note_unreadable_apps(observation);
  full_screen_windows.clear();
  for (const auto& app : observation.apps) {
    if (const auto* entry = std::get_if<observation::Observed>(&app)) {
      for (const auto& window : entry->windows)
        if (window.full_screen) full_screen_windows.insert(window.window);
    }
  }

  auto frozen = freeze_window_affinities(observation.apps, visible, all_frames);
  if (!frozen) return std::unexpected(std::move(frozen.error()));
  auto policy = std::move(*frozen);

  route_before_reconcile(policy, observation.apps, visible, outputs, retries);
  if (policy.hud_workspace) hud_workspace = policy.hud_workspace;

  const auto onscreen = macos::ax::window_server_frame_map(services.window_server, true).value_or(live::FrameMap{});
  const auto all_given = present(all_frames);
  const auto onscreen_given = present(onscreen);
  DisplayCycle context{observation, policy, cancel, retries, next_wake, hud_workspace, all_given, onscreen_given};
  for (const auto& entry : visible) {
    if (!in_managed_scope(entry.selector)) continue;
    if (auto reconciled = reconcile_display(entry, context); !reconciled) return std::unexpected(reconciled.error());
  }

  base::trace::mark("cycle: applied");
  settle_focus(visible, focus_now, focused_workspace, retries);
  record_window_memory(all_frames, observation.apps);

  std::optional<AppInstanceId> frontmost_without_affinity;
  if (focus_now.frontmost) {
    const auto& app = *focus_now.frontmost;
    const bool reported = focus_now.focused && focus_now.focused->app == app
                              ? !policy.affinities.contains(*focus_now.focused)
                              : std::ranges::none_of(policy.affinities, [&](const auto& e) { return e.first.app == app; });
    if (reported) frontmost_without_affinity = app;
  }

  last_observation = std::move(observation);

  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());

  CycleStatus status = status_for_visible(retries, visible, outputs);
  if (hud_workspace && workspaces.deck[hud_workspace->index()].is_monocle() &&
      workspaces.engine(*hud_workspace).bound_windows().size() > 1) {
    status.hud = hud_for(*hud_workspace, 3, true, std::nullopt, outputs);
  }
  status.retry_at = next_wake;
  status.frontmost = frontmost_without_affinity;
  return settle_tab_detach(std::move(status), outputs, cancel);
}

}  // namespace velloran::app::runtime
