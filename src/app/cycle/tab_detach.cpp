// A detached native tab: recognising the window the application made for it, deciding
// whether the new window or the source window goes, handing the slot over, and settling
// focus at the end of the cycle.
#include <velloran/app/cycle/tab_detach.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include "forget.hpp"

#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/reconcile/reconcile.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

using cycle::tabs::DetachPhase;
using cycle::tabs::SAME_PLACE_POINTS;

bool ignored_by_rule(const config::Config& config, std::string_view bundle_id,
                     const observation::ObservedWindow& window) {
  const auto* rule = config.matching_rule(bundle_id, window);
  return rule != nullptr && std::holds_alternative<config::RuleAction::Ignore>(rule->action.value);
}

const observation::ObservedWindow* find_window(const observation::Observed& entry, const PhysicalWindowId& window) {
  auto it = std::find_if(entry.windows.begin(), entry.windows.end(),
                         [&](const observation::ObservedWindow& w) { return w.window == window; });
  return it == entry.windows.end() ? nullptr : &*it;
}

void remember_insertion(workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  if (auto holder = workspaces.workspace_of(window)) workspaces.engine(*holder).remember_insertion_focus(window);
}

}  // namespace

std::optional<cycle::tabs::DetachClaim> WorkspaceRuntime::claim_detached_tab(const observation::Observed& entry) {
  if (!pending_detach || pending_detach->phase != DetachPhase::Pending) return std::nullopt;
  const cycle::tabs::PendingDetach state = *pending_detach;
  if (state.app != entry.app || !(clock.now() < state.deadline) || !state.known_windows) return std::nullopt;

  std::vector<const observation::ObservedWindow*> candidates;
  for (const auto& window : entry.windows) {
    const auto& id = window.window;
    if (id == state.source || state.known_windows->contains(id.window_id)) continue;
    if (workspaces.workspace_of(id) || workspaces.window_table.find(id) != nullptr || parked.contains_key(id)) {
      continue;
    }
    candidates.push_back(&window);
  }
  if (candidates.empty()) return std::nullopt;

  const observation::ObservedWindow* chosen = nullptr;
  for (const auto* candidate : candidates) {
    if (!ignored_by_rule(config, entry.bundle_id, *candidate)) {
      chosen = candidate;
      break;
    }
  }
  const bool all_ignored = chosen == nullptr;
  if (all_ignored) chosen = candidates.front();
  const PhysicalWindowId fresh = chosen->window;

  bool swap = false;
  const auto* source = find_window(entry, state.source);
  if (source != nullptr && state.source_frame) {
    const bool near = chosen->frame.approximately_equals(*state.source_frame, SAME_PLACE_POINTS);
    const bool same = source->frame.approximately_equals(*state.source_frame, SAME_PLACE_POINTS);
    if (near != same) {
      swap = near;
    } else {
      swap = macos::focused_window(services) == state.source;
    }
  }

  PhysicalWindowId claimed = fresh;
  PhysicalWindowId stays = state.source;
  const char* label = "new window";
  bool swapped = false;
  if (swap) {
    if (all_ignored) {
      if (!release_slot(state.source)) return std::nullopt;
      swapped = true;
    } else {
      swapped = hand_slot_to(state.source, fresh);
    }
    if (swapped) {
      claimed = state.source;
      stays = fresh;
      label = "tab group";
    }
  }
  if (!swapped && all_ignored) return std::nullopt;

  log::info("move tab: claimed {} for workspace {} ({}); {} stays", claimed, state.workspace, label, stays);
  if (pending_detach) {
    pending_detach->phase = DetachPhase::Claimed;
    pending_detach->claimed = claimed;
    pending_detach->stays = stays;
  }
  return cycle::tabs::DetachClaim{claimed, state.workspace};
}

bool WorkspaceRuntime::replaces_native_tab(const observation::Observed& entry, const PhysicalWindowId& focused,
                                           const ResolvedWorkspace& display) const {
  std::vector<PhysicalWindowId> candidates;
  for (const auto& window : entry.windows) {
    if (!display.frame.contains_center(window.frame)) continue;
    if (workspaces.workspace_of_any(window.window)) continue;
    if (ignored_by_rule(config, entry.bundle_id, window)) continue;
    candidates.push_back(window.window);
  }
  const auto& engine = workspaces.engine(display.workspace);
  return reconcile::replaces_native_tab(engine.model, engine.evidence, settings_for(display.visible_frame, 2),
                                        entry.windows, candidates, focused);
}

