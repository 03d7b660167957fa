// Workspace and display actions: back and forth, swipes, steps and moving an application.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/hud_event.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

std::optional<WorkspaceId> step_from(const std::vector<WorkspaceId>& list, WorkspaceId from, bool forward) {
  auto it = std::ranges::find(list, from);
  if (it == list.end()) return std::nullopt;
  const auto i = static_cast<std::size_t>(it - list.begin());
  if (forward) return i + 1 < list.size() ? std::optional(list[i + 1]) : std::nullopt;
  return i > 0 ? std::optional(list[i - 1]) : std::nullopt;
}

// The tracker already accounts for this window: it asked for it or expects it.
bool tracker_expects(const focus::FocusTracker& tracker, const PhysicalWindowId& window) {
  if (const auto* pending = std::get_if<focus::Pending>(&tracker.state); pending && pending->target == window) {
    return true;
  }
  const auto* expectation = tracker.expectation();
  return expectation != nullptr && expectation->window == window;
}

}  // namespace

std::vector<WorkspaceId> WorkspaceRuntime::display_workspaces(const DisplayOutput& display,
                                                              const DisplayOutputs& outputs) const {
  std::vector<WorkspaceId> listed;
  for (auto w : config.ordered_workspaces()) {
    if (!workspaces.is_enabled(w) || !in_managed_scope(w)) continue;
    if (display_of(workspaces, w, outputs).id != display.id) continue;
    listed.push_back(w);
  }
  return listed;
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::back_and_forth(const DisplayOutputs& outputs,
                                                                         const CancelFlag& cancel) {
  const auto r = current_focus();
  const auto shown = visible_workspaces(outputs);
  std::optional<WorkspaceId> origin = focus.current_workspace;
  if (r && !tracker_expects(focus, *r)) {
    if (auto on = shown_workspace_for(*r, shown, outputs)) {
      const auto lane = workspaces.lanes[on->workspace.index()];
      focus.record_workspace(on->workspace, [&] { return workspaces.displays.previous_of(lane); });
      origin = on->workspace;
    }
  }
  const auto p = focus.previous_workspace;
  if (!p || origin == p || !workspaces.is_enabled(*p)) return std::unexpected(std::string("No previous workspace"));
  if (!is_visible(*p, outputs)) return switch_with(*p, outputs, cancel, false, focus::POINTER_FOLLOWS);

  // P is on screen elsewhere: focus it there without switching.
  remember_departing_visible_focus(r, *p, *p, outputs);
  auto candidates = shown_focus_candidates(*p);
  if (auto floating = workspaces.preferred_float_focus(*p);
      floating && std::ranges::find(candidates, *floating) == candidates.end()) {
    auto on = shown_workspace_for(*floating, shown, outputs);
    if (on && on->workspace == *p && !backend->confirms_set_aside(*floating)) candidates.push_back(*floating);
  }
  const DisplayOutput& display = display_of(workspaces, *p, outputs);
  const Rect frame = display.visible_frame;
  if (!candidates.empty()) {
    const auto entry = focus_workspace_entry(*p, candidates, macos::focused_window(services),
                                                     macos::frontmost_application(services), false);
    follow_pointer_for_workspace(focus::POINTER_FOLLOWS, *p, frame, entry, outputs);
    const auto lane = workspaces.lanes[p->index()];
    focus.record_workspace(*p, [&] { return workspaces.displays.previous_of(lane); });
    log::info("back-and-forth: focused visible workspace {} without switching", *p);
  } else {
    follow_pointer_to(focus::POINTER_FOLLOWS, display.id, frame, std::nullopt, outputs);
  }
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  auto result = status(0, outputs);
  result.hud = hud_for(*p, hud_event::SHOWN_WORKSPACE, false, origin, outputs);
  return result;
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::swipe(std::int32_t x, std::int32_t y, bool backward,
                                                                bool four_fingers, const DisplayOutputs& outputs,
                                                                const CancelFlag& cancel) {
  if ((config.labs.swipe_switch && !config.trackpad_swipe) || four_fingers != config.labs.four_finger_swipe) {
    return status(0, outputs);
  }
  const DisplayOutput& d = outputs.display_for_point(x, y);
  std::optional<WorkspaceId> s;
  for (const auto& shown : visible_workspaces(outputs)) {
    if (shown.name == d.id) {
      s = shown.workspace;
      break;
    }
  }
  if (!s) return status(0, outputs);
  const auto target = step_from(listed_workspaces(d, s), *s, !backward);
  if (!target) return status(0, outputs);
  return switch_with(*target, outputs, cancel, false, focus::POINTER_STAYS);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::switch_step(WorkspaceStep step,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag& cancel) {
  if (!config.labs.workspace_steps) {
    return std::unexpected(std::string("Workspace steps are off (set [labs] workspace_steps = true in config.toml)"));
  }
  auto found = focused_visible_workspace(visible_workspaces(outputs), outputs);
  if (!found) return std::unexpected(found.error());
  const auto& v = found->first;
  const DisplayOutput* display = nullptr;
  for (const auto& d : outputs.outputs) {
    if (d.id == v.name) display = &d;
  }
  if (display == nullptr) return status(0, outputs);
  const auto target = step_from(listed_workspaces(*display, v.workspace), v.workspace, step == WorkspaceStep::Next);
  if (!target) return status(0, outputs);
  return switch_with(*target, outputs, cancel, false, focus::POINTER_FOLLOWS);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_step(WorkspaceStep step, bool follow,
                                                                    const DisplayOutputs& outputs,
                                                                    const CancelFlag& cancel) {
  if (!config.labs.workspace_steps) {
    return std::unexpected(std::string("Workspace steps are off (set [labs] workspace_steps = true in config.toml)"));
  }
  auto found = focused_visible_workspace(visible_workspaces(outputs), outputs);
  if (!found) return std::unexpected(found.error());
  if (!found->second) return std::unexpected(std::string("Focused window is unavailable"));
  const auto w = workspaces.workspace_of_any(*found->second).value_or(found->first.workspace);
  const DisplayOutput& d = display_of(workspaces, w, outputs);
  const auto target = step_from(display_workspaces(d, outputs), w, step == WorkspaceStep::Next);
  if (!target) return status(0, outputs);
  return follow ? actions_move_focused_follow(*target, outputs, cancel)
                : actions_move_focused(*target, outputs, cancel);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_app(const std::string& bundle_id,
                                                                   WorkspaceId workspace,
                                                                   const DisplayOutputs& outputs,
                                                                   const CancelFlag& cancel) {
  auto windows = actions_windows_for_bundle(bundle_id);
  if (windows.empty()) {
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
    windows = actions_windows_for_bundle(bundle_id);
  }
  const auto f = macos::focused_window(services);
  const auto a = macos::frontmost_application(services);
  std::optional<WorkspaceId> s;
  if (f) s = workspaces.workspace_of_any(*f);
  const bool keeps_focus = !(f && std::ranges::find(windows, *f) != windows.end() && s && *s != workspace);

  std::optional<CycleStatus> kept;
  std::uint64_t carried = 0;  // failures of gone windows before any status was kept
  for (const auto& window : windows) {
    auto moved = actions_move_window_outcome(window, workspace, false, outputs, cancel, focus::POINTER_STAYS);
    if (!moved) return std::unexpected(moved.error());
    if (moved->retired) {
      if (kept) {
        kept->failed += moved->status.failed;
      } else {
        carried += moved->status.failed;
      }
      continue;
    }
    const std::uint64_t before = kept ? kept->failed : 0;
    kept = moved->status;
    kept->failed += before + carried;
    carried = 0;
  }
  if (!kept) return std::unexpected(fmt::format("No managed window found for {}", bundle_id));
  if (f && !keeps_focus && !is_visible(workspace, outputs) && s && is_visible(*s, outputs)) {
    actions_handoff_focus_after_park(*s, *f, a, outputs, focus::POINTER_STAYS);
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  }
  return *kept;
}

}  // namespace velloran::app::runtime
