// The cycle's focus steps: following the focus to the workspace that holds it, correcting
// a window that stole a requested focus, and handing shown workspaces their focus back.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>

#include <base/debug_format.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace velloran::app::runtime {

namespace {

using namespace std::chrono_literals;

// The pointer policy of a switch the cycle makes.
constexpr std::uint8_t CYCLE_POINTER = 2;

bool shows(const std::vector<ResolvedWorkspace>& visible, WorkspaceId workspace) {
  return std::ranges::any_of(visible, [&](const ResolvedWorkspace& r) { return r.workspace == workspace; });
}

// The window is live when the window server lists it, or when the list could not be read.
bool live(const live::FrameMap& all_frames, const PhysicalWindowId& window) {
  return all_frames.empty() || all_frames.contains(window.window_id);
}

// Whether the workspace holds a live window of the application, tiled or floating.
bool holds_live_window(const workspace::Workspaces& workspaces, WorkspaceId workspace, const AppInstanceId& app,
                       const live::FrameMap& all_frames,
                       const std::vector<std::pair<PhysicalWindowId, WorkspaceId>>& floats) {
  for (const auto& slot : workspaces.engine(workspace).model.slots) {
    if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) {
      if (bound->window.app == app && live(all_frames, bound->window)) return true;
      continue;
    }
    const auto& unresolved = std::get<model::Unresolved>(slot.binding);
    if (unresolved.previous.app != app) continue;
    if (unresolved.candidates.empty() ||
        std::ranges::any_of(unresolved.candidates, [&](const auto& c) { return live(all_frames, c); })) {
      return true;
    }
  }
  return std::ranges::any_of(floats, [&](const auto& entry) {
    return entry.second == workspace && entry.first.app == app && live(all_frames, entry.first);
  });
}

std::string describe_input(const std::optional<macos::RecentInput>& input) {
  if (!input) return "input unknown";
  return fmt::format("key {:.2f}s ago, click {:.2f}s ago, modifiers {:.2f}s ago, command {}", input->key_seconds,
                     input->click_seconds, input->modifiers_seconds, input->command_held ? "held" : "up");
}

}  // namespace

std::optional<WorkspaceId> WorkspaceRuntime::record_focused_workspace(const CycleFocus& focus_now,
                                                                      const live::FrameMap& all_frames) const {
  if (focus_now.on_frontmost) {
    if (workspaces.is_pinned(*focus_now.focused)) return std::nullopt;
    return workspaces.workspace_of_any(*focus_now.focused);
  }
  if (!focus_now.frontmost) return std::nullopt;
  // Only an application whose live windows sit on exactly one workspace names one.
  const auto floats = workspaces.window_table.floats();
  std::optional<WorkspaceId> found;
  for (auto w : workspaces.enabled_in_order()) {
    if (!holds_live_window(workspaces, w, *focus_now.frontmost, all_frames, floats)) continue;
    if (found) return std::nullopt;
    found = w;
  }
  return found;
}