bool WorkspaceRuntime::hand_slot_to(const PhysicalWindowId& window, const PhysicalWindowId& new_window) {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    auto& engine = workspaces.engines[i];
    const bool holds = std::any_of(engine.model.slots.begin(), engine.model.slots.end(),
                                   [&](const model::Slot& s) { return s.bound_window() == window; });
    if (!holds) continue;
    if (!engine.rebind_window(window, new_window)) return false;
    refused_frames[i].erase(window);
    applied_frames[i].erase(window);
    apply_attempts[i].erase(window);
    min_sizes.erase(window);
    return true;
  }
  return workspaces.hand_float_to(window, new_window);
}

bool WorkspaceRuntime::release_slot(const PhysicalWindowId& window) {
  auto workspace = workspaces.workspace_of(window);
  if (!workspace) workspace = workspaces.floating_workspace_of(window);
  if (!workspace) return false;
  cycle::forget_on(*this, *workspace, window, tiling_canvas(*workspace));
  return true;
}

void WorkspaceRuntime::hand_back_keyed(const cycle::tabs::KeyedFocus& keyed, const PhysicalWindowId& source) {
  if (!keyed.window) return;
  const PhysicalWindowId target = *keyed.window;
  if (!backend::focus_and_wait(services, clock, target)) return;
  focus.request(clock.now(), target, std::optional<PhysicalWindowId>(source));
  remember_insertion(workspaces, target);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::settle_tab_detach(CycleStatus status,
                                                                            const DisplayOutputs& outputs,
                                                                            const CancelFlag& cancel) {
  if (!pending_detach) return status;
  const cycle::tabs::PendingDetach state = *pending_detach;
  pending_detach.reset();
  const base::Instant now = clock.now();

  if (state.phase == DetachPhase::Pending) {
    if (now < state.deadline) {
      pending_detach = state;
      const base::Instant soon = now + cycle::tabs::PENDING_RERUN;
      if (!status.retry_at || soon < *status.retry_at) status.retry_at = soon;
      return status;
    }
    log::info("move tab: no window appeared for the tab detached from {}; dropped", state.source);
    return status;
  }

  recent_detach = cycle::tabs::RecentDetach{state.claimed, state.stays, now};
  if (workspaces.workspace_of_any(state.claimed) != state.workspace) {
    log::info("move tab: {} did not reach workspace {}", state.claimed, state.workspace);
    return status;
  }

  const bool shown = is_visible(state.workspace, outputs);
  if (state.follow && !shown) {
    workspaces.remember_focus(state.workspace, state.claimed);
    const DisplayOutputs outputs_copy = outputs;
    auto switched = switch_with(state.workspace, outputs_copy, cancel, true, focus::POINTER_FOLLOWS);
    if (!switched) return std::unexpected(switched.error());
    switched->failed += status.failed;
    status = std::move(*switched);
  } else {
    std::optional<PhysicalWindowId> target;
    if (state.follow) {
      target = state.claimed;
    } else if (state.refocus == cycle::tabs::Refocus::Stays) {
      target = state.stays;
    } else if (state.refocus == cycle::tabs::Refocus::Window) {
      target = state.refocus_window;
    }
    const auto focused_before = macos::focused_window(services);
    if (target) {
      if (!backend::focus_and_wait(services, clock, *target)) {
        log::info("move tab: could not focus {}", *target);
      } else {
        std::optional<PhysicalWindowId> also;
        if (!state.follow && state.refocus == cycle::tabs::Refocus::Window) also = state.source;
        focus.request(clock.now(), *target, focused_before, also);
        remember_insertion(workspaces, *target);
        if (state.follow) {
          const auto lane = workspaces.lanes[state.workspace.index()];
          focus.record_workspace(state.workspace, [&] { return workspaces.displays.previous_of(lane); });
          const DisplayOutput& display = outputs.resolve(lane);
          auto frame = focus_window_frame(*target, state.workspace, display.visible_frame);
          follow_pointer_to(focus::POINTER_FOLLOWS, display.id, display.visible_frame, frame, outputs);
        }
      }
    }
  }

  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  status.hud = hud_for(state.workspace, 1, true, std::nullopt, outputs);
  return status;
}

}  // namespace velloran::app::runtime
