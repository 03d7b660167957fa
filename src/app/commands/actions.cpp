// The user-action dispatcher, and the actions about the arrangement as a whole: retile,
// the setup tour's arrangement and marking an arrangement wrong.
#include <base/trace.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/commands/action_errors.hpp>
#include <velloran/journal/record.hpp>
#include <velloran/log.hpp>
#include <velloran/observation.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <map>
#include <variant>

namespace velloran::app::runtime {

namespace {

using A = WorkerAction;

bool ignored_by_rule(const config::Config& config, const observation::Observed& app,
                     const observation::ObservedWindow& window) {
  const auto* rule = config.matching_rule(app.bundle_id, window);
  return rule != nullptr && std::holds_alternative<config::RuleAction::Ignore>(rule->action.value);
}

std::expected<CycleStatus, std::string> retile(WorkspaceRuntime& rt, const DisplayOutputs& outputs,
                                               const CancelFlag& cancel) {
  auto status = rt.cycle(outputs, cancel);
  base::trace::mark("cycle: done");
  if (!status) return status;
  if (rt.refit_pending.empty() || left_button_down(rt.services) || rt.space_transition_until()) return status;
  for (const auto& shown : rt.visible_workspaces(outputs)) {
    const auto w = shown.workspace;
    if (!rt.in_managed_scope(w) || !rt.refit_pending.contains(w) || rt.workspaces.windows(w).empty()) continue;
    status->failed += rt.layout_workspace(w, shown.visible_frame, cancel).first;
  }
  return status;
}

std::expected<CycleStatus, std::string> apply_arrangement(WorkspaceRuntime& rt, const std::vector<ArrangedApp>& apps,
                                                          const DisplayOutputs& outputs, const CancelFlag& cancel) {
  auto observed = rt.backend->snapshot(std::nullopt, outputs, rt.held_windows());
  if (!observed) return std::unexpected(fmt::format(fmt::runtime(app::commands::errors::OBSERVATION_ERROR), observed.error()));

  auto& state = rt.arrange;
  state = arrange::ArrangeState{};
  std::unordered_map<std::string, std::size_t> counter;
  std::vector<std::pair<PhysicalWindowId, WorkspaceId>> to_float;
  std::vector<std::pair<PhysicalWindowId, WorkspaceId>> to_move;

  for (const auto& entry : observed->apps) {
    const auto* app = std::get_if<observation::Observed>(&entry);
    if (app == nullptr) continue;
    std::vector<const observation::ObservedWindow*> windows;
    for (const auto& w : app->windows) {
      if (!ignored_by_rule(rt.config, *app, w)) windows.push_back(&w);
    }
    std::ranges::sort(windows, {}, [](const observation::ObservedWindow* w) { return w->window; });
    for (const auto* w : windows) state.prior_frames.insert_or_assign(w->window, w->frame);

    // Later entries with the same bundle identifier are never used.
    auto chosen = std::ranges::find(apps, app->bundle_id, &ArrangedApp::bundle_id);
    if (chosen == apps.end() || chosen->placements.empty()) continue;
    for (const auto* w : windows) {
      if (!w->resizable) continue;
      auto& placed = counter[app->bundle_id];
      const auto& slot = chosen->placements[std::min(placed, chosen->placements.size() - 1)];
      ++placed;
      const auto current = rt.workspaces.workspace_of_any(w->window);
      if (slot.floating) {
        std::optional<WorkspaceId> tiled_on;
        for (std::size_t i = 0; i < WorkspaceId::COUNT && !tiled_on; ++i) {
          if (rt.workspaces.engines[i].slot_for_window(w->window)) tiled_on = WorkspaceId::from_index(i);
        }
        if (tiled_on) {
          to_float.emplace_back(w->window, *tiled_on);
        } else {
          state.float_requests.insert(w->window);
        }
        continue;
      }
      const auto target = slot.workspace;
      if (!rt.workspaces.is_enabled(target) || !rt.in_managed_scope(target)) continue;
      if (current) {
        if (*current != target) to_move.emplace_back(w->window, target);
      } else {
        state.route_targets.insert_or_assign(w->window, target);
      }
    }
  }
  log::info("arrange: {} window(s) routed, {} moved, {} floated", state.route_targets.size(), to_move.size(),
            to_float.size());

  for (const auto& [window, w] : to_float) {
    const auto canvas = rt.settings_for(WorkspaceRuntime::output_for(rt.workspaces, w, outputs), 2).canvas();
    rt.forget_window_on(w, window, canvas);
    rt.workspaces.float_window(window, w, workspace::FloatOrigin::Manual);
  }

  std::uint64_t failures = 0;
  for (const auto& [window, target] : to_move) {
    auto moved = rt.move_window_outcome(window, target, true, outputs, cancel, 2);
    if (moved) {
      failures += moved->status.failed;
    } else {
      log::info("arrange: a window stayed where it was: {}", moved.error());
      ++failures;
    }
  }

  auto status = rt.cycle(outputs, cancel);
  state.route_targets.clear();
  state.float_requests.clear();
  if (!status) return status;

  for (const auto& shown : rt.visible_workspaces(outputs)) {
    if (!rt.in_managed_scope(shown.workspace)) continue;
    failures += rt.layout_workspace(shown.workspace, shown.visible_frame, cancel).first;
  }
  if (auto persisted = rt.persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  status->failed += failures;
  return status;
}

CycleStatus mark_wrong(WorkspaceRuntime& rt, const DisplayOutputs& outputs) {
  log::info("marked arrangement wrong");
  rt.backend->journal(velloran::journal::event::MarkedWrong{});
  // The next check runs at once and writes the whole arrangement.
  rt.journal_state.last_snapshot.reset();
  rt.journal_state.last_check.reset();
  return rt.status(0, outputs);
}

// A switch the user asked for is remembered as the user's choice once it succeeded.
std::expected<CycleStatus, std::string> switch_and_note(WorkspaceRuntime& rt, WorkspaceId target,
                                                        const DisplayOutputs& outputs, const CancelFlag& cancel,
                                                        bool repeat_cycles, std::uint8_t pointer) {
  auto switched = rt.switch_with(target, outputs, cancel, repeat_cycles, pointer);
  if (!switched) return switched;
  rt.note_workspace_choice(target, outputs);
  return switched;
}

}  // namespace

std::expected<CycleStatus, std::string> WorkspaceRuntime::execute_action(WorkerAction action, DisplayOutputs outputs,
                                                                         const CancelFlag& cancel) {
  return std::visit(
      [&](const auto& a) -> std::expected<CycleStatus, std::string> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Retile>) {
          return retile(*this, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::Switch>) {
          return switch_and_note(*this, a.workspace, outputs, cancel, true, 1);
        } else if constexpr (std::is_same_v<T, A::SwitchByPointer>) {
          return switch_and_note(*this, a.workspace, outputs, cancel, false, 2);
        } else if constexpr (std::is_same_v<T, A::BackAndForth>) {
          return back_and_forth(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveWorkspaceToDisplay>) {
          return move_workspace_to_display(a.target, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::Swipe>) {
          return swipe(a.x, a.y, a.backward, a.four_fingers, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::SwitchStep>) {
          return switch_step(a.step, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveFocused>) {
          return move_focused(a.workspace, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveFocusedFollow>) {
          return move_focused_follow(a.workspace, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveStep>) {
          return move_step(a.step, a.follow, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveApp>) {
          return move_app(a.bundle_id, a.workspace, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveTab>) {
          return move_tab(a.follow, a.workspace, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::FocusNext>) {
          return cycle_focus_by(outputs, cancel, false);
        } else if constexpr (std::is_same_v<T, A::FocusPrevious>) {
          return cycle_focus_by(outputs, cancel, true);
        } else if constexpr (std::is_same_v<T, A::Focus>) {
          return focus_direction(a.direction, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MoveDirection>) {
          return reorder_focused(a.direction, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::ToggleLayout>) {
          return toggle_layout(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::Resize>) {
          return resize_focused(a.grow, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::ResizeTo>) {
          return resize_focused_to(a.height, a.points, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::Balance>) {
          return balance_focused(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::ToggleFullscreenLayout>) {
          return toggle_fullscreen_layout(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::ToggleFloat>) {
          return toggle_float(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::TogglePin>) {
          return toggle_pin(outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::MarkWrong>) {
          return mark_wrong(*this, outputs);
        } else if constexpr (std::is_same_v<T, A::Arrange>) {
          return apply_arrangement(*this, a.apps, outputs, cancel);
        } else if constexpr (std::is_same_v<T, A::Scratchpad>) {
          return scratchpad_command(a.command, outputs, cancel);
        } else {
          static_assert(std::is_same_v<T, A::HoverFocus>);
          return hover_focus(a.x, a.y, a.window_number, outputs, cancel);
        }
      },
      action.value());
}

}  // namespace velloran::app::runtime