std::optional<std::expected<CycleStatus, std::string>> WorkspaceRuntime::follow_focus(
    const std::vector<ResolvedWorkspace>& visible, const CycleFocus& focus_now, const live::FrameMap& all_frames,
    const DisplayOutputs& outputs, const CancelFlag& cancel, std::optional<WorkspaceId>& focused_workspace) {
  focused_workspace = record_focused_workspace(focus_now, all_frames);
  retry_follow_after_space_change();
  if (std::exchange(displays.changed_unseen, false)) displays.focus_kept = focus_now.focused;
  if (displays.focus_kept != focus_now.focused) displays.focus_kept.reset();

  // Another window of the requested window's application took the focus on the way.
  if (focus_now.on_frontmost) {
    const auto* pending = std::get_if<focus::Pending>(&focus.state);
    const auto now = clock.now();
    if (pending && focus.within_window(now)) {
      const auto& stolen = *focus_now.focused;
      const auto requested = pending->target;
      const auto requested_on = workspaces.workspace_of_any(requested);
      bool elsewhere = false;
      if (requested_on && shows(visible, *requested_on) && stolen.app == requested.app &&
          stolen.window_id != requested.window_id) {
        if (workspaces.is_pinned(stolen)) {
          auto under = visible_workspace_under(stolen, visible);
          elsewhere = under && under->workspace != *requested_on;
        } else {
          auto owner = workspaces.workspace_of_any(stolen);
          elsewhere = owner && *owner != *requested_on;
        }
      }
      if (elsewhere && focus.explain_as_target(stolen)) {
        log::info("focus follow: {} took focus from requested {}; focusing it again", stolen, requested);
        backend->focus_window(requested);
      }
    }
  }

  // The user chose an empty workspace while focus stayed on a window elsewhere: neither
  // following that window nor recording its workspace, which would drop the choice.
  if (focus.choice && choice_holds_in_follow(focus_now.focused)) return std::nullopt;
  if (focus.holds_back(clock.now(), focus_now.focused, focus_now.frontmost, focus_now.on_frontmost)) {
    return std::nullopt;
  }
  focus.forget_expectation();
  if (!focused_workspace) return std::nullopt;

  const auto target = *focused_workspace;
  if (shows(visible, target)) {
    const auto lane = workspaces.lanes[target.index()];
    focus.record_workspace(target, [&] { return workspaces.displays.previous_of(lane); });
    return std::nullopt;
  }
  // The focus stayed on a window whose display was unplugged: the displays left keep showing
  // their own workspaces until the focus moves.
  if (displays.focus_kept) return std::nullopt;

  log::info("focus follow: {} (frontmost {}) -> workspace {} ({})", base::debug(focus_now.focused),
            base::debug(focus_now.frontmost), target, describe_input(backend->recent_input()));
  const auto started = clock.now();
  auto switched = switch_with(target, outputs, cancel, false, CYCLE_POINTER);
  if (switched) return std::expected<CycleStatus, std::string>(std::move(*switched));
  if (switched.error().ends_with("cancelled")) {
    focus.forget_expectation();
    return std::expected<CycleStatus, std::string>(std::unexpected(std::move(switched.error())));
  }
  focus.follow_failed(started);
  if (retry_follow_after_space_change()) {
    const auto until = space_transition_until().value_or(clock.now() + 700ms);
    return std::expected<CycleStatus, std::string>(defer_for_space_transition(until, outputs));
  }
  return std::expected<CycleStatus, std::string>(std::unexpected(std::move(switched.error())));
}

void WorkspaceRuntime::settle_focus(const std::vector<ResolvedWorkspace>& visible, const CycleFocus& focus_now,
                                    std::optional<WorkspaceId> focused_workspace, std::uint64_t& retries) {
  std::vector<WorkspaceId> handled;
  for (const auto& entry : visible) {
    const auto s = entry.workspace;
    if (!focus.fullscreen_awaiting_focus.contains(s)) continue;
    handled.push_back(s);
    std::optional<PhysicalWindowId> remembered;
    if (const auto slot_id = workspaces.last_focused[s.index()]) {
      for (const auto& slot : workspaces.engine(s).model.slots) {
        if (slot.id != *slot_id) continue;
        if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) remembered = bound->window;
      }
    }
    bool failed = false;
    if (remembered) {
      const bool focused = focused_workspace == s ? backend->focus_window(*remembered)
                                                  : macos::apply::raise_window_with_focus(services, *remembered, false);
      failed = !focused;
    }
    focus.settle_fullscreen(s);
    if (failed) ++retries;
  }

  const auto target = focus.resolve(clock.now(), focus_now.focused);
  if (!target || !focus_now.on_frontmost) return;
  const auto owner = workspaces.workspace_of(*target);
  if (!owner) return;
  workspaces.engine(*owner).remember_insertion_focus(*target);
  if (workspaces.deck[owner->index()].is_monocle() && std::ranges::find(handled, *owner) == handled.end() &&
      shows(visible, *owner)) {
    workspaces.remember_focus(*owner, *target);
  }
}

}  // namespace velloran::app::runtime
